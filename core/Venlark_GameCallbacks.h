// The game's callback table and the one path through which the library calls it.
// Calling rule: no table or a null slot means the call is skipped silently. Texts are
// converted to UTF-16 for the call and destroyed right after it. Exceptions thrown by a
// callback travel to the caller of the wrapper.
#pragma once

#include <atomic>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/DataHelper.h"
#include "include/venlark_sdk.h"

// The library's own copy of the game's table (184 bytes, zero at load).
extern VenlarkSDKInitStruct mInitStruct;
// Null until the start-up points it at mInitStruct.
extern std::atomic<VenlarkSDKInitStruct*> mGameCallbacks;

// Game's thread (Venlark_Init): copies the first `size` bytes of `table` into mInitStruct
// slot by slot, so that threads reading a slot never see a torn pointer.
void copy_game_callbacks(const VenlarkSDKInitStruct& table, size_t size);

namespace venlark_callback_detail {

inline auto hold(const std::wstring& text) {
    return DataHelper::WideToUtf16(text);
}
inline auto hold(std::wstring&& text) {
    return DataHelper::WideToUtf16(text);
}
inline auto hold(const wchar_t* text) {
    return DataHelper::WideToUtf16(text == nullptr ? std::wstring_view() : std::wstring_view(text));
}
template <typename T>
requires std::is_arithmetic_v<std::remove_cvref_t<T>>
auto hold(T value) {
    return value;
}

inline auto expand(const std::u16string& text) {
    return std::make_tuple(text.c_str(), static_cast<int>(text.size()));
}
template <typename T>
requires std::is_arithmetic_v<T>
auto expand(T value) {
    return std::make_tuple(value);
}

}  // namespace venlark_callback_detail

// Reads a slot of the library's copy by the calling rule; null when it must not be called.
template <typename Fn>
Fn game_slot(Fn VenlarkSDKInitStruct::*slot) {
    VenlarkSDKInitStruct* table = mGameCallbacks.load(std::memory_order_acquire);
    if (table == nullptr) return nullptr;
    return std::atomic_ref<Fn>(table->*slot).load(std::memory_order_acquire);
}

// Calls a slot on the calling thread; each wide text becomes (UTF-16 text, length).
// Returns false when the table or the slot is null.
template <typename Fn, typename... Args>
bool invoke_game_slot(Fn VenlarkSDKInitStruct::*slot, Args&&... args) {
    Fn fn = game_slot(slot);
    if (fn == nullptr) return false;
    auto held = std::make_tuple(venlark_callback_detail::hold(std::forward<Args>(args))...);
    std::apply(
        [fn](auto&... values) {
            std::apply(fn, std::tuple_cat(venlark_callback_detail::expand(values)...));
        },
        held);
    return true;
}

// The wrappers. Any thread; the callback runs on the calling thread.
void callback_init_result(bool success, std::wstring json);
void callback_switch_account(bool flag, std::wstring text1, std::wstring text2);
void callback_pay_result(int code, std::wstring text1, std::wstring text2);
void callback_gift_exchange_result(int code, std::wstring text1, std::wstring text2);
void callback_channel_spreads_result(std::wstring key, std::wstring data);
void callback_register_result(std::wstring json);
void callback_protocol_result(std::wstring json);
// True when the slot was present and called.
bool callback_show_game_ui(std::wstring json);
