// Start and quit of the library as a whole, through its exports.
#include "entry/Venlark_Lifecycle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "channels/Venlark_Channels_Manage.h"
#include "core/DataHelper.h"
#include "core/TaskSystem.h"
#include "core/ThreadPool.h"
#include "core/Venlark_Globals.h"
#include "entry/Venlark_Entry.h"
#include "include/venlark_sdk.h"
#include "tests/support/InertChannel.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Waiter.h"

using namespace std::chrono_literals;

namespace {

// Zeroing the table first leaves every entry except the size and the log callback null, so a test
// sees log lines and nothing else from the library.
VenlarkSDKInitStruct table_with_sink() {
    VenlarkSDKInitStruct table;
    std::memset(&table, 0, sizeof table);
    table.initStructSize = sizeof table;
    table.logCallback = &LogCapture::sink;
    return table;
}

// Each test starts the library for real, with worker threads, but with an empty start-up sequence.
// Nothing therefore sets the init or login flags unless the test does so itself.
class Lifecycle : public ::testing::Test {
  protected:
    void SetUp() override {
        // The start-up sequence itself is not under test here.
        venlark_testing::set_startup_override([] {});
    }
    void TearDown() override {
        // Quit comes first, while the override is in place and the test's channel pointer has not
        // yet been cleared. Several tests have already quit by now, so quitting twice in a row
        // must work.
        Venlark_OnApplicationQuit();
        venlark_testing::set_startup_override(nullptr);
        // A value of -1 lifts the limit on thread starts.
        venlark_testing::fail_thread_starts_after(-1);
        p_channel_sdk_interface.store(nullptr);
    }
    LogCapture log;
    VenlarkSDKInitStruct table = table_with_sink();
};

TEST_F(Lifecycle, AThreadThatCannotStartGivesNullAndTheReasonInTheLog) {
    // The refusal is tried at the first thread, partway, and after 12 starts. Start-up still fails
    // with 12 although the pool has 12 workers, so it needs at least one thread besides them.
    for (int allowed : {0, 4, 12}) {
        SCOPED_TRACE(allowed);
        log.clear();
        venlark_testing::fail_thread_starts_after(allowed);
        EXPECT_EQ(Venlark_Init(u"1", u"1", u"1", u"{}", &table), nullptr);
        venlark_testing::fail_thread_starts_after(-1);
        const auto lines = log.matching("[VenlarkSDK] Venlark_Init,init_task_system failed,msg=");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 0);
        EXPECT_NE(lines[0].utf8.find("thread start refused"), std::string::npos) << lines[0].utf8;
        EXPECT_FALSE(mTaskSystemReady.load());
        EXPECT_FALSE(mTaskSystemStarted.load()) << "the next call tries again";
    }
    // With the limit lifted the same call succeeds, which shows that the failed attempts left
    // nothing behind to block a retry.
    EXPECT_NE(Venlark_Init(u"1", u"1", u"1", u"{}", &table), nullptr);
    EXPECT_TRUE(mTaskSystemReady.load());
    EXPECT_EQ(task_system_worker_count(), 12u);
}

TEST_F(Lifecycle, QuitDropsWhatWasHeldBackAndForgetsInitAndLogin) {
    ASSERT_NE(Venlark_Init(u"1", u"1", u"1", u"{}", &table), nullptr);
    Waiter ran;
    // All three tasks hold a copy of this pointer. Once the test drops its own copy, the weak
    // pointer expires only when every task has been destroyed.
    auto marker = std::make_shared<int>(0);
    std::weak_ptr<int> watch = marker;
    post_after_sdk_initialized(Runnable::CreateNew(0, [&, marker] { ran.record("init"); }));
    post_after_user_login(Runnable::CreateNew(0, [&, marker] { ran.record("login"); }));
    // Due in 60 seconds, so it cannot run by itself during the test.
    post_delayed(Runnable::CreateNew(current_time_millis() + 60'000,
                                     [&, marker] { ran.record("delayed"); }));
    marker.reset();
    Venlark_OnApplicationQuit();
    EXPECT_TRUE(watch.expired()) << "held-back tasks are destroyed at quit";
    EXPECT_FALSE(mSdkInitialized.load());
    EXPECT_FALSE(mUserLoginSuccess.load());

    // A task queued after quit waits for the next INIT, as one queued before the first start.
    post_after_sdk_initialized(Runnable::CreateNew(0, [&] { ran.record("after quit"); }));
    ASSERT_NE(Venlark_Init(u"1", u"1", u"1", u"{}", &table), nullptr);
    // Starting the library again is not enough: the task must stay held back while the init flag
    // is down.
    EXPECT_FALSE(ran.wait_count(1, 30ms));
    // The flag is raised by hand because the empty start-up sequence never raises it.
    mSdkInitialized.store(true);
    ASSERT_TRUE(ran.wait_count(1));
    // The exact list also proves that none of the three tasks dropped at quit ever ran.
    EXPECT_EQ(ran.events(), std::vector<std::string>{"after quit"});
}

