// Shared by the entry-operation and report tests: a callback table that records every call
// with its thread, an event recorder in place of statistics, and a recording channel.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channels/Venlark_Channels_Manage.h"
#include "channels/channel_sdk_factories.h"
#include "core/DataHelper.h"
#include "core/TaskSystem.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "entry/Venlark_Entry.h"
#include "tests/support/InertChannel.h"

namespace entry_test {

// One call into the game or the channel. slot says which function was reached, code holds its
// number or flag, and texts are kept as UTF-8 so they compare with plain literals. Unused fields
// stay zero or empty.
struct Call {
    std::string slot;
    int code = 0;
    std::string text1;
    std::string text2;
    std::thread::id thread;
};

struct Event {
    std::string code;
    std::string type;
    std::map<std::string, std::string> params;
    std::thread::id thread;
};

// Everything the library hands to the game and to statistics, in arrival order.
class Recorder {
  public:
    // The game callbacks are plain function pointers with no context argument, so they need one
    // recorder they can reach from anywhere. EntryFixture clears it before each test.
    static Recorder& get() {
        static Recorder recorder;
        return recorder;
    }

    void call(Call c) {
        // The thread is taken here and replaces whatever the caller filled in. This must therefore
        // be called directly on the thread that delivers, or the thread checks in the tests mean
        // nothing.
        c.thread = std::this_thread::get_id();
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(c));
        changed_.notify_all();
    }
    void event(Event e) {
        e.thread = std::this_thread::get_id();
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(e));
        changed_.notify_all();
    }
    // Returns a copy made under the lock, so a test can go through it while other threads keep
    // adding.
    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<Event> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // Returns true as soon as at least n calls are there and false after the timeout. More than n
    // also passes, so a test that needs an exact number checks the size afterwards.
    bool waitCalls(size_t n, std::chrono::milliseconds d = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, d, [&] { return calls_.size() >= n; });
    }
    bool waitEvents(size_t n, std::chrono::milliseconds d = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, d, [&] { return events_.size() >= n; });
    }
    // Drops only what has arrived. Work still under way is recorded after this, so tests wait for
    // the expected entries before they clear.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
        events_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    std::vector<Event> events_;
};

// The length decides where the text ends, so no terminator is needed. Null gives a marker text
// whatever the length, which keeps it apart from an empty text.
inline std::string utf8(const char16_t* text, int length) {
    if (text == nullptr) return "<null>";
    return DataHelper::WideToUtf8(
        DataHelper::Utf16ToWide(std::u16string_view(text, static_cast<size_t>(length))));
}

// This and the functions below convert their texts before they return, so the recorder holds no
// pointer into the library's memory.
inline void onPayResult(int code, const char16_t* t1, int l1, const char16_t* t2, int l2) {
    Recorder::get().call({"pay", code, utf8(t1, l1), utf8(t2, l2), {}});
}
inline void onLoginSuccess(const char16_t* t1, int l1, const char16_t* t2, int l2) {
    Recorder::get().call({"loginSuccess", 0, utf8(t1, l1), utf8(t2, l2), {}});
}
inline void onSwitchAccount(int flag, const char16_t* t1, int l1, const char16_t* t2, int l2) {
    Recorder::get().call({"switchAccount", flag, utf8(t1, l1), utf8(t2, l2), {}});
}
inline void onLoginFail(int code, const char16_t* json, int length) {
    Recorder::get().call({"loginFail", code, utf8(json, length), "", {}});
}
inline void onLogout() {
    Recorder::get().call({"logout", 0, "", "", {}});
}
inline void onExitNotice(int code, const char16_t* json, int length) {
    Recorder::get().call({"exitNotice", code, utf8(json, length), "", {}});
}
inline void onGift(int code, const char16_t* t1, int l1, const char16_t* t2, int l2) {
    Recorder::get().call({"gift", code, utf8(t1, l1), utf8(t2, l2), {}});
}
inline void onLoginResult(int zero, const char16_t* json, int length) {
    Recorder::get().call({"loginResult", zero, utf8(json, length), "", {}});
}

// The table starts zeroed and carries its own size. Tests that need a callback to be absent take
// this table and set that one to null before installing it.
inline VenlarkSDKInitStruct recording_table() {
    VenlarkSDKInitStruct table{};
    table.initStructSize = sizeof(VenlarkSDKInitStruct);
    table.onPayResult = &onPayResult;
    table.onLoginSuccess = &onLoginSuccess;
    table.onSwitchAccount = &onSwitchAccount;
    table.onLoginFail = &onLoginFail;
    table.onLogout = &onLogout;
    table.onExitNotice = &onExitNotice;
    table.onGiftExchangeResult = &onGift;
    table.onLoginResult = &onLoginResult;
    return table;
}

