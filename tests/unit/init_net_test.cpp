// The INIT run against the local platform server: tries, pauses, URLs, the order of the success
// steps, the byte-exact results, the no-URL failure, and a run cut short by quit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "core/Runnable.h"
#include "core/TaskSystem.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Init_Config.h"
#include "core/Venlark_Log.h"
#include "core/Venlark_Settings.h"
#include "net/GetHttpData.h"
#include "net/InitInfo.h"
#include "net/Venlark_Init_Net.h"
#include "tests/support/TestPlatform.h"
#include "tests/unit/init_test_util.h"

using namespace venlark_test;
using namespace init_test;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

namespace {

// Runs the INIT against a local platform server and checks the requests, the pauses, the callbacks
// the game hears and the log. A test scripts the replies, calls start() and waits for the recorded
// slots, because a run with URLs goes on in a pool thread. SetUp puts callbacks, URLs and session
// key in place before the pool starts; TearDown stops the pool before it puts the shared globals
// back, so no run sees them change. URLs are widened one char at a time, which is right for ASCII
// only.
std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

class InitNetTest : public testing::Test {
  protected:
    void SetUp() override {
        InitSlots::instance().clear();
        InitSlots::instance().inside = nullptr;
        table_ = recording_table();
        copy_game_callbacks(table_, sizeof table_);
        mGameCallbacks.store(&mInitStruct);
        mLogEnabled = true;
        PlatformInterfaceVersion.set(2);
        mEnableProtocolPrompt.set(0);
        mSdkInitialized = false;
        mSdkActLogEnabled = true;
        savedUrls_ = venlark::settings::initUrl.get();
        base_ = platform_.https().baseUrl();
        venlark::settings::initUrl.set({wide(base_ + "/init-a"), wide(base_ + "/init-b")});
        venlark_draw_session_key();
        init_task_system();
    }

    void TearDown() override {
        stop_task_system();
        InitSlots::instance().inside = nullptr;
        mGameCallbacks.store(nullptr);
        venlark::settings::initUrl.set(savedUrls_);
        mEnableProtocolPrompt.set(0);
        mSdkInitialized = false;
    }

