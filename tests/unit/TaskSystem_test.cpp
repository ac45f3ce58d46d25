/*
 * Exercises the task system through its free functions: immediate posts to the worker pool, lists
 * held back until an SDK or login flag goes up, delayed tasks ordered by due time, and stops and
 * restarts around all of these. The state is process-wide, so each test has to leave the system
 * stopped, and the fixtures reset the flags as well. Tasks report back through a Waiter, whose
 * count of recorded events the test thread waits on. Where a test needs workers or the scheduler
 * held in place, the tasks block on a shared future that the test releases later.
 */
#include "core/TaskSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <system_error>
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
        // The flags go down before the start, because a scheduler that saw a leftover true would
        // run held-back tasks at once.
        mSdkInitialized.store(false);
        mUserLoginSuccess.store(false);
        init_task_system();
    }
    void TearDown() override {
        // Tests that have already stopped the system end here too; a second stop does nothing.
        stop_task_system();
        mSdkInitialized.store(false);
        mUserLoginSuccess.store(false);
    }
    // As a fixture member it exists from before SetUp until after TearDown, so it is in place
    // during the start and the stop as well.
    LogCapture log;
};

TEST_F(TaskSystemTest, PoolRunsPostedWorkOnItsOwnThreads) {
    Waiter waiter;
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> onCaller{false};
    post_task([&] {
        // Stored before the record call, so the value is settled once the test has seen all three
        // events.
        onCaller = std::this_thread::get_id() == caller;
        waiter.record("task");
    });
    // The argument travels as a void pointer, so the literal's const is cast away here and put
    // back inside the task. A string literal has static storage and therefore outlives the task.
    post_task_with_arg([&](void* arg) { waiter.record(static_cast<const char*>(arg)); },
                       const_cast<char*>("with-arg"));
    post_runnable(std::make_unique<Runnable>([&] { waiter.record("runnable"); }));
    ASSERT_TRUE(waiter.wait_count(3));
    EXPECT_FALSE(onCaller);
    // Three short tasks do not push the pool past the 12 workers it starts with.
    EXPECT_EQ(task_system_worker_count(), 12u);
}

TEST_F(TaskSystemTest, PostAfterStopIsRefusedAndTheTaskDestroyed) {
    stop_task_system();
    // The task captures a copy of this pointer, so the int lives as long as any copy of the task
    // does, and the weak pointer can tell when the last one is gone.
    auto marker = std::make_shared<int>(1);
    std::weak_ptr<int> watch = marker;
    try {
        post_task([marker] {});
        FAIL() << "post after stop must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "commit on ThreadPool is stopped.");
    }
    // The test's own reference has to go first; after that only a surviving copy of the refused
    // task could keep the int alive.
    marker.reset();
    EXPECT_TRUE(watch.expired()) << "a refused task must not be leaked";
    // This variant reports the refusal as false instead of throwing.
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
    // Task 0 writes first; tasks 1 and 2 both write second, so it ends up holding the thread id
    // seen by the last of them.
    std::thread::id first, second;
    for (int i = 0; i < 3; ++i) {
        // The index is captured by value because the loop variable is gone by the time the task
        // runs.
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
    // Three kinds of failure precede the good task: a CreateNew body whose exception leaves no log
    // line, a standard exception logged with its text, and below it a thrown int.
    post_after_user_login(Runnable::CreateNew(0, [] { throw std::runtime_error("swallowed"); }));
    post_after_user_login(std::make_unique<Runnable>([] { throw std::runtime_error("boom"); }));
    // An int is not a std::exception and has no what(), so it ends up in the log as msg=unknown.
    post_after_user_login(std::make_unique<Runnable>([] { throw 42; }));
    // Last in the list, so its event also proves that the three failing tasks are over and their
    // log lines can be counted without another wait.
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
    // With no body there is nothing to record an event, so the log line is the only sign that the
    // runnable was processed.
    ASSERT_TRUE(log.wait_for("Runnable not set run method"));
    auto lines = log.matching("Runnable not set run method");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 1);
    EXPECT_EQ(lines[0].utf8, "[info]Runnable not set run method");
}

