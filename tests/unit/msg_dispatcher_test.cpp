// nrv::MsgDispatcher over the stand-in's message queue, and the queue itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/MsgDispatcher.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace std::chrono_literals;

// Pumps the calling thread's queue until `done` holds or five seconds passed.
template <typename Done>
bool pump_until(Done done) {
    // The deadline is looked at between pumps only, so it turns a missing message into a false
    // result but cannot interrupt a task that blocks. `done` is tested first, so a condition that
    // already holds pumps nothing.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        venlark_platform_pump_messages(10);
    }
    return true;
}

// A thread that owns a dispatcher and pumps until told to stop.
class OwnerThread {
  public:
    // The dispatcher is built on the new thread because the thread that constructs it becomes its
    // owner. The promise is shared with the thread, so it stays valid if this constructor returns
    // while set_value is still finishing.
    OwnerThread() {
        auto made = std::make_shared<std::promise<std::shared_ptr<nrv::MsgDispatcher>>>();
        auto future = made->get_future();
        thread_ = std::thread([this, made] {
            // Stored before the promise is set, so id() is valid as soon as the constructor
            // returns.
            id_ = venlark_platform_current_thread_id();
            made->set_value(std::make_shared<nrv::MsgDispatcher>());
            while (!stop_) venlark_platform_pump_messages(10);
        });
        // get() moves the pointer out of the promise's state, so this member is the only reference
        // and resetting it destroys the dispatcher on the calling thread.
        dispatcher = future.get();
    }
    ~OwnerThread() { stop(); }
    // May be called twice, by a test and then by the destructor: the second call finds nothing to
    // join. The thread ends after its current pump, and its windows end with it.
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    uint32_t id() const { return id_; }

    std::shared_ptr<nrv::MsgDispatcher> dispatcher;

  private:
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> id_{0};
    std::thread thread_;
};

intptr_t counting_proc(VpWindow, uint32_t message, uintptr_t wParam, intptr_t);
// Needs no lock: the procedure runs on the thread that owns the window and pumps, which is the
// test's own thread wherever messages arrive. Each test that reads it clears it first.
std::vector<std::pair<uint32_t, uintptr_t>> g_received;
intptr_t counting_proc(VpWindow, uint32_t message, uintptr_t wParam, intptr_t) {
    g_received.emplace_back(message, wParam);
    return 0;
}

TEST(PlatformMessages, PostedMessagesRunOnTheOwnerWhenItPumps) {
    g_received.clear();
    VpWindow window = venlark_platform_create_message_window(&counting_proc);
    ASSERT_NE(window, 0u);
    uint32_t owner = 0;
    EXPECT_EQ(venlark_platform_get_window_thread_process_id(window, nullptr),
              venlark_platform_current_thread_id());
    // Works on the window from a thread that does not own it: asking for the owner and posting
    // succeed, but pumping finds nothing and destroying is refused with 0.
    std::thread([&] {
        owner = venlark_platform_get_window_thread_process_id(window, nullptr);
        for (uintptr_t i = 0; i < 3; ++i)
            EXPECT_EQ(venlark_platform_post_message(window, 2000, i, 0), 1);
        // Another thread's pump does not take the owner's messages.
        EXPECT_EQ(venlark_platform_pump_messages(0), 0);
        EXPECT_EQ(venlark_platform_destroy_window(window), 0);
    }).join();
    EXPECT_EQ(owner, venlark_platform_current_thread_id());
    EXPECT_TRUE(g_received.empty());
    // The return value is the number of messages handled, here the three posted by the other
    // thread, in the order they were posted.
    EXPECT_EQ(venlark_platform_pump_messages(0), 3);
    EXPECT_EQ(g_received,
              (std::vector<std::pair<uint32_t, uintptr_t>>{{2000, 0}, {2000, 1}, {2000, 2}}));

    // A pump waits for a message from another thread.
    std::thread poster([&] { venlark_platform_post_message(window, 2001, 9, 0); });
    // Three messages from before plus this one make four.
    EXPECT_TRUE(pump_until([&] { return g_received.size() == 4; }));
    poster.join();

    // Accepted while the window lives, then lost with it; a post after the destruction is refused
    // with 0.
    EXPECT_EQ(venlark_platform_post_message(window, 2002, 0, 0), 1);
    EXPECT_EQ(venlark_platform_destroy_window(window), 1);
    EXPECT_EQ(venlark_platform_pump_messages(0), 0);  // dropped with its window
    EXPECT_EQ(venlark_platform_post_message(window, 2003, 0, 0), 0);
}

