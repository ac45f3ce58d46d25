#include "core/TaskSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/DataHelper.h"
#include "core/StopSignal.h"
#include "core/ThreadPool.h"
#include "core/Venlark_Globals.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Waiter.h"

using namespace std::chrono_literals;

namespace {

class TaskSystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mSdkInitialized.store(false);
        mUserLoginSuccess.store(false);
        init_task_system();
    }
    void TearDown() override {
        stop_task_system();
        mSdkInitialized.store(false);
        mUserLoginSuccess.store(false);
    }
    LogCapture log;
};

TEST_F(TaskSystemTest, PoolRunsPostedWorkOnItsOwnThreads) {
    Waiter waiter;
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> onCaller{false};
    post_task([&] {
        onCaller = std::this_thread::get_id() == caller;
        waiter.record("task");
    });
    post_task_with_arg([&](void* arg) { waiter.record(static_cast<const char*>(arg)); },
                       const_cast<char*>("with-arg"));
    post_runnable(std::make_unique<Runnable>([&] { waiter.record("runnable"); }));
    ASSERT_TRUE(waiter.wait_count(3));
    EXPECT_FALSE(onCaller);
    EXPECT_EQ(task_system_worker_count(), 12u);
}

TEST_F(TaskSystemTest, PostAfterStopIsRefusedAndTheTaskDestroyed) {
    stop_task_system();
    auto marker = std::make_shared<int>(1);
    std::weak_ptr<int> watch = marker;
    try {
        post_task([marker] {});
        FAIL() << "post after stop must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "commit on ThreadPool is stopped.");
    }
    marker.reset();
    EXPECT_TRUE(watch.expired()) << "a refused task must not be leaked";
    EXPECT_FALSE(try_post_task([] {}));
    EXPECT_THROW(post_runnable(std::make_unique<Runnable>()), std::runtime_error);
}

TEST_F(TaskSystemTest, StopAndStartAgainAreSafe) {
    stop_task_system();
    stop_task_system();  // second stop: nothing to do
    init_task_system();
    init_task_system();  // already running: nothing to do
    EXPECT_EQ(task_system_worker_count(), 12u);
    Waiter waiter;
    post_task([&] { waiter.record("after restart"); });
    EXPECT_TRUE(waiter.wait_count(1));
}

TEST_F(TaskSystemTest, SdkInitializedListWaitsThenRunsInOrderOnTheScheduler) {
    Waiter waiter;
    std::thread::id first, second;
    for (int i = 0; i < 3; ++i) {
        post_after_sdk_initialized(std::make_unique<Runnable>([&, i] {
            (i == 0 ? first : second) = std::this_thread::get_id();
            waiter.record(std::to_string(i));
        }));
    }
    EXPECT_FALSE(waiter.wait_count(1, 50ms)) << "held back until INIT succeeded";
    mSdkInitialized.store(true);
    ASSERT_TRUE(waiter.wait_count(3));
    EXPECT_EQ(waiter.events(), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(first, second) << "held-back tasks run one after another on one thread";
}

TEST_F(TaskSystemTest, FailingHeldBackTasksDoNotStopTheirList) {
    Waiter waiter;
    post_after_user_login(Runnable::CreateNew(0, [] { throw std::runtime_error("swallowed"); }));
    post_after_user_login(std::make_unique<Runnable>([] { throw std::runtime_error("boom"); }));
    post_after_user_login(std::make_unique<Runnable>([] { throw 42; }));
    post_after_user_login(std::make_unique<Runnable>([&] { waiter.record("next"); }));
    mUserLoginSuccess.store(true);
    ASSERT_TRUE(waiter.wait_count(1));
    EXPECT_EQ(log.matching("[VenlarkSDK]Runnable::run_in_threadpool, what=boom").size(), 1u);
    EXPECT_EQ(log.matching("background_update,tasks_need_user_login_success,msg=unknown").size(),
              1u);
    EXPECT_TRUE(log.matching("swallowed").empty()) << "CreateNew bodies keep their failure";
}

TEST_F(TaskSystemTest, RunnableWithoutBodyLogsANotice) {
    Waiter waiter;
    post_runnable(std::make_unique<Runnable>());
    ASSERT_TRUE(log.wait_for("Runnable not set run method"));
    auto lines = log.matching("Runnable not set run method");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 1);
    EXPECT_EQ(lines[0].utf8, "[info]Runnable not set run method");
}

