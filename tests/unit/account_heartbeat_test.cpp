// The account heartbeat thread with a shortened second: intervals, the cadence of ticks and
// requests, the reply's limits, and its stop, join and restart from every side.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "account/Venlark_Account_HeartBeat.h"
#include "account/Venlark_LoginAuth.h"
#include "entry/Venlark_Lifecycle.h"
#include "info/Venlark_Statistics_heartBeat.h"
#include "net/UserInfo.h"
#include "tests/unit/account_test_support.h"
#include "tests/unit/statistics_fake_sender.h"

using namespace account_test;
using venlark_test::ScriptedReply;

namespace {

using Clock = std::chrono::steady_clock;

// Counts the ticks it gets, with their thread; a test may run code inside a tick.
class TickChannel : public InertChannel {
  public:
    // The hook is copied under the mutex but runs outside it, because a hook may call back into
    // this class or stay in the tick for long. Holding the non-recursive mutex meanwhile would
    // block setInside, threadCount and tickThread.
    int Channel_OnTick(bool inCountdown, int64_t nowMillis) override {
        EXPECT_TRUE(inCountdown);
        EXPECT_GT(nowMillis, 0);
        if (afterStop.load()) lateTicks.fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
            lastThread = std::this_thread::get_id();
        }
        // fetch_add returns the old value, so the first tick after a reset gives the hook n = 1.
        // The tests rely on this numbering when they act at tick 3 or 61.
        const int n = ticks.fetch_add(1) + 1;
        std::function<void(int)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex);
            hook = inside;
        }
        if (hook) hook(n);
        return 0;
    }
    // Callers run this before the heartbeat starts or after it has been joined, so no tick lands
    // between the cleared fields. lastThread keeps its old value until the next tick.
    void reset() {
        ticks.store(0);
        lateTicks.store(0);
        afterStop.store(false);
        std::lock_guard<std::mutex> lock(mutex);
        threads.clear();
        inside = nullptr;
    }
    size_t threadCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return threads.size();
    }
    std::thread::id tickThread() {
        std::lock_guard<std::mutex> lock(mutex);
        return lastThread;
    }
    void setInside(std::function<void(int)> hook) {
        std::lock_guard<std::mutex> lock(mutex);
        inside = std::move(hook);
    }

    std::atomic<int> ticks{0};
    std::atomic<int> lateTicks{0};
    // Set by a test once stopHeartbeat has returned. A tick that begins while it is true counts as
    // late, so lateTicks must stay 0.
    std::atomic<bool> afterStop{false};

  private:
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::thread::id lastThread;
    std::function<void(int)> inside;
};

// Polls about once a millisecond on the calling thread. The condition is tested before the
// deadline, so one that already holds returns at once; a timeout only returns false, and the
// caller has to assert on it.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    const auto until = Clock::now() + deadline;
    while (!condition()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class HeartBeat : public AccountFixture {
  protected:
    void SetUp() override {
        AccountFixture::SetUp();
        venlark_testing::register_channel_factory(L"heartbeat_tick_channel",
                                                  &channel_sdk_singleton<TickChannel>);
        Venlark_Channels_Manage::Load(L"heartbeat_tick_channel");
        channel = dynamic_cast<TickChannel*>(p_channel_sdk_interface.load());
        channel->reset();
        venlark_testing::set_heartbeat_second(std::chrono::milliseconds(1));
        venlark_testing::reset_statistics_heartbeat();
        script([this](const Seen& seen) {
            std::lock_guard<std::mutex> lock(beatMutex_);
            beatTicks_.push_back(channel->ticks.load());
            ScriptedReply reply = ScriptedReply::text(seen.path == "/beat" ? beatReply_ : "");
            reply.delay = beatDelay_;
            return reply;
        });
    }
    void TearDown() override {
        heartbeat.stopHeartbeat();
        heartbeat.joinHeartbeat();
        channel->reset();
        venlark_testing::set_heartbeat_second(std::chrono::milliseconds(0));
        venlark_testing::reset_statistics_heartbeat();
        AccountFixture::TearDown();
    }
    void replyWith(std::string body, std::chrono::milliseconds delay = {}) {
        std::lock_guard<std::mutex> lock(beatMutex_);
        beatReply_ = std::move(body);
        beatDelay_ = delay;
    }
    // The tick count at each heartbeat request's arrival.
    std::vector<int> beatTicks() {
        std::lock_guard<std::mutex> lock(beatMutex_);
        return beatTicks_;
    }
    bool waitBeats(size_t n) {
        return eventually([&] { return beatTicks().size() >= n; });
    }
    void restart() {
        heartbeat.stopHeartbeat();
        heartbeat.joinHeartbeat();
        channel->reset();
        std::lock_guard<std::mutex> lock(beatMutex_);
        beatTicks_.clear();
    }

    Venlark_Account_HeartBeat heartbeat;
    TickChannel* channel = nullptr;
    stats_test::FakeSender statistics;

  private:
    std::mutex beatMutex_;
    std::vector<int> beatTicks_;
    std::string beatReply_;
    std::chrono::milliseconds beatDelay_{0};
};

const char* const kTimeIsZero = "[info]Venlark_Account_HeartBeat stopHeartbeat, time is 0";

}  // namespace