TEST_F(TaskSystemTest, DelayedTasksRunByDueTime) {
    Waiter waiter;
    // One base time serves all the tasks, so their due times differ by exactly the offsets.
    const int64_t now = current_time_millis();
    // Posted as 30, 10, 20 and then 0, so the expected order 0, 10, 20, 30 can come only from the
    // due times and not from the order of posting.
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

// The comparison is true when the first runnable is due later: 10 against 5 gives true, 5 against
// 10 false. Equal times give false both ways, which the strict weak ordering of the standard heap
// and queue templates requires; with such a comparator they keep the earliest due time on top.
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
    // Each task holds its own copy of the shared future, so a single set_value lets all 17 go.
    std::shared_future<void> gate = release.get_future().share();
    Waiter started, finished;
    for (int i = 0; i < 17; ++i) {
        post_task([&, gate] {
            started.record("s");
            gate.wait();
            finished.record("f");
        });
    }
    // Sixteen tasks blocked at once means the pool has added 4 workers to its first 12, and none
    // of them is free for task 17.
    ASSERT_TRUE(started.wait_count(16));
    EXPECT_FALSE(started.wait_count(17, 50ms)) << "the seventeenth waits for a free worker";
    EXPECT_EQ(task_system_worker_count(), 16u);
    release.set_value();
    EXPECT_TRUE(finished.wait_count(17));
    // The 4 added workers stay after the queue has drained; the pool does not shrink back to 12.
    EXPECT_EQ(task_system_worker_count(), 16u);
}

TEST_F(TaskSystemTest, StopEndsLongWaitsAndDropsQueuedWork) {
    std::atomic<int> endedByStop{0};
    std::atomic<int> ranLate{0};
    Waiter started;
    for (int i = 0; i < 16; ++i) {
        post_task([&] {
            // Recorded before the long wait, so a count of 16 means every worker is taken and
            // later posts can only queue.
            started.record("s");
            // True means the stop signal ended the wait, false that the 60 seconds ran out, so the
            // counter tells the two apart.
            if (StopSignal::instance().wait_for(60s)) ++endedByStop;
        });
    }
    ASSERT_TRUE(started.wait_count(16));
    auto marker = std::make_shared<int>(0);
    std::weak_ptr<int> watch = marker;
    for (int i = 0; i < 5; ++i) {
        post_task([&, marker] { ++ranLate; });
    }
    // From here on only the five queued tasks keep the int alive.
    marker.reset();
    // The counters are read right after this call with no further wait, so the stop has to return
    // only when the 16 running tasks have finished.
    stop_task_system();
    EXPECT_TRUE(watch.expired()) << "dropped work is destroyed, not leaked";
    EXPECT_EQ(endedByStop.load(), 16);
    EXPECT_EQ(ranLate.load(), 0) << "work that never started is dropped at stop";
    EXPECT_EQ(task_system_worker_count(), 0u);
}

TEST_F(TaskSystemTest, HeldBackListsSurviveARestart) {
    Waiter waiter;
    stop_task_system();
    // A held-back list accepts work while the system is stopped, unlike post_task, which throws.
    // The task stays in the list until a scheduler runs again.
    post_after_sdk_initialized(std::make_unique<Runnable>([&] { waiter.record("kept"); }));
    mSdkInitialized.store(true);
    EXPECT_FALSE(waiter.wait_count(1, 30ms)) << "nothing runs while stopped";
    init_task_system();
    EXPECT_TRUE(waiter.wait_count(1));
}

