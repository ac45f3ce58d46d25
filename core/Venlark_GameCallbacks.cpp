#include "core/Venlark_GameCallbacks.h"

#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "core/Venlark_Guard.h"

VenlarkSDKInitStruct mInitStruct{};
std::atomic<VenlarkSDKInitStruct*> mGameCallbacks{nullptr};
std::atomic<bool> mSdkQuitting{false};

// 2 * 4 + 22 * 8 = 184; the copy loops below address the table by these offsets.
static_assert(sizeof(VenlarkSDKInitStruct) == 184, "the callback table is 184 bytes");
static_assert(sizeof(void*) == 8, "slots are 8 bytes");

namespace {
std::mutex g_deferralMutex;
// The open deferrals by thread; under g_deferralMutex.
std::map<std::thread::id, std::vector<std::function<void()>>*> g_deferrals;
}  // namespace

// Counts registered deferrals, so that invoke_game_slot can skip the lock and the std::function
// when it is zero.
std::atomic<int> venlark_callback_detail::g_openDeferrals{0};

// Moves from `call` only when it returns true. The push needs no lock of its own on the list,
// because only the owning thread adds to it or takes it.
bool venlark_callback_detail::defer_if_deferring(std::function<void()>& call) {
    std::lock_guard<std::mutex> lock(g_deferralMutex);
    auto it = g_deferrals.find(std::this_thread::get_id());
    if (it == g_deferrals.end()) return false;
    it->second->push_back(std::move(call));
    return true;
}

void GameCallDeferral::start() {
    if (started_) return;
    std::lock_guard<std::mutex> lock(g_deferralMutex);
    // A thread that already has an open deferral keeps it: this object stays unstarted, its calls
    // join the outer one, and its own stop() does nothing.
    if (!g_deferrals.emplace(std::this_thread::get_id(), &calls_).second) return;
    started_ = true;
    venlark_callback_detail::g_openDeferrals.fetch_add(1, std::memory_order_acq_rel);
}

void GameCallDeferral::stop() {
    if (!started_) return;
    std::lock_guard<std::mutex> lock(g_deferralMutex);
    g_deferrals.erase(std::this_thread::get_id());
    started_ = false;
    venlark_callback_detail::g_openDeferrals.fetch_sub(1, std::memory_order_acq_rel);
}

void GameCallDeferral::run() {
    // Unregistering comes first: a callback may cause further game calls, which would otherwise be
    // appended to a list that nobody runs any more.
    stop();
    std::vector<std::function<void()>> calls = std::move(calls_);
    calls_.clear();
    std::exception_ptr first;
    for (auto& call : calls) {
        try {
            call();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

GameCallDeferral::~GameCallDeferral() {
    // run() can rethrow a callback's exception, and one leaving a destructor would end the
    // process. After an explicit run() the list is empty and nothing is called twice.
    run_guarded("info", "game callback exception e = {}", [this] { run(); });
}

void copy_game_callbacks(const VenlarkSDKInitStruct& table, size_t size) {
    // A larger table is cut to the known fields; a smaller one leaves the remaining slots as they
    // were. With size 20 the fields at 0, 4 and 8 are copied, while the slot at 16 would end at 24
    // and is skipped.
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
        // Pairs with the acquire load in game_slot.
        std::atomic_ref<uintptr_t>(words64[offset / 8]).store(value, std::memory_order_release);
    }
}

void callback_init_result(bool success, const std::wstring& json) {
    if (success) {
        invoke_game_slot(&VenlarkSDKInitStruct::onInitSuccess);
    } else {
        invoke_game_slot(&VenlarkSDKInitStruct::onInitFail, 0, json);
    }
    invoke_game_slot(&VenlarkSDKInitStruct::onInitResult, json);
}

void callback_switch_account(bool flag, const std::wstring& text1, const std::wstring& text2) {
    invoke_game_slot(&VenlarkSDKInitStruct::onSwitchAccount, flag ? 1 : 0, text1, text2);
}

void callback_pay_result(int code, const std::wstring& text1, const std::wstring& text2) {
    invoke_game_slot(&VenlarkSDKInitStruct::onPayResult, code, text1, text2);
}

void callback_gift_exchange_result(int code, const std::wstring& text1, const std::wstring& text2) {
    invoke_game_slot(&VenlarkSDKInitStruct::onGiftExchangeResult, code, text1, text2);
}

void callback_channel_spreads_result(const std::wstring& key, const std::wstring& data) {
    // The slot takes the data first and the key second.
    invoke_game_slot(&VenlarkSDKInitStruct::onChannelSpreadsResult, data, key);
}

void callback_register_result(const std::wstring& json) {
    invoke_game_slot(&VenlarkSDKInitStruct::onRegisterResult, 0, json);
}

void callback_protocol_result(const std::wstring& json) {
    invoke_game_slot(&VenlarkSDKInitStruct::onProtocolResult, 0, json);
}

bool callback_show_game_ui(const std::wstring& json) {
    return invoke_game_slot(&VenlarkSDKInitStruct::onShowGameUI, 0, json);
}