    bool wait_idle(std::chrono::milliseconds timeout) {
        const auto deadline = clock_type::now() + timeout;
        while (mSdkContext.mInitNet().mIsRunning.load()) {
            if (clock_type::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    Venlark_Init_Net& runner() { return mSdkContext.mInitNet(); }

    LogCapture log_;
    TestPlatform platform_{2};
    std::string base_;
    VenlarkSDKInitStruct table_{};
    std::vector<std::wstring> savedUrls_;
};

}  // namespace

TEST_F(InitNetTest, FiveFailedTriesGoToTheUrlsInTurnWithGrowingPausesThenFail) {
    std::mutex timesMutex;
    std::vector<clock_type::time_point> arrivals;
    // The handler runs on a thread of the server, hence the lock around the arrival times.
    platform_.https().setHandler([&](const RecordedRequest&) {
        std::lock_guard<std::mutex> lock(timesMutex);
        arrivals.push_back(clock_type::now());
        // Valid JSON with a failure status: each try fails after its parse.
        return ScriptedReply::text(R"({"status":"0","errorCode":"E42"})");
    });

    runner().start(3);
    // The run counts as under way as soon as start() returns, even if no worker has picked it up
    // yet.
    ASSERT_TRUE(runner().mIsRunning.load());
    // Two calls make up a failure report, slot 5 and slot 2. The pauses alone take 0.5 + 1 + 1.5 +
    // 2 + 2.5 = 7.5 seconds, so the limit has to be well above that.
    ASSERT_TRUE(InitSlots::instance().wait_count(2, 15s));
    const auto reported = clock_type::now();

    std::vector<std::string> paths;
    for (const auto& request : platform_.https().requests()) paths.push_back(request.path);
    // With two URLs, try n goes to URL n modulo 2, so the fifth try is back at the first one.
    EXPECT_EQ(paths,
              (std::vector<std::string>{"/init-a", "/init-b", "/init-a", "/init-b", "/init-a"}));
    {
        std::lock_guard<std::mutex> lock(timesMutex);
        ASSERT_EQ(arrivals.size(), 5u);
        for (size_t n = 0; n + 1 < arrivals.size(); ++n) {
            // The pause after try n is at least 500 ms times n + 1: 500 ms after try 0 and 2000 ms
            // after try 3. Only lower bounds are checked, as a slow machine can stretch the gaps.
            EXPECT_GE(arrivals[n + 1] - arrivals[n], 500ms * (n + 1)) << "pause after try " << n;
        }
        EXPECT_GE(reported - arrivals.back(), 2500ms) << "the fifth failure pauses too";
    }
    EXPECT_EQ(InitSlots::instance().names(),
              (std::vector<std::string>{"slot5:0:" + kFailureJson, "slot2:" + kFailureJson}));
    for (const auto& call : InitSlots::instance().calls()) {
        EXPECT_NE(call.thread, std::this_thread::get_id()) << "reported on the INIT worker";
    }
    for (int n = 0; n < 5; ++n) {
        // The request number starts at 0 and each number is logged exactly once, so a try that
        // logs twice or not at all is caught.
        EXPECT_EQ(
            log_.matching("[info]Venlark_Init_Net,Venlark_GetData::getdata(INIT),request_num=" +
                          std::to_string(n) + ",response=")
                .size(),
            1u)
            << n;
    }
    EXPECT_EQ(log_.matching("[info]InitFail, flag == 3").size(), 1u);
    EXPECT_TRUE(wait_idle(2s));
    EXPECT_FALSE(mSdkInitialized.load());
}

TEST_F(InitNetTest, SuccessOnTheThirdTryReportsInOrderAndOnlyThenMarksTheSdkInitialized) {
    mEnableProtocolPrompt.set(1);
    std::atomic<int> count{0};
    platform_.https().setHandler([&](const RecordedRequest&) {
        if (++count < 3) return ScriptedReply::text("", 503);
        return ScriptedReply::text(init_reply("SESSION-SECRET-4711", base_));
    });
    // What the game sees from inside its callbacks.
    std::mutex seenMutex;
    std::vector<std::string> seen;
    InitSlots::instance().inside = [&](const std::string& slot) {
        std::lock_guard<std::mutex> lock(seenMutex);
        seen.push_back(
            slot + (mSdkInitialized.load() ? " initialized" : " not-initialized") +
            // Its thread may already have ended: this reply's interval is "0".
            (log_.matching("Venlark_Account_HeartBeat startHeartbeat...").empty() ? ""
                                                                                  : " heartbeat") +
            (runner().mIsRunning.load() ? " running" : "") +
            " session=" + (mSdkContext.mInitInfo().getSessionId().empty() ? "no" : "yes"));
    };
    // A held-back task starts only once the game has heard of the success.
    std::atomic<size_t> callsWhenReleased{99};
    post_after_sdk_initialized(std::make_unique<Runnable>(
        [&] { callsWhenReleased = InitSlots::instance().calls().size(); }));

    runner().start(5);
    ASSERT_TRUE(InitSlots::instance().wait_count(2, 10s));
    ASSERT_TRUE(wait_idle(2s));
    EXPECT_TRUE(mSdkInitialized.load());

    EXPECT_EQ(InitSlots::instance().names(),
              (std::vector<std::string>{"slot4", "slot2:" + success_json(1)}));
    {
        std::lock_guard<std::mutex> lock(seenMutex);
        EXPECT_EQ(seen, (std::vector<std::string>{
                            "slot4 not-initialized heartbeat running session=yes",
                            "slot2 not-initialized heartbeat running session=yes"}));
    }
    const auto deadline = clock_type::now() + 2s;
    while (callsWhenReleased == 99u && clock_type::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(callsWhenReleased.load(), 2u);

    EXPECT_EQ(platform_.https().requestCount(), 3u);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(log_.matching("request_num=" + std::to_string(n) + ",response=").size(), 1u);
    }
    EXPECT_TRUE(log_.matching("request_num=3").empty());
    EXPECT_EQ(log_.matching("[info]InitSuccess, flag == 5").size(), 1u);
    EXPECT_TRUE(log_.matching("InitFail").empty());
    // The reply is logged with its session id masked.
    EXPECT_TRUE(log_.matching("SESSION-SECRET-4711").empty());
    EXPECT_EQ(log_.matching(R"("sessionId":"SE******11")").size(), 1u);
}

TEST_F(InitNetTest, WithoutAnInitUrlTheFailureIsReportedAtOnceOnTheCallersThread) {
    venlark::settings::initUrl.set({});
    runner().start(0);
    EXPECT_FALSE(runner().mIsRunning.load());
    const auto calls = InitSlots::instance().calls();
    ASSERT_EQ(calls.size(), 2u) << "both slots ran before start returned";
    EXPECT_EQ(calls[0].what, "slot5:0:" + kFailureJson);
    EXPECT_EQ(calls[1].what, "slot2:" + kFailureJson);
    for (const auto& call : calls) EXPECT_EQ(call.thread, std::this_thread::get_id());
    EXPECT_EQ(platform_.https().requestCount(), 0u);
}

TEST_F(InitNetTest, AStartWhileARunIsUnderWayDoesNothing) {
    platform_.https().setHandler([](const RecordedRequest&) {
        ScriptedReply stalled;
        stalled.stall = true;
        return stalled;
    });
    runner().start(0);
    ASSERT_TRUE(platform_.https().waitForRequests(1, 5s));
    runner().start(0);
    venlark::settings::initUrl.set({});
    runner().start(0);  // not even the no-URL failure while a run is under way
    EXPECT_TRUE(InitSlots::instance().calls().empty());
    EXPECT_EQ(platform_.https().requestCount(), 1u);
}

TEST_F(InitNetTest, QuitDuringARequestOrAPauseEndsTheRunWithoutAReport) {
    for (bool stallRequest : {true, false}) {
        SCOPED_TRACE(stallRequest ? "stalled request" : "pause after a failure");
        // Cleared so that the wait below counts this pass's request and not the one left from the
        // pass before.
        platform_.https().clearRequests();
        log_.clear();
        platform_.https().setHandler([stallRequest](const RecordedRequest&) {
            ScriptedReply reply = ScriptedReply::text(R"({"status":"0","errorCode":"E"})");
            reply.stall = stallRequest;
            return reply;
        });
        runner().start(0);
        ASSERT_TRUE(platform_.https().waitForRequests(1, 5s));
        if (!stallRequest) {
            // The line is logged once the reply is in, so the stop falls into the pause after try
            // 0, which lasts at least 500 ms.
            ASSERT_TRUE(log_.wait_for("request_num=0,response="));
        }
        // Has to cut the wait short and return with the run ended: the flag is read right after
        // it, without waiting.
        stop_task_system();
        EXPECT_FALSE(runner().mIsRunning.load());
        EXPECT_TRUE(InitSlots::instance().calls().empty());
        EXPECT_TRUE(log_.matching("InitFail").empty());
        // The next pass needs a running pool, and so does TearDown, which stops it again.
        init_task_system();
    }
}

// With the pool stopped the post throws, and start() has to take back the running flag before the
// exception leaves. A flag left at true would make later starts do nothing.
TEST_F(InitNetTest, ARunThePoolRefusesLeavesNoRunUnderWay) {
    stop_task_system();
    EXPECT_THROW(runner().start(0), std::runtime_error);
    EXPECT_FALSE(runner().mIsRunning.load());
    init_task_system();
}

TEST_F(InitNetTest, TheLoggedReplyMasksTheDeviceIdentity) {
    platform_.https().setHandler([&](const RecordedRequest&) {
        std::string reply = init_reply("SESSION-SECRET-4711", base_);
        // Position 1 is just behind the opening brace of the reply, so the inserted members end in
        // a comma to join the ones that follow.
        reply.insert(
            1, R"("mac":"AA-BB-CC-DD-EE-FF","info":{"deviceUniqueID":"DEVICE-ID-77-SECRET"},)");
        return ScriptedReply::text(reply);
    });
    runner().start(0);
    ASSERT_TRUE(InitSlots::instance().wait_count(2, 10s));
    ASSERT_TRUE(wait_idle(2s));
    ASSERT_EQ(log_.matching("request_num=0,response=").size(), 1u);
    EXPECT_TRUE(log_.matching("AA-BB-CC-DD-EE-FF").empty());
    EXPECT_TRUE(log_.matching("DEVICE-ID-77-SECRET").empty());
    // The expected text comes from MaskText itself, so this checks that the value was masked, not
    // how the mask looks.
    const std::string masked = DataHelper::WideToUtf8(DataHelper::MaskText(L"AA-BB-CC-DD-EE-FF"));
    EXPECT_EQ(log_.matching("\"mac\":\"" + masked + "\"").size(), 1u);
}

TEST_F(InitNetTest, AReplyNested100000DeepIsAFailedTryLikeMalformedJson) {
    std::atomic<int> count{0};
    platform_.https().setHandler([&](const RecordedRequest&) {
        if (++count == 1) {
            std::string deep;
            // Each round opens one more object and the closing braces match them, so the text is
            // well-formed JSON and only its depth is the trouble. A parser that recurses without a
            // limit could run out of stack on it.
            for (int i = 0; i < 100000; ++i) deep += R"({"data":)";
            deep += "{}";
            deep.append(100000, '}');
            return ScriptedReply::text(deep);
        }
        return ScriptedReply::text(init_reply("S-1", base_));
    });
    runner().start(1);
    ASSERT_TRUE(InitSlots::instance().wait_count(2, 10s));
    ASSERT_TRUE(wait_idle(2s));
    EXPECT_EQ(InitSlots::instance().names(),
              (std::vector<std::string>{"slot4", "slot2:" + success_json(0)}));
    // One request for the deep reply and one for the good one: the failed parse costs a single
    // try.
    EXPECT_EQ(platform_.https().requestCount(), 2u);
    // Exactly one parse error is logged, which belongs to the first reply.
    EXPECT_EQ(log_.matching("[info]praseToBaseInfo is error, e == ").size(), 1u);
}

TEST_F(InitNetTest, AThrowOnceSlot4IsOutIsLoggedAndNeverReportedAsAFailure) {
    platform_.https().setHandler(
        [&](const RecordedRequest&) { return ScriptedReply::text(init_reply("S-1", base_)); });
    // The recorder notes a slot after the game's code in it ran: a slot that throws is absent.
    struct Case {
        const char* throwingSlot;
        std::vector<std::string> heard;
    };
    // If slot 4 throws, the list stays empty: slot 2 would have been noted had it run, so the
    // throw ends the report. If slot 2 throws, slot 4 has already been noted.
    const std::vector<Case> cases = {{"slot4", {}}, {"slot2", {"slot4"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.throwingSlot);
        InitSlots::instance().clear();
        log_.clear();
        // The pass before leaves this true, and the last check of the loop would then prove
        // nothing.
        mSdkInitialized = false;
        const std::string throwing = c.throwingSlot;
        // The name is captured by value, because the hook stays installed after this pass of the
        // loop has ended.
        InitSlots::instance().inside = [throwing](const std::string& slot) {
            if (slot == throwing) throw std::runtime_error("thrown by the game");
        };
        runner().start(1);
        // The number of recorded slots differs between the cases, so the end of the run is the
        // thing to wait for.
        ASSERT_TRUE(wait_idle(5s));
        EXPECT_EQ(InitSlots::instance().names(), c.heard);
        EXPECT_EQ(
            log_.matching("[info]Init_Net_callback::InitSuccess exception e = thrown by the game")
                .size(),
            1u);
        EXPECT_TRUE(log_.matching("InitFail").empty());
        EXPECT_TRUE(log_.matching("TaskFromDelayList").empty());
        // A throw from the game's own code does not undo the success: the SDK is marked as
        // initialized all the same.
        EXPECT_TRUE(mSdkInitialized.load());
    }
}
