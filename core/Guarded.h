// A value and the mutex that guards it. Every access runs under the lock and nothing of the
// value leaves it but copies: no reference and no lock is handed out, so a reader never sees
// half of a write.
//
// Lock order. The library's locks nest in this order only; a thread that holds one may take
// those below it, never one above:
//   1. mSdkMutex (recursive): the start-up, the channel loader and factories, the buffer
//      registry.
//   2. The account-request mutex (Venlark_LoginAuth::accountRequestMutex()) or the charge lock
//      (g_chargeLock in account/Venlark_Charge_GetChargeInfo.cpp).
//   3. mAccountStateMutex, the account lock: the login and pay ids and the steps that must see
//      the user, role and order records together.
//   4. The config lock (mConfigMutex) and a Guarded value's own lock: the models (UserInfo,
//      RoleInfo, OrderInfo, InitInfo) and the request maps. These are leaves: nothing is
//      taken while one is held, and no two are held at once.
// A function run under a Guarded lock computes and copies only: it never logs, calls the game,
// a page, a channel or the network, and never touches another model. A line that belongs to a
// write is built inside and logged once the lock is released. A thread that logs while it holds
// a lock of levels 1 to 3 declares a LogHold just before the lock's guard, so that the game's
// log slot runs only once the lock is free again.
#pragma once

#include <mutex>
#include <utility>

template <typename T>
class Guarded {
  public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // A copy of the whole value. Any thread.
    T get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }

    // Runs `read` on the value under the lock and returns what it returns, by value. Any thread.
    template <typename Read>
    auto read(Read&& read) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::forward<Read>(read)(std::as_const(value_));
    }

    // Runs `write` on the value under the lock and returns what it returns, by value; what
    // `write` throws leaves the value as `write` left it. Any thread.
    template <typename Write>
    auto write(Write&& write) {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::forward<Write>(write)(value_);
    }

  private:
    mutable std::mutex mutex_;
    T value_{};
};