TEST(PlatformMessages, TimersRepeatUntilKilled) {
    g_received.clear();
    VpWindow window = venlark_platform_create_message_window(&counting_proc);
    // The timer id 77 comes back as the message's wParam, which is how one procedure can tell
    // timers apart.
    ASSERT_EQ(venlark_platform_set_timer(window, 77, 1), 1);
    // At least three, not exactly three, since a single pump may deliver more than one tick.
    EXPECT_TRUE(pump_until([&] { return g_received.size() >= 3; }));
    for (const auto& m : g_received)
        EXPECT_EQ(m, (std::pair<uint32_t, uintptr_t>{VP_MESSAGE_TIMER, 77}));
    EXPECT_EQ(venlark_platform_kill_timer(window, 77), 1);
    // The second kill returns 0 because the timer is already gone.
    EXPECT_EQ(venlark_platform_kill_timer(window, 77), 0);
    venlark_platform_destroy_window(window);
}

TEST(PlatformMessages, WindowsEndWithTheirThread) {
    VpWindow window = 0;
    // The window is created on a thread that has ended by the time join() returns, so its handle
    // is stale: posting fails and the owner is reported as 0.
    std::thread([&] { window = venlark_platform_create_message_window(&counting_proc); }).join();
    EXPECT_EQ(venlark_platform_post_message(window, 2000, 0, 0), 0);
    EXPECT_EQ(venlark_platform_get_window_thread_process_id(window, nullptr), 0u);
}

TEST(MsgDispatcher, DispatchersOfOneThreadShareOneWindow) {
    uint32_t self = venlark_platform_current_thread_id();
    auto first = std::make_unique<nrv::MsgDispatcher>();
    VpWindow window = venlark_testing::dispatcher_thread_window(self);
    ASSERT_NE(window, 0u);
    auto second = std::make_unique<nrv::MsgDispatcher>();
    EXPECT_EQ(venlark_testing::dispatcher_thread_window(self), window);
    // The window belongs to the thread and not to the dispatcher that caused it, so it must
    // survive until the last dispatcher of the thread goes. The posts of message 1 show whether
    // the handle still works.
    first.reset();
    EXPECT_EQ(venlark_testing::dispatcher_thread_window(self), window);
    EXPECT_EQ(venlark_platform_post_message(window, 1, 0, 0), 1);
    second.reset();
    EXPECT_EQ(venlark_testing::dispatcher_thread_window(self), 0u);
    EXPECT_EQ(venlark_platform_post_message(window, 1, 0, 0), 0);
    // Empties this thread's queue so that nothing left over reaches the next test.
    venlark_platform_pump_messages(0);
}

TEST(MsgDispatcher, TasksFromManyThreadsRunOnceOnTheOwnerInOrder) {
    nrv::MsgDispatcher dispatcher;
    const uint32_t self = venlark_platform_current_thread_id();
    constexpr int kPosters = 4;
    constexpr int kTasks = 300;
    std::vector<std::vector<int>> seen(kPosters);  // touched on the owner thread only
    std::atomic<int> wrongThread{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kTasks; ++i) {
                // Order is promised per poster only. Each poster writes its own list in `seen`,
                // and how the four posters interleave is not checked.
                bool ok = dispatcher.post([&, p, i] {
                    if (venlark_platform_current_thread_id() != self) ++wrongThread;
                    seen[p].push_back(i);
                });
                if (!ok) ++refused;
            }
        });
    }
    // All 1200 tasks (4 times 300) are posted before anything pumps, so post() must not wait for
    // the owner; if it did, this join would never return.
    for (auto& t : posters) t.join();
    int total = 0;
    EXPECT_TRUE(pump_until([&] {
        // Starts from zero at each call, because the predicate runs again after every pump.
        total = 0;
        for (auto& s : seen) total += static_cast<int>(s.size());
        return total == kPosters * kTasks;
    }));
    // One more pump after the full count, so that a task run twice would make a list longer than
    // 300 and fail the size check.
    venlark_platform_pump_messages(0);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(wrongThread, 0);
    for (const auto& s : seen) {
        ASSERT_EQ(s.size(), static_cast<size_t>(kTasks));
        for (int i = 0; i < kTasks; ++i) EXPECT_EQ(s[i], i);
    }
    EXPECT_EQ(venlark_testing::dispatcher_pending_task_count(), 0u);
}