// As a Venlark_Init that takes the table: an earlier quit no longer holds the reports back.
inline void install_table(const VenlarkSDKInitStruct& table) {
    mInitStruct = VenlarkSDKInitStruct{};
    copy_game_callbacks(table, sizeof(VenlarkSDKInitStruct));
    mGameCallbacks.store(&mInitStruct);
    mSdkQuitting.store(false);
}

inline void record_events() {
    // Events go to this recorder instead of statistics until TearDown passes null. It runs on the
    // thread that records the event, which is what the recorder notes.
    venlark_testing::set_event_recorder([](const std::wstring& code, const std::wstring& type,
                                           const std::map<std::wstring, std::wstring>& params) {
        Event e;
        e.code = DataHelper::WideToUtf8(code);
        e.type = DataHelper::WideToUtf8(type);
        for (const auto& [k, v] : params) {
            e.params[DataHelper::WideToUtf8(k)] = DataHelper::WideToUtf8(v);
        }
        Recorder::get().event(std::move(e));
    });
}

// Runs a marker through `post` and waits for it: everything that list held before it has run.
// Returns the thread it ran on (background_update).
template <typename Post>
std::thread::id run_marker(Post post) {
    // The marker refers to these locals, so they have to live until it has run. That is what the
    // wait below is for.
    std::mutex m;
    std::condition_variable cv;
    std::thread::id id;
    bool done = false;
    post(std::make_unique<Runnable>([&] {
        std::lock_guard<std::mutex> lock(m);
        id = std::this_thread::get_id();
        done = true;
        // Notifying while the lock is held keeps the waiting thread from leaving and destroying cv
        // before this call is done with it.
        cv.notify_all();
    }));
    std::unique_lock<std::mutex> lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return done; }));
    return id;
}

// The id of the background_update thread, found by running a delayed task on it.
inline std::thread::id background_thread_id() {
    // A delayed task is not held back for INIT, so this also works while mSdkInitialized is still
    // false.
    return run_marker([](std::unique_ptr<Runnable> task) { post_delayed(std::move(task)); });
}

// Needs INIT marked as succeeded: waits until every task held back for it has run.
inline void drain_held_back() {
    run_marker([](std::unique_ptr<Runnable> task) { post_after_sdk_initialized(std::move(task)); });
}

// Records the channel operations the entry reaches, with their thread.
class RecordingChannel : public InertChannel {
  public:
    // Atomic because the test changes these while the channel may be called from another thread.
    // The answer is only a pointer, so the text behind it must outlive the query; the tests use
    // literals.
    std::atomic<bool> throwOnQuery{false};
    std::atomic<const wchar_t*> queryAnswer{nullptr};

    const wchar_t* Channel_QueryData(const wchar_t* key, const wchar_t* param) override {
        Recorder::get().call({"Channel_QueryData",
                              0,
                              DataHelper::WideToUtf8(key),
                              DataHelper::WideToUtf8(param),
                              {}});
        // The call is recorded before the throw, so a test can still see that the channel was
        // reached.
        if (throwOnQuery.load()) throw std::runtime_error("query broke");
        return queryAnswer.load();
    }
    // Only notes the request and returns 0. No login result reaches the game, so the recorder
    // shows just what the entry did.
    int Channel_Login(int flag) override {
        Recorder::get().call({"Channel_Login", flag, "", "", {}});
        return 0;
    }
    int Channel_Logout(int flag) override {
        Recorder::get().call({"Channel_Logout", flag, "", "", {}});
        return 0;
    }
};

inline RecordingChannel& load_recording_channel() {
    // The factory has to be registered before Load, which finds the channel by this name and puts
    // it into p_channel_sdk_interface.
    venlark_testing::register_channel_factory(L"entry_test_channel",
                                              &channel_sdk_singleton<RecordingChannel>);
    Venlark_Channels_Manage::Load(L"entry_test_channel");
    return *dynamic_cast<RecordingChannel*>(p_channel_sdk_interface.load());
}

// Starts the task system with INIT not yet succeeded, the recording table and recorder.
class EntryFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        Recorder::get().clear();
        // The flags are set before the task system starts, so no task can see INIT as succeeded
        // from an earlier test. Tests that need queued work to run set mSdkInitialized themselves.
        mSdkInitialized.store(false);
        mUserLoginSuccess.store(false);
        mSdkActLogEnabled.store(true);
        init_task_system();
        install_table(recording_table());
        record_events();
    }
    void TearDown() override {
        // The tasks have to end first, because they use the callbacks, the recorder and the
        // channel that are taken away next. Derived fixtures call this before they clear what
        // their own tasks use.
        stop_task_system();
        venlark_testing::set_event_recorder(nullptr);
        mGameCallbacks.store(nullptr);
        p_channel_sdk_interface.store(nullptr);
        mSdkInitialized.store(false);
        mSdkActLogEnabled.store(true);
    }
};

}  // namespace entry_test