TEST(ThreadPool, CommitReturnsTheResultAndRefusesAfterStop) {
    // A pool of its own, independent of the task system: the constructor alone starts the 12
    // workers, and commit hands the result back through a future.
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
        // The caller is itself one of the workers being stopped. A stop that waited for all of
        // them would wait for this very task, and the record call below would never be reached.
        stop_task_system();
        waiter.record("stopped");
    });
    ASSERT_TRUE(waiter.wait_count(1));
    EXPECT_FALSE(mTaskSystemReady.load());
    EXPECT_THROW(post_task([] {}), std::runtime_error);
    init_task_system();
    EXPECT_TRUE(try_post_task([&] { waiter.record("again"); }));
    // The count is cumulative: "stopped" from the first run plus "again" from the second makes 2.
    EXPECT_TRUE(waiter.wait_count(2));
    stop_task_system();
}

}  // namespace

namespace {

using Clock = std::chrono::steady_clock;

TEST(UpdateSchedule, DeadlinesAreFiveMillisecondsApartAndNeverReset) {
    // The schedule is plain arithmetic on time points, so a fixed start gives exact results
    // without any sleeping.
    const Clock::time_point start{};
    UpdateSchedule schedule(start);
    for (int pass = 1; pass <= 4; ++pass) {
        EXPECT_EQ(schedule.next(), start + pass * kUpdateCadence) << pass;
    }
}

TEST(UpdateSchedule, AnOverrunIsCaughtUpByPassesBackToBack) {
    // The scheduler sleeps until each deadline; a deadline already past means no sleep. After a
    // pass that took 50 ms, count the passes that find their deadline past before the rhythm
    // resumes.
    const Clock::time_point start{};
    UpdateSchedule schedule(start);
    Clock::time_point now = schedule.next();  // the first pass starts on time ...
    now += std::chrono::milliseconds(50);     // ... and runs a 50 ms task
    int backToBack = 0;
    Clock::time_point deadline = schedule.next();
    while (deadline <= now) {
        ++backToBack;
        deadline = schedule.next();
    }
    // With a cadence of 5 ms the first deadline is 5 and the long pass ends at 55. Deadlines 10,
    // 15 and so on up to 55 have then passed, which makes 10 passes back to back, and the next one
    // is 60, that is 12 times the cadence.
    EXPECT_EQ(backToBack, 10);
    EXPECT_EQ(deadline, start + 12 * kUpdateCadence) << "the rhythm resumes on the old grid";
}

// Threads of this process with the given name, from /proc.
size_t threads_named(const std::string& name) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string line;
        // Linux keeps at most 15 characters of a thread name; venlark-update has 14, so it can be
        // compared whole. A thread that ends between the listing and the read fails getline and is
        // not counted.
        if (std::getline(comm, line) && line == name) ++count;
    }
    return count;
}

class SchedulerStop : public ::testing::Test {
  protected:
    void SetUp() override {
        mSdkInitialized.store(false);
        init_task_system();
    }
    void TearDown() override {
        stop_task_system();
        // A stop raised on one of the system's own threads cannot wait for that thread, so what it
        // left behind is joined here.
        join_released_threads();
        // Held-back lists outlive a stop, and the tasks of a test refer to its locals, which are
        // gone by now. A task left over would run in the next test that raises the flag.
        drop_held_back_tasks();
        mSdkInitialized.store(false);
    }
};