TEST(MsgDispatcher, UnrunTasksAreDroppedAtDestruction) {
    auto capture = std::make_shared<int>(0);
    bool ran = false;
    {
        nrv::MsgDispatcher dispatcher;
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(dispatcher.post([capture, &ran] { ran = true; }));
        EXPECT_TRUE(dispatcher.post(60000, [capture, &ran] { ran = true; }));
        // One reference is the test's own, five are in the plain tasks and one is in the delayed
        // task, which makes 7. The return to 1 below shows that the closures were destroyed and
        // not just skipped.
        EXPECT_EQ(capture.use_count(), 7);
    }
    EXPECT_EQ(capture.use_count(), 1);
    EXPECT_EQ(venlark_testing::dispatcher_pending_task_count(), 0u);
    venlark_platform_pump_messages(0);
    EXPECT_FALSE(ran);
}

TEST(MsgDispatcher, DelayedTaskRunsOnce) {
    nrv::MsgDispatcher dispatcher;
    int runs = 0;
    ASSERT_TRUE(dispatcher.post(2, [&] { ++runs; }));
    EXPECT_TRUE(pump_until([&] { return runs == 1; }));
    // Platform timers repeat until killed, so these extra pumps give a timer that was left running
    // the chance to run the task again.
    for (int i = 0; i < 5; ++i) venlark_platform_pump_messages(5);
    EXPECT_EQ(runs, 1);
}