TEST_F(TaskSystemTest, DelayedTasksRunByDueTime) {
    Waiter waiter;
    const int64_t now = current_time_millis();
    for (int offset : {30, 10, 20}) {
        post_delayed(Runnable::CreateNew(now + offset,
                                         [&, offset] { waiter.record(std::to_string(offset)); }));
    }
    post_delayed(Runnable::CreateNew(now, [&] { waiter.record("0"); }));
    post_delayed(Runnable::CreateNew(now + 60'000, [&] { waiter.record("later"); }));
    ASSERT_TRUE(waiter.wait_count(4));
    EXPECT_EQ(waiter.events(), (std::vector<std::string>{"0", "10", "20", "30"}));
    EXPECT_FALSE(waiter.wait_count(5, 30ms)) << "a task due in a minute waits";
}

TEST(DelayOrder, CompareDueTimeIsStrict) {
    Runnable a, b;
    a.dueTime = 10;
    b.dueTime = 10;
    EXPECT_FALSE(compare_due_time(&a, &b));
    EXPECT_FALSE(compare_due_time(&b, &a));
    b.dueTime = 5;
    EXPECT_TRUE(compare_due_time(&a, &b));
    EXPECT_FALSE(compare_due_time(&b, &a));
}

TEST_F(TaskSystemTest, PoolGrowsToSixteenAndQueuesBeyond) {
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    Waiter started, finished;
    for (int i = 0; i < 17; ++i) {
        post_task([&, gate] {
            started.record("s");
            gate.wait();
            finished.record("f");
        });
    }
    ASSERT_TRUE(started.wait_count(16));
    EXPECT_FALSE(started.wait_count(17, 50ms)) << "the seventeenth waits for a free worker";
    EXPECT_EQ(task_system_worker_count(), 16u);
    release.set_value();
    EXPECT_TRUE(finished.wait_count(17));
    EXPECT_EQ(task_system_worker_count(), 16u);
}

TEST_F(TaskSystemTest, StopEndsLongWaitsAndDropsQueuedWork) {
    std::atomic<int> endedByStop{0};
    std::atomic<int> ranLate{0};
    Waiter started;
    for (int i = 0; i < 16; ++i) {
        post_task([&] {
            started.record("s");
            if (StopSignal::instance().wait_for(60s)) ++endedByStop;
        });
    }
    ASSERT_TRUE(started.wait_count(16));
    auto marker = std::make_shared<int>(0);
    std::weak_ptr<int> watch = marker;
    for (int i = 0; i < 5; ++i) {
        post_task([&, marker] { ++ranLate; });
    }
    marker.reset();
    stop_task_system();
    EXPECT_TRUE(watch.expired()) << "dropped work is destroyed, not leaked";
    EXPECT_EQ(endedByStop.load(), 16);
    EXPECT_EQ(ranLate.load(), 0) << "work that never started is dropped at stop";
    EXPECT_EQ(task_system_worker_count(), 0u);
}

TEST_F(TaskSystemTest, HeldBackListsSurviveARestart) {
    Waiter waiter;
    stop_task_system();
    post_after_sdk_initialized(std::make_unique<Runnable>([&] { waiter.record("kept"); }));
    mSdkInitialized.store(true);
    EXPECT_FALSE(waiter.wait_count(1, 30ms)) << "nothing runs while stopped";
    init_task_system();
    EXPECT_TRUE(waiter.wait_count(1));
}

TEST(ThreadPool, CommitReturnsTheResultAndRefusesAfterStop) {
    venlark::threadpool pool;
    EXPECT_EQ(pool.threadCount(), 12u);
    EXPECT_EQ(pool.commit([] { return 7; }).get(), 7);
    pool.stop();
    EXPECT_THROW(pool.commit([] { return 1; }), std::runtime_error);
}

}  // namespace

namespace {

TEST(TaskSystemSelfStop, StopFromInsideAWorkerDoesNotWaitForItself) {
    init_task_system();
    Waiter waiter;
    post_task([&] {
        stop_task_system();
        waiter.record("stopped");
    });
    ASSERT_TRUE(waiter.wait_count(1));
    EXPECT_FALSE(mTaskSystemReady.load());
    EXPECT_THROW(post_task([] {}), std::runtime_error);
    init_task_system();
    EXPECT_TRUE(try_post_task([&] { waiter.record("again"); }));
    EXPECT_TRUE(waiter.wait_count(2));
    stop_task_system();
}

}  // namespace