TEST_F(SchedulerStop, NoHeldBackTaskStartsOnceAStopIsRaisedOnTheScheduler) {
    Waiter waiter;
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::thread::id firstScheduler;
    post_after_sdk_initialized(std::make_unique<Runnable>([&, open] {
        firstScheduler = std::this_thread::get_id();
        stop_task_system();  // quit inside a callback on the scheduler
        waiter.record("stopped");
        open.wait();
    }));
    std::atomic<int> runs{0};
    std::thread::id ranOn;
    post_after_sdk_initialized(std::make_unique<Runnable>([&] {
        ranOn = std::this_thread::get_id();
        ++runs;
        waiter.record("second");
    }));
    mSdkInitialized.store(true);
    ASSERT_TRUE(waiter.wait_count(1));
    // A quick start while the stopped scheduler is still inside its task.
    init_task_system();
    // The first scheduler is still blocked on the gate, so this second event can come only from
    // the newly started one.
    ASSERT_TRUE(waiter.wait_count(2));
    // The gate must open before the join below, which would otherwise wait for a scheduler still
    // blocked in its task.
    gate.set_value();
    stop_task_system();
    join_released_threads();
    // Two schedulers were alive at once, yet the task was taken exactly once.
    EXPECT_EQ(runs.load(), 1);
    EXPECT_NE(ranOn, firstScheduler) << "the stopped scheduler took no task after its stop";
    EXPECT_EQ(threads_named("venlark-update"), 0u) << "every scheduler has ended";
    init_task_system();
    // The new thread names itself once it runs.
    const auto deadline = Clock::now() + 5s;
    while (threads_named("venlark-update") == 0 && Clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(threads_named("venlark-update"), 1u);
}

TEST_F(SchedulerStop, AStopDuringAPassLeavesTheRestOfTheListUnstarted) {
    Waiter waiter;
    std::atomic<int> later{0};
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    // Holds the scheduler in the middle of its pass, with three more tasks of the same list behind
    // it.
    post_after_sdk_initialized(std::make_unique<Runnable>([&, open] {
        waiter.record("running");
        open.wait();
    }));
    for (int i = 0; i < 3; ++i)
        post_after_sdk_initialized(std::make_unique<Runnable>([&] { ++later; }));
    mSdkInitialized.store(true);
    ASSERT_TRUE(waiter.wait_count(1));
    // The stop needs its own thread: called here, it would wait for the blocked task while the
    // gate is opened only further down.
    std::thread quitter([] { stop_task_system(); });
    // The stop waits for the running task; until it is let go the pass is still under way.
    while (!mBackgroundStop.load()) std::this_thread::yield();
    // Opened only once the stop flag is up; any earlier, the pass could move on to the three later
    // tasks before the stop was raised.
    gate.set_value();
    quitter.join();
    EXPECT_EQ(later.load(), 0) << "held-back tasks behind the stop must not start";
}

TEST(TaskSystemStart, AThreadThatCannotStartLeavesNothingRunning) {
    // Threads left from earlier tests have to be gone before the count is taken, or it could drop
    // while the loop compares against it.
    join_released_threads();
    const size_t before = threads_named("venlark-pool") + threads_named("venlark-update");
    // A full start needs 13 threads, 12 workers and the scheduler. The limits make the very first
    // one fail, one midway, and the last.
    for (int allowed : {0, 5, 12}) {
        SCOPED_TRACE(allowed);
        venlark_testing::fail_thread_starts_after(allowed);
        EXPECT_THROW(init_task_system(), std::system_error);
        // Minus one lifts the limit again, so that later starts are not affected.
        venlark_testing::fail_thread_starts_after(-1);
        EXPECT_FALSE(mTaskSystemReady.load());
        EXPECT_EQ(task_system_worker_count(), 0u);
        // Back at the old count, so threads that did start before the failure have been ended and
        // not merely forgotten.
        EXPECT_EQ(threads_named("venlark-pool") + threads_named("venlark-update"), before);
        EXPECT_FALSE(try_post_task([] {}));
    }
    init_task_system();
    EXPECT_EQ(task_system_worker_count(), 12u);
    stop_task_system();
}

TEST(TaskSystemStart, AWorkerThatCannotBeAddedLeavesTheTaskQueued) {
    init_task_system();
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    Waiter started;
    // Twelve blocked tasks occupy every starting worker, so the next post is one for which the
    // pool would normally add a thread.
    for (int i = 0; i < 12; ++i) {
        post_task([&, gate] {
            started.record("s");
            gate.wait();
        });
    }
    ASSERT_TRUE(started.wait_count(12));
    venlark_testing::fail_thread_starts_after(0);
    // The failed thread start does not reach the poster as an exception; the task simply stays in
    // the queue.
    post_task([&] { started.record("queued"); });
    venlark_testing::fail_thread_starts_after(-1);
    EXPECT_EQ(task_system_worker_count(), 12u);
    release.set_value();
    EXPECT_TRUE(started.wait_count(13)) << "the task runs on an existing worker";
    stop_task_system();
}

}  // namespace