// Besides zero and negative values the list holds texts without a leading number, such as " x5"
// with its digit after a letter. All of them must count as an interval below one.
TEST_F(HeartBeat, AnIntervalBelowOneEndsTheThreadAtOnceWithoutATick) {
    for (const char* interval : {"0", "", "00", "-1", "abc", "+0", " x5"}) {
        SCOPED_TRACE(std::string("interval '") + interval + "'");
        restart();
        log.clear();
        setInterval(interval);
        heartbeat.startHeartbeat();
        ASSERT_TRUE(log.wait_for(kTimeIsZero));
        ASSERT_TRUE(eventually([&] { return !heartbeat.isRunning(); }));
        // An ended thread keeps its place: another start reads no new interval.
        setInterval("5");
        heartbeat.startHeartbeat();
        heartbeat.stopHeartbeat();
        heartbeat.joinHeartbeat();
        // Two starts but one line of each kind: the second start launched nothing, although the
        // interval was 5 by then.
        EXPECT_EQ(log.matching(kTimeIsZero).size(), 1u);
        EXPECT_EQ(log.matching("[info]Venlark_Account_HeartBeat startHeartbeat...").size(), 1u);
        EXPECT_EQ(channel->ticks.load(), 0);
        EXPECT_EQ(platform_.https().requestCount(), 0u);
    }
}

// The interval is in minutes, so 5 gives a countdown of 300 ticks. Each pass adds one more tick
// between the end of its countdown and its request.
TEST_F(HeartBeat, RequestsAfterSixtyTicksThenEveryIntervalWithOneExtraTickAndNoneInFlight) {
    setInterval("5");
    replyWith("", std::chrono::milliseconds(150));
    Venlark_Statistics_heartBeat::createOnce();
    std::atomic<int64_t> arrivalGapMs{-1};
    Clock::time_point firstArrival{};
    std::mutex arrivalMutex;
    // Tick 61 is the last one before the first request and tick 62 the first one after it.
    // firstArrival therefore holds the time of tick 61, not the moment the server received the
    // request.
    channel->setInside([&](int n) {
        // The first tick after the first request: the request must have returned first.
        if (n == 62) {
            std::lock_guard<std::mutex> lock(arrivalMutex);
            arrivalGapMs.store(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - firstArrival)
                    .count());
        }
        if (n == 61) {
            std::lock_guard<std::mutex> lock(arrivalMutex);
            firstArrival = Clock::now();
        }
    });
    heartbeat.startHeartbeat();
    ASSERT_TRUE(waitBeats(2));
    heartbeat.stopHeartbeat();
    const auto beats = beatTicks();
    // 60 countdown ticks plus the extra one make 61. The second pass adds 5 * 60 + 1 = 301, so its
    // request arrives at tick 362.
    EXPECT_EQ(beats[0], 61);
    EXPECT_EQ(beats[1], 61 + 301);
    // The reply is held for 150 ms, and the bound leaves 10 ms of slack. Without the wait for the
    // reply, tick 62 would follow after about a millisecond.
    EXPECT_GE(arrivalGapMs.load(), 140) << "no tick while the request is in flight";
    EXPECT_EQ(channel->threadCount(), 1u);
    // The statistics heartbeat counted down from 60 and reloaded from the server's period.
    EXPECT_GE(log.matching("Venlark_Statistics_heartBeat::Update_SendHeartBeatLog,next "
                           "sleep_secs=300")
                  .size(),
              2u);
    const auto bodies = seen("heartbeat");
    ASSERT_GE(bodies.size(), 2u);
    EXPECT_EQ(bodies[0].body.value("heartbeatType", ""), "1");
}