TEST_F(Lifecycle, QuitWithInitSucceededClearsTheFlagSoNothingRunsBeforeTheNextInit) {
    ASSERT_NE(Venlark_Init(u"1", u"1", u"1", u"{}", &table), nullptr);
    mSdkInitialized.store(true);
    mUserLoginSuccess.store(true);
    Venlark_OnApplicationQuit();
    Waiter ran;
    // Queued between quit and the next start. If either flag were still up from the earlier run,
    // the new workers would run the matching task at once.
    post_after_sdk_initialized(Runnable::CreateNew(0, [&] { ran.record("login task"); }));
    post_after_user_login(Runnable::CreateNew(0, [&] { ran.record("pay task"); }));
    ASSERT_NE(Venlark_Init(u"1", u"1", u"1", u"{}", &table), nullptr);
    EXPECT_FALSE(ran.wait_count(1, 30ms)) << "the next start-up has not even begun its INIT";
}

// Counts the two calls this test follows and reports success for both; the rest comes from the
// base class. The counters are atomic, so they may be read on a different thread from the one that
// raises them.
class PayCountingChannel : public InertChannel {
  public:
    std::atomic<int> prepares{0};
    std::atomic<int> releases{0};
    int Channel_Pay_Prepare(Venlark_Pay_Context*, Json) override {
        ++prepares;
        return 0;
    }
    int Channel_Release() override {
        ++releases;
        return 0;
    }
};

TEST_F(Lifecycle, AfterQuitTheReleasedChannelIsNotReachedAsBeforeTheFirstStart) {
    PayCountingChannel channel;
    ASSERT_NE(Venlark_Init(u"1", u"1", u"1", u"{}", &table), nullptr);
    p_channel_sdk_interface.store(&channel);
    // As a start-up does: a name the registry lacks keeps the channel that is loaded.
    Venlark_Channels_Manage::Load(L"no such channel");
    const std::wstring extend =
        L"{\"roleID\":\"R\",\"rolelv\":\"1\",\"roleviplv\":\"1\",\"roleName\":\"n\","
        L"\"serverID\":\"S\",\"gameServerName\":\"g\",\"Params\":\"\"}";
    // Pays with the same arguments every time, so a change in the result can come only from the
    // state of the library.
    auto pay = [&] {
        return Venlark_Entry::Venlark_Pay(L"P", L"1", L"CNY", L"n", L"1", L"d", L"", extend);
    };
    EXPECT_EQ(pay(), 0);
    EXPECT_EQ(channel.prepares.load(), 1);
    Venlark_OnApplicationQuit();
    EXPECT_EQ(channel.releases.load(), 1);
    // The channel pointer is still set, so the refusal comes from the quit and not from a missing
    // channel.
    EXPECT_EQ(pay(), -1) << "as with no channel loaded";
    EXPECT_EQ(channel.prepares.load(), 1) << "the released channel is not reached";
    Venlark_OnApplicationQuit();
    // A channel must therefore tolerate more than one Channel_Release.
    EXPECT_EQ(channel.releases.load(), 2) << "the channel stays loaded and is released again";
    // The channel lives on this function's stack. Without this, the quit in TearDown would call
    // into a destroyed object.
    p_channel_sdk_interface.store(nullptr);
}

}  // namespace
