// The game's callback table and the one path through which the library calls it.
// Calling rule: no table or a null slot means the call is skipped silently. Texts are
// converted to UTF-16 for the call and destroyed right after it. Exceptions thrown by a
// callback travel to the caller of the wrapper.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/DataHelper.h"
#include "include/venlark_sdk.h"

// The library's own copy of the game's table (184 bytes, zero at load).
extern VenlarkSDKInitStruct mInitStruct;
// Null until the start-up points it at mInitStruct.
extern std::atomic<VenlarkSDKInitStruct*> mGameCallbacks;
// Raised as the first act of quit and lowered by the next Venlark_Init that takes a table: from
// the moment quit starts no report reaches a game slot and no page hears an answer, whatever
// thread the report or answer comes from.
extern std::atomic<bool> mSdkQuitting;
inline bool sdk_quitting() {
    return mSdkQuitting.load(std::memory_order_acquire);
}

// Game's thread (Venlark_Init): copies the first `size` bytes of `table` into mInitStruct
// slot by slot, so that threads reading a slot never see a torn pointer.
void copy_game_callbacks(const VenlarkSDKInitStruct& table, size_t size);

namespace venlark_callback_detail {

// Cheap test whether any thread has a GameCallDeferral open.
extern std::atomic<int> g_openDeferrals;
inline bool deferring() {
    return g_openDeferrals.load(std::memory_order_acquire) != 0;
}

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

namespace venlark_callback_detail {
// True when the calling thread has a GameCallDeferral open; then `call` joins it.
bool defer_if_deferring(std::function<void()>& call);
}  // namespace venlark_callback_detail

// Calls a slot on the calling thread; each wide text becomes (UTF-16 text, length).
// Returns false when the table or the slot is null. Once quit began the call is dropped, and
// counts as made: nothing is to stand in for it. Inside a GameCallDeferral of this thread the
// call waits for the deferral to run it (and is dropped then when quit began meanwhile).
template <typename Fn, typename... Args>
bool invoke_game_slot(Fn VenlarkSDKInitStruct::*slot, Args&&... args) {
    if (sdk_quitting()) return true;
    Fn fn = game_slot(slot);
    if (fn == nullptr) return false;
    auto held = std::make_tuple(venlark_callback_detail::hold(std::forward<Args>(args))...);
    auto call = [fn](auto&... values) {
        if (sdk_quitting()) return;
        std::apply(fn, std::tuple_cat(venlark_callback_detail::expand(values)...));
    };
    if (venlark_callback_detail::deferring()) {
        std::function<void()> later = [call, held]() mutable { std::apply(call, held); };
        if (venlark_callback_detail::defer_if_deferring(later)) return true;
    }
    std::apply(call, held);
    return true;
}

// Holds back the game calls its thread makes between start() and the end of the scope that
// must not call the game (a lock held), and makes them later, in order. One thread, one open
// deferral at a time; the thread that opened it runs it.
class GameCallDeferral {
  public:
    GameCallDeferral() = default;
    GameCallDeferral(const GameCallDeferral&) = delete;
    GameCallDeferral& operator=(const GameCallDeferral&) = delete;
    // Runs what is still held back; an exception of a call is logged.
    ~GameCallDeferral();

    // From now on this thread's game calls wait.
    void start();
    // Stops holding back and makes the waiting calls in order; the first exception a call
    // throws travels on once every call was made.
    void run();

  private:
    void stop();
    std::vector<std::function<void()>> calls_;
    bool started_ = false;
};

// The wrappers. Any thread; the callback runs on the calling thread.
void callback_init_result(bool success, const std::wstring& json);
void callback_switch_account(bool flag, const std::wstring& text1, const std::wstring& text2);
void callback_pay_result(int code, const std::wstring& text1, const std::wstring& text2);
void callback_gift_exchange_result(int code, const std::wstring& text1, const std::wstring& text2);
void callback_channel_spreads_result(const std::wstring& key, const std::wstring& data);
void callback_register_result(const std::wstring& json);
void callback_protocol_result(const std::wstring& json);
// True when the slot was present and called, or when quit began (no stand-in then).
bool callback_show_game_ui(const std::wstring& json);