TEST_F(HeartBeat, ReplyLimitsUnderVersionTwoAndNothingReadUnderOne) {
    const std::string notice =
        R"({"status":"1","data":{"realnameLimit":{"is_limit":"1","limit_code":"21","limit_desc":"x"}}})";
    struct Case {
        const char* name;
        int version;
        std::string reply;
        std::vector<std::string> notices;  // slot 11 texts
        bool errorLine;
        bool counted;  // the pass reached its end
    };
    const std::vector<Case> cases = {
        {"real-name notice",
         2,
         notice,
         {R"({"code":-1,"message":"x","reason":"21"})"},
         false,
         true},
        {"is_limit as number",
         2,
         R"({"data":{"realnameLimit":{"is_limit":1,"limit_code":"21","limit_desc":"x"}}})",
         {},
         true,
         true},
        {"play limit",
         2,
         R"({"data":{"limit":{"isLimit":"1","limitDesc":"stop"}}})",
         {},
         false,
         true},
        {"no data", 2, R"({"status":"1"})", {}, true, true},
        {"not json", 2, "<html>", {}, true, false},
        {"version 1 reads nothing", 1, notice, {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        Recorder::get().clear();
        log.clear();
        setInterval("1");
        PlatformInterfaceVersion.set(c.version);
        replyWith(c.reply);
        const int countBefore = heartbeat.count();
        heartbeat.startHeartbeat();
        ASSERT_TRUE(waitBeats(1));
        // The pass is over when the countdown of the next one ticks.
        ASSERT_TRUE(eventually([&] { return channel->ticks.load() >= 63; }));
        heartbeat.stopHeartbeat();
        heartbeat.joinHeartbeat();
        PlatformInterfaceVersion.set(2);
        std::vector<std::string> notices;
        for (const Call& call : calls_of("exitNotice")) {
            EXPECT_EQ(call.code, -1);
            EXPECT_EQ(call.thread, channel->tickThread()) << "on the heartbeat thread";
            notices.push_back(call.text1);
        }
        EXPECT_EQ(notices, c.notices);
        EXPECT_EQ(log.matching("[info]Venlark_Account_HeartBeat is error, e = ").size(),
                  c.errorLine ? 1u : 0u);
        EXPECT_EQ(heartbeat.count() - countBefore, c.counted ? 1 : 0);
        if (std::string(c.name) == "play limit") {
            EXPECT_EQ(
                log.matching("Venlark_Account_HeartBeat::showLimitTip... not implement").size(),
                1u);
        }
        if (c.version == 1) {
            EXPECT_FALSE(seen("").empty());
            EXPECT_TRUE(seen("").back().body.contains("tokenId"));
        }
    }
}

TEST_F(HeartBeat, RealNameStateAndTheLoggedInUsersCopy) {
    mSdkContext.mUserInfo().update([](UserInfo::Fields& f) {
        f.userId = L"U-1";
        f.loginType = L"quickLogin";
    });
    realnameLimitVerified.store(false);
    setInterval("1");
    replyWith(R"({"data":{"realnameLimit":{"status":"2","age":"30","is_limit":"0"}}})");
    heartbeat.startHeartbeat();
    ASSERT_TRUE(waitBeats(1));
    ASSERT_TRUE(eventually([&] { return heartbeat.count() >= 1; }));
    EXPECT_TRUE(realnameLimitVerified.load());
    EXPECT_EQ(getRealnameLimitAge(), L"30");
    EXPECT_EQ(mSdkContext.mUserInfo().get().realnameLimit,
              Json::parse(R"({"status":"2","age":"30","is_limit":"0"})"));
    EXPECT_TRUE(calls_of("exitNotice").empty());
}

// The text is far beyond the 64-bit range. The countdown must stay positive after the first pass,
// and the single request shows that it did not run out again at once.
TEST_F(HeartBeat, AHugeIntervalNeverTurnsTheCountdownNegative) {
    setInterval("99999999999999999999999");
    heartbeat.startHeartbeat();
    ASSERT_TRUE(waitBeats(1));
    ASSERT_TRUE(eventually([&] { return heartbeat.count() >= 1; }));
    EXPECT_GT(mHeartBeatCountdown.load(), 0);
    EXPECT_EQ(beatTicks().size(), 1u);
}

TEST_F(HeartBeat, AThrowingTickIsLoggedAndNeverSpinsTheLoop) {
    setInterval("1");
    channel->setInside([](int n) {
        // Tick 61 is the extra tick before the first request, so the exception skips that request.
        // The first one to arrive belongs to the second pass, after at least 60 more ticks, hence
        // the bound of 121.
        if (n == 61) throw std::runtime_error("tick broke");
    });
    heartbeat.startHeartbeat();
    ASSERT_TRUE(waitBeats(1));
    EXPECT_EQ(log.matching("[info]Venlark_Account_HeartBeat is error, e = tick broke").size(), 1u);
    // The extra tick threw after the countdown was reset: the next pass waited its minute.
    EXPECT_GE(beatTicks()[0], 61 + 60);
}

TEST_F(HeartBeat, StopEndsTheWaitAtOnceAndNoTickFollows) {
    venlark_testing::set_heartbeat_second(std::chrono::milliseconds(0));  // a real second
    setInterval("5");
    heartbeat.startHeartbeat();
    const auto before = Clock::now();
    heartbeat.stopHeartbeat();
    channel->afterStop.store(true);
    heartbeat.joinHeartbeat();
    // Half of a real second: a thread that slept its current second to the end before noticing the
    // stop would exceed it.
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(500));
    EXPECT_EQ(channel->lateTicks.load(), 0);
    EXPECT_EQ(platform_.https().requestCount(), 0u);
}

TEST_F(HeartBeat, TwoHundredStopStartCyclesNeverRunTwoThreads) {
    setInterval("5");
    for (int cycle = 0; cycle < 200; ++cycle) {
        channel->reset();
        heartbeat.startHeartbeat();
        // Even cycles stop a thread that is already ticking; odd ones stop it right after its
        // start, perhaps before its first tick. That is why the thread count below may be 0 as
        // well as 1.
        if (cycle % 2 == 0) {
            ASSERT_TRUE(eventually([&] { return channel->ticks.load() >= 1; }));
        }
        heartbeat.stopHeartbeat();
        channel->afterStop.store(true);
        // Started between the stop and the join (quit under way): refused.
        heartbeat.startHeartbeat();
        heartbeat.joinHeartbeat();
        ASSERT_EQ(channel->lateTicks.load(), 0) << cycle;
        ASSERT_LE(channel->threadCount(), 1u) << cycle;
    }
    EXPECT_EQ(log.matching("startHeartbeat, stopping, not started").size(), 200u);
}

TEST_F(HeartBeat, StopAndJoinFromInsideItsOwnTickDoNotHangAndAStartAfterRuns) {
    setInterval("5");
    std::atomic<bool> done{false};
    channel->setInside([&](int n) {
        if (n != 3) return;
        // Quit from a game callback on the heartbeat thread.
        heartbeat.stopHeartbeat();
        // A join from the heartbeat thread itself must return without waiting, or done would never
        // be set.
        heartbeat.joinHeartbeat();
        done.store(true);
    });
    heartbeat.startHeartbeat();
    ASSERT_TRUE(eventually([&] { return done.load(); }));
    channel->setInside(nullptr);
    // The next start joins the thread that stopped itself, then runs a new one.
    heartbeat.startHeartbeat();
    // The tick counter is not reset between the runs. The first thread stopped at tick 3, so ticks
    // 4 and 5 have to come from the new one.
    ASSERT_TRUE(eventually([&] { return channel->ticks.load() >= 5; }));
    EXPECT_EQ(log.matching("[info]Venlark_Account_HeartBeat startHeartbeat...").size(), 2u);
}

TEST_F(HeartBeat, ShutdownWithARequestInFlightReturnsPromptly) {
    setInterval("5");
    replyWith("", std::chrono::seconds(4));
    Venlark_Account_HeartBeat& sdk = mSdkContext.mAccountHeartBeat();
    sdk.startHeartbeat();
    ASSERT_TRUE(waitBeats(1));
    const auto before = Clock::now();
    sdk.stopHeartbeat();
    channel->afterStop.store(true);
    Venlark_Shutdown();
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
    EXPECT_EQ(channel->lateTicks.load(), 0);
    EXPECT_FALSE(sdk.isRunning());
    // The next start-up starts a new thread with the interval of its own INIT reply.
    init_task_system();
    log.clear();
    setInterval("0");
    sdk.startHeartbeat();
    EXPECT_TRUE(log.wait_for(kTimeIsZero));
    sdk.stopHeartbeat();
    sdk.joinHeartbeat();
}

TEST_F(HeartBeat, EachStartUpWaitsItsOwnFirstMinuteWithItsOwnInterval) {
    Venlark_Account_HeartBeat& sdk = mSdkContext.mAccountHeartBeat();
    struct Round {
        const char* interval;
        std::vector<int> beats;  // ticks at the first two requests
    };
    // The first start-up leaves its countdown at 300 when the game quits; the second's wait is
    // a minute again, then its own interval.
    const std::vector<Round> rounds = {{"5", {61, 61 + 301}}, {"1", {61, 61 + 61}}};
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.interval);
        restart();
        // What a start-up does before INIT's success starts the heartbeat.
        init_task_system();
        mTaskSystemStarted.store(true);
        Venlark_Channels_Manage::Load(L"heartbeat_tick_channel");
        setInterval(round.interval);
        sdk.startHeartbeat();
        ASSERT_TRUE(waitBeats(2));
        EXPECT_EQ(beatTicks(), round.beats);
        Venlark_OnApplicationQuit();
        EXPECT_FALSE(sdk.isRunning());
    }
}