TEST(MsgDispatcher, IdsWrapAndSkipPendingOnes) {
    nrv::MsgDispatcher dispatcher;
    std::vector<char> order;
    venlark_testing::set_dispatcher_task_id_counter(999);
    ASSERT_TRUE(dispatcher.post([&] { order.push_back('a'); }));  // id 1000
    // The next id is the highest one, after which the counter returns to 1000. Task 'a' still
    // holds that id, so 'c' has to move on to 1001; sharing an id would mix up two pending tasks.
    // The order shows that tasks run as posted, not by id.
    venlark_testing::set_dispatcher_task_id_counter(1999999999);
    ASSERT_TRUE(dispatcher.post([&] { order.push_back('b'); }));  // id 2000000000
    ASSERT_TRUE(dispatcher.post([&] { order.push_back('c'); }));  // 1000 is pending: 1001
    EXPECT_EQ(venlark_testing::dispatcher_pending_task_count(), 3u);
    EXPECT_TRUE(pump_until([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<char>{'a', 'b', 'c'}));
}

TEST(MsgDispatcher, PostToAnOwnerThatEndedFails) {
    std::shared_ptr<nrv::MsgDispatcher> dispatcher;
    // The dispatcher outlives the thread that owns it, and the window it posts to ended with that
    // thread.
    std::thread([&] { dispatcher = std::make_shared<nrv::MsgDispatcher>(); }).join();
    auto capture = std::make_shared<int>(0);
    EXPECT_FALSE(dispatcher->post([capture] {}));
    // A refused post must not keep the closure: only the test's own reference is left.
    EXPECT_EQ(capture.use_count(), 1);
    EXPECT_EQ(venlark_testing::dispatcher_pending_task_count(), 0u);
    dispatcher.reset();
}

TEST(MsgDispatcher, DestructionWithWorkersPostingIsClean) {
    // Repeated because the outcome depends on how the threads happen to interleave.
    for (int round = 0; round < 5; ++round) {
        OwnerThread owner;
        std::atomic<int> ran{0};
        std::atomic<int> workersEnded{0};
        std::atomic<bool> destroyed{false};
        std::atomic<int> ranAfter{0};
        // The workers get a plain pointer, since a shared one would keep the dispatcher alive and
        // the reset below would destroy nothing. It stays valid for them because the destructor
        // waits for its workers to end.
        auto* raw = owner.dispatcher.get();
        for (int w = 0; w < 3; ++w) {
            raw->start_thread([raw, &ran, &workersEnded, &destroyed, &ranAfter] {
                while (!raw->stop_requested()) {
                    raw->post([&ran, &destroyed, &ranAfter] {
                        // Counts a task that runs after the destructor has returned, which must
                        // not happen.
                        if (destroyed) ++ranAfter;
                        ++ran;
                    });
                    std::this_thread::yield();
                }
                ++workersEnded;
            });
        }
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (ran < 50 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        // Released here, off the owner thread, with tasks in flight.
        owner.dispatcher.reset();
        destroyed = true;
        // Holds without any wait here, because the destructor has already joined all three
        // workers.
        EXPECT_EQ(workersEnded, 3);
        EXPECT_EQ(venlark_testing::dispatcher_pending_task_count(), 0u);
        // The owner is stopped before ranAfter is read, so a task that was still on its way would
        // have run and been counted.
        owner.stop();
        EXPECT_EQ(ranAfter, 0);
        EXPECT_GE(ran, 1);
        EXPECT_EQ(venlark_testing::dispatcher_thread_window(owner.id()), 0u);
    }
}

TEST(MsgDispatcher, DestructionWaitsForItsRunningTask) {
    OwnerThread owner;
    std::promise<void> started;
    std::atomic<bool> destructorDone{false};
    std::atomic<bool> sawDestroying{false};
    std::atomic<bool> doneBeforeTaskEnded{false};
    auto* raw = owner.dispatcher.get();
    ASSERT_TRUE(raw->post([&, raw] {
        started.set_value();
        // Once destruction began, posting is refused; the dispatcher is still alive meanwhile.
        auto deadline = std::chrono::steady_clock::now() + 5s;
        // Being refused is how the task learns that the destructor has begun. The empty tasks
        // accepted until then wait in the queue, as the owner is busy here.
        while (raw->post([] {}) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        sawDestroying = true;
        // Read while the task is still running: true here would mean that the destructor returned
        // without waiting for it.
        doneBeforeTaskEnded = destructorDone.load();
    }));
    // Destruction may start only once the task runs; a task still in the queue would be dropped
    // and sawDestroying would stay false.
    started.get_future().wait();
    std::thread destroyer([&] {
        owner.dispatcher.reset();
        destructorDone = true;
    });
    destroyer.join();
    EXPECT_TRUE(sawDestroying);
    EXPECT_FALSE(doneBeforeTaskEnded);
}

TEST(MsgDispatcher, ReleasedInsideItsOwnTask) {
    auto dispatcher = std::make_shared<nrv::MsgDispatcher>();
    bool ran = false;
    auto* raw = dispatcher.get();
    ASSERT_TRUE(raw->post([&] {
        // Destroys the dispatcher from within its own task, so the destructor must not wait for
        // the running task, which is this one. The closure has to stay alive as well, since it
        // still writes `ran` afterwards.
        dispatcher.reset();
        ran = true;
    }));
    // Posted before any pump, while `raw` is still valid. It waits behind the first task and has
    // to be dropped when that one destroys the dispatcher.
    ASSERT_TRUE(raw->post([] { ADD_FAILURE() << "ran after its dispatcher was gone"; }));
    EXPECT_TRUE(pump_until([&] { return ran; }));
    venlark_platform_pump_messages(0);
    EXPECT_EQ(venlark_testing::dispatcher_thread_window(venlark_platform_current_thread_id()), 0u);
}

TEST(MsgDispatcher, ReleasedOnItsOwnWorkerDoesNotWaitForItself) {
    auto dispatcher = std::make_shared<nrv::MsgDispatcher>();
    auto released = std::make_shared<std::promise<void>>();
    auto future = released->get_future();
    // The worker's state sits in shared pointers captured by value, because a worker that destroys
    // its own dispatcher cannot be joined by it and may still be running when the test returns.
    auto holder = std::make_shared<std::shared_ptr<nrv::MsgDispatcher>>(dispatcher);
    auto go = std::make_shared<std::atomic<bool>>(false);
    dispatcher->start_thread([holder, released, go] {
        while (!*go) std::this_thread::yield();
        holder->reset();  // the last reference: destroyed on this worker
        released->set_value();
    });
    // Has to come before `go` is set, so that the reference in `holder` is the last one and the
    // worker's reset really destroys.
    dispatcher.reset();
    *go = true;
    // A destructor that waited for its own worker would never set the promise, so the wait has a
    // limit.
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    // The main thread's window went with it; its destroy message arrives when we pump.
    venlark_platform_pump_messages(0);
    EXPECT_EQ(venlark_testing::dispatcher_thread_window(venlark_platform_current_thread_id()), 0u);
}

TEST(MsgDispatcher, StartThreadIsRefusedOnceDestructionBegan) {
    auto dispatcher = std::make_shared<nrv::MsgDispatcher>();
    auto* raw = dispatcher.get();
    std::atomic<bool> refused{false};
    std::atomic<bool> lateRan{false};
    auto marker = std::make_shared<int>(0);
    std::weak_ptr<int> watch = marker;
    raw->start_thread([raw, &refused, &lateRan, marker] {
        while (!raw->stop_requested()) std::this_thread::yield();
        // Inside the destructor's wait for the workers: a new worker must not start.
        std::thread::id id = raw->start_thread([&lateRan, marker] { lateRan = true; });
        // A default thread id, which stands for no thread, is how start_thread reports a refusal.
        refused = id == std::thread::id();
    });
    // From here on only closures hold the marker, so `watch` expires once both the worker's task
    // and the refused one are destroyed.
    marker.reset();
    dispatcher.reset();
    EXPECT_TRUE(refused);
    EXPECT_FALSE(lateRan);
    EXPECT_TRUE(watch.expired()) << "the refused task is destroyed, not kept";
}

TEST(MsgDispatcher, WaitThreadsRaisesTheStopForItsOwnWorkersThenJoins) {
    OwnerThread other;  // a dispatcher whose worker must not be told to stop
    std::atomic<bool> otherStopped{false};
    std::atomic<bool> otherEnd{false};
    auto* otherRaw = other.dispatcher.get();
    // Runs during the whole test and notes whether its own dispatcher ever shows a stop, which
    // would mean that the request is not kept per dispatcher.
    otherRaw->start_thread([&, otherRaw] {
        while (!otherEnd) {
            if (otherRaw->stop_requested()) otherStopped = true;
            std::this_thread::yield();
        }
    });

    nrv::MsgDispatcher dispatcher;
    std::atomic<int> ended{0};
    for (int i = 0; i < 3; ++i) {
        dispatcher.start_thread([&] {
            while (!dispatcher.stop_requested()) std::this_thread::yield();
            ++ended;
        });
    }
    const auto before = std::chrono::steady_clock::now();
    // The three workers leave their loops only on a stop request, so this call has to raise it
    // before joining. The stop is lowered again afterwards, or the worker started below would
    // begin with a stop already set.
    dispatcher.wait_threads();
    EXPECT_EQ(ended, 3) << "joined, after being told to stop";
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "no wait for the 10 s limit";
    EXPECT_FALSE(dispatcher.stop_requested()) << "a later worker may run again";
    std::atomic<bool> again{false};
    dispatcher.start_thread([&] { again = true; });
    dispatcher.wait_threads();
    EXPECT_TRUE(again);
    EXPECT_FALSE(otherStopped) << "another dispatcher's workers go on";
    otherEnd = true;
}

TEST(MsgDispatcher, DestructionAfterTheIdsWrappedDropsOnlyItsOwnTasks) {
    auto first = std::make_unique<nrv::MsgDispatcher>();
    nrv::MsgDispatcher second;
    venlark_testing::set_dispatcher_task_id_counter(1000);
    bool firstRan = false;
    // The id is drawn by raising the counter first, so 1000 gives 1001. Once the task has run the
    // id is free, though `first` keeps it in its own records.
    ASSERT_TRUE(first->post([&] { firstRan = true; }));  // id 1001
    ASSERT_TRUE(pump_until([&] { return firstRan; }));
    // The counter comes round again: 1001 is free and goes to the second dispatcher.
    venlark_testing::set_dispatcher_task_id_counter(1000);
    bool secondRan = false;
    ASSERT_TRUE(second.post([&] { secondRan = true; }));
    first.reset();  // still remembers 1001 as its own
    // If the destructor dropped tasks by id alone it would take the second dispatcher's 1001 with
    // it, and the count would be 0.
    EXPECT_EQ(venlark_testing::dispatcher_pending_task_count(), 1u);
    EXPECT_TRUE(pump_until([&] { return secondRan; })) << "the other dispatcher's task survives";
    // Moves the counter away from the ids used here before other tests run.
    venlark_testing::set_dispatcher_task_id_counter(5000);
}

// Destroyed off the owner thread while the owner runs a task of it that waits for the very
// thread that destroys it, through the dispatcher's own join and through a wait of the game's.
TEST(MsgDispatcher, OffOwnerDestructionCannotDeadlockWithTheOwnersRunningTask) {
    LogCapture log;
    for (bool throughWaitThreads : {true, false}) {
        SCOPED_TRACE(throughWaitThreads ? "owner joins the destroying worker" : "owner waits");
        // With 60 s the join case cannot pass quickly by running into the limit. The other case
        // has to reach the limit, so 300 ms keeps it short and well below the task's own 20 s
        // wait.
        venlark_testing::set_dispatcher_owner_task_wait(throughWaitThreads ? 60s : 300ms);
        log.clear();
        auto dispatcher = std::make_shared<nrv::MsgDispatcher>();  // owned by this thread
        auto helper = std::make_shared<nrv::MsgDispatcher>();      // starts the destroyer
        auto holder = std::make_shared<std::shared_ptr<nrv::MsgDispatcher>>(dispatcher);
        auto go = std::make_shared<std::promise<void>>();
        auto destroyed = std::make_shared<std::promise<void>>();
        std::shared_future<void> goSignal = go->get_future().share();
        std::future<void> destroyedSignal = destroyed->get_future();
        // The destroying thread is a worker of `helper`, so the task can wait for it through
        // helper's wait_threads() and close the circle: the task waits for the thread, and the
        // thread's destructor waits for the task.
        helper->start_thread([holder, goSignal, destroyed] {
            goSignal.wait();
            holder->reset();  // the last reference: destroyed here, off its owner
            destroyed->set_value();
        });
        bool taskDone = false;
        ASSERT_TRUE(dispatcher->post([&] {
            // Given from inside the task, so the destruction begins while the task is running and
            // not before.
            go->set_value();
            if (throughWaitThreads) {
                helper->wait_threads();  // joins the destroying thread
            } else {
                destroyedSignal.wait_for(20s);  // waits for the destruction to end
            }
            taskDone = true;
        }));
        // Leaves `holder` with the last reference. The task is still queued, and the pump below
        // starts it.
        dispatcher.reset();
        ASSERT_TRUE(pump_until([&] { return taskDone; }));
        EXPECT_EQ(destroyedSignal.wait_for(5s), std::future_status::ready);
        // The destructor logs this line when it gives up waiting, so its presence tells which way
        // the wait ended. The log is cleared for each case, so a line counts for its own case
        // only.
        const bool timedOut = !log.matching("task on the owner thread still running").empty();
        EXPECT_EQ(timedOut, !throughWaitThreads)
            << "the own join is seen at once; any other wait ends at the limit";
        // Joins the destroying thread before the pump clears this thread's remaining messages.
        helper.reset();
        venlark_platform_pump_messages(0);
    }
    // The limit is shared by all dispatchers, so it is set back to 10 s for the tests that follow.
    venlark_testing::set_dispatcher_owner_task_wait(10s);
}

}  // namespace
