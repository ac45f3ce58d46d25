#include "core/Venlark_GameCallbacks.h"

#include <cstdint>

VenlarkSDKInitStruct mInitStruct{};
std::atomic<VenlarkSDKInitStruct*> mGameCallbacks{nullptr};

static_assert(sizeof(VenlarkSDKInitStruct) == 184, "the callback table is 184 bytes");
static_assert(sizeof(void*) == 8, "slots are 8 bytes");

void copy_game_callbacks(const VenlarkSDKInitStruct& table, size_t size) {
    if (size > sizeof(VenlarkSDKInitStruct)) size = sizeof(VenlarkSDKInitStruct);
    const auto* incoming = reinterpret_cast<const unsigned char*>(&table);
    // Header: two 32-bit fields, then 22 eight-byte slots. Only whole fields are taken: a
    // slot cut by the size would be a torn pointer.
    auto* words32 = reinterpret_cast<int32_t*>(&mInitStruct);
    for (size_t offset = 0; offset < 8 && offset + 4 <= size; offset += 4) {
        int32_t value;
        std::memcpy(&value, incoming + offset, 4);
        std::atomic_ref<int32_t>(words32[offset / 4]).store(value);
    }
    auto* words64 = reinterpret_cast<uintptr_t*>(&mInitStruct);
    for (size_t offset = 8; offset + 8 <= size; offset += 8) {
        uintptr_t value;
        std::memcpy(&value, incoming + offset, 8);
        std::atomic_ref<uintptr_t>(words64[offset / 8]).store(value, std::memory_order_release);
    }
}

void callback_init_result(bool success, std::wstring json) {
    if (success) {
        invoke_game_slot(&VenlarkSDKInitStruct::onInitSuccess);
    } else {
        invoke_game_slot(&VenlarkSDKInitStruct::onInitFail, 0, json);
    }
    invoke_game_slot(&VenlarkSDKInitStruct::onInitResult, json);
}

void callback_switch_account(bool flag, std::wstring text1, std::wstring text2) {
    invoke_game_slot(&VenlarkSDKInitStruct::onSwitchAccount, flag ? 1 : 0, text1, text2);
}

void callback_pay_result(int code, std::wstring text1, std::wstring text2) {
    invoke_game_slot(&VenlarkSDKInitStruct::onPayResult, code, text1, text2);
}

void callback_gift_exchange_result(int code, std::wstring text1, std::wstring text2) {
    invoke_game_slot(&VenlarkSDKInitStruct::onGiftExchangeResult, code, text1, text2);
}

void callback_channel_spreads_result(std::wstring key, std::wstring data) {
    // The slot takes the data first and the key second.
    invoke_game_slot(&VenlarkSDKInitStruct::onChannelSpreadsResult, data, key);
}

void callback_register_result(std::wstring json) {
    invoke_game_slot(&VenlarkSDKInitStruct::onRegisterResult, 0, json);
}

void callback_protocol_result(std::wstring json) {
    invoke_game_slot(&VenlarkSDKInitStruct::onProtocolResult, 0, json);
}

bool callback_show_game_ui(std::wstring json) {
    return invoke_game_slot(&VenlarkSDKInitStruct::onShowGameUI, 0, json);
}