TEST_F(HeartBeat, QuitWithTheHallSessionCheckStalledInTheTickIsPrompt) {
    setInterval("5");
    // The platform never answers the hall's session check.
    script([](const Seen& seen) {
        ScriptedReply reply = ScriptedReply::text(R"({"status":"1000"})");
        reply.stallBeforeReply = seen.path == "/entry/uMember/userLoginMgr.do";
        return reply;
    });
    std::atomic<int> checks{0};
    std::atomic<bool> valid{true};
    channel->setInside([&](int n) {
        // The QQ game hall channel's session check, made from its tick as the channel does.
        if (n != 3) return;
        checks.fetch_add(1);
        valid.store(Venlark_LoginAuth::CheckQQGameSession(L"OPENID-1", L"OPENKEY-1"));
    });
    Venlark_Account_HeartBeat& sdk = mSdkContext.mAccountHeartBeat();
    mTaskSystemStarted.store(true);  // as Venlark_Init leaves it
    sdk.startHeartbeat();
    ASSERT_TRUE(platform_.https().waitForRequests(1, std::chrono::seconds(5)));
    const auto before = Clock::now();
    Venlark_OnApplicationQuit();
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
    EXPECT_EQ(checks.load(), 1);
    EXPECT_FALSE(valid.load()) << "a check cut short is a failed check";
    EXPECT_FALSE(sdk.isRunning());
    EXPECT_EQ(seen("init").size(), 1u) << "the check, and no heartbeat request after it";
}
