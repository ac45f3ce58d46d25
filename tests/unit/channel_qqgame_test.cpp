// The QQ game hall channel against the local hall server: the command line, the link's
// callbacks on the thread that pumps, the watchdog driven by synthetic ticks, login, pay and
// the extension keys.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "account/Venlark_LoginAuth.h"
#include "account/Venlark_Pay_Context.h"
#include "channels/Venlark_Channels_Manage.h"
#include "channels/channel_sdk_qqgame.h"
#include "channels/channel_sdk_qqgame_command_line_args.h"
#include "channels/game_websocket_client.h"
#include "core/DataHelper.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Settings.h"
#include "entry/Venlark_Entry.h"
#include "info/Venlark_Pay_Handlers.h"
#include "net/InitInfo.h"
#include "net/OrderInfo.h"
#include "net/RequestParamMaps.h"
#include "platform/Platform.h"
#include "platform/PlatformWindows.h"
#include "tests/support/HallTestServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/UiStandIn.h"
#include "view/Venlark_Ui_Library.h"

using namespace std::chrono_literals;
using venlark_test::HallTestServer;
using venlark_test::pump_until;

namespace {

// Runs the hall channel against an in-process server and compares what the game, the log and the
// server each saw. The fixture installs plain callback functions that append to one shared list
// under a mutex, each entry stamped with its thread. Tests set a command line, initialise the
// channel, then either pump until a log line or a callback appears, or pass made-up times to the
// tick method. The command line has to be set before the channel is initialised, and the open
// callback has to be pumped before a test relies on the link. Callback table, properties and
// channel pointer are process-wide, so set-up and tear-down both put them in a known state.
struct Call {
    std::string slot;
    int code = 0;
    std::string a, b;
    std::thread::id thread;
};

std::mutex g_mutex;
// Guarded by g_mutex. It is global because the callbacks below are plain functions with no
// argument through which a fixture could be handed to them.
std::vector<Call> g_calls;

// The length counts UTF-16 units, so no terminator is relied on. A null pointer becomes "<null>",
// which lets a test tell it from an empty text.
std::string text8(const char16_t* text, int length) {
    if (text == nullptr) return "<null>";
    return DataHelper::WideToUtf8(
        DataHelper::Utf16ToWide(std::u16string_view(text, static_cast<size_t>(length))));
}
// Overwrites the empty thread id the callers pass in. The id is what later proves on which thread
// a callback ran.
void record(Call call) {
    call.thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back(std::move(call));
}
void on_pay(int code, const char16_t* a, int la, const char16_t* b, int lb) {
    record({"pay", code, text8(a, la), text8(b, lb), {}});
}
void on_exit_notice(int code, const char16_t* a, int la) {
    record({"exit", code, text8(a, la), "", {}});
}
// The callback receives data before key, but the record keeps the key in `a` and the data in `b`,
// so tests read the command name from `a`.
void on_spreads(const char16_t* data, int ld, const char16_t* key, int lk) {
    record({"spreads", 0, text8(key, lk), text8(data, ld), {}});
}
void on_logout() {
    record({"logout", 0, "", "", {}});
}
// Returns a copy, so a test can index and loop over it while another thread is still free to
// append.
std::vector<Call> calls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}
// Takes g_mutex through calls(). The mutex is not recursive, so this must not be called while the
// caller holds it.
size_t count(const std::string& slot) {
    size_t n = 0;
    for (const auto& c : calls()) n += c.slot == slot ? 1 : 0;
    return n;
}

// These three texts are compared whole, punctuation included, so a change of wording in the
// channel has to be made here as well.
const char* const kExitText = "与QQ大厅的连接已断开游戏将退出,请重新从大厅打开游戏";
const char* const kNoLinkPay = "与大厅连接已断开,无法使用充值功能,请重新从打开游戏";
const char* const kStartError =
    "[error]进程启动参数错误,命令行格式和数据不符合要求（参见文档说明），请将程序终止!！";

class QQGameChannel : public ::testing::Test {
  protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_calls.clear();
        }
        VenlarkSDKInitStruct table{};
        table.initStructSize = sizeof table;
        table.logCallback = &LogCapture::sink;
        table.onPayResult = &on_pay;
        table.onExitNotice = &on_exit_notice;
        table.onChannelSpreadsResult = &on_spreads;
        table.onLogout = &on_logout;
        mInitStruct = VenlarkSDKInitStruct{};
        copy_game_callbacks(table, sizeof table);
        mGameCallbacks.store(&mInitStruct);
        mSdkActLogEnabled.store(true);
        venlark::settings::set_prop_values(
            {{L"app_id", L"APP1"}, {L"app_key", L"K"}, {L"pf", L"qqgame"}});
        venlark_testing::reset_qqgame_channel();
        venlark_testing::set_qqgame_session_check(
            [this](const std::wstring& openid, const std::wstring& openkey) {
                std::lock_guard<std::mutex> lock(checkMutex);
                checks.push_back(DataHelper::WideToUtf8(openid + L"/" + openkey));
                return sessionValid.load();
            });
        channel = static_cast<channel_sdk_qqgame*>(channel_sdk_qqgame::GetInstance());
        p_channel_sdk_interface.store(channel);
    }
    void TearDown() override {
        venlark_testing::reset_qqgame_channel();
        venlark_testing::set_qqgame_session_check(nullptr);
        venlark::platform::set_command_line_arguments(std::nullopt);
        mGameCallbacks.store(nullptr);
        p_channel_sdk_interface.store(nullptr);
        venlark::settings::reset(venlark::settings::File::Prop);
    }

    // Channel_Init takes its values from these arguments, so call this first. The values come back
    // later as openid "OID", openkey "OK" and pfkey "PK".
    void command_line(int port, const std::string& openid = "OID") {
        venlark::platform::set_command_line_arguments(std::vector<std::string>{
            "game.exe", "id=" + openid, "key=OK", "pfkey=PK", "port=" + std::to_string(port)});
    }
    // The link open, with its open callback run on this thread.
    void open_link(HallTestServer& hall) {
        command_line(hall.port());
        ASSERT_EQ(channel->Channel_Init(), 0);
        // Waits for the log line of the channel's own callback, not for the server to accept: the
        // server may see the connection before the channel has been told of it.
        ASSERT_TRUE(pump_until([&] { return !log.matching("on_ws_connect").empty(); }));
    }
    std::vector<std::string> session_checks() {
        std::lock_guard<std::mutex> lock(checkMutex);
        return checks;
    }

    LogCapture log;
    channel_sdk_qqgame* channel = nullptr;
    std::mutex checkMutex;
    std::vector<std::string> checks;
    // False by default, so a check the watchdog makes counts as a failure unless the test says
    // otherwise.
    std::atomic<bool> sessionValid{false};
};

}  // namespace

TEST(QQGameCommandLine, KeysInAnyOrderWithEitherSeparatorAndColonWinsOverEquals) {
    command_line_args a({"game", "port:81", "pfkey=PK", "key:OK", "id=OID", "extra"});
    EXPECT_EQ(a.program(), L"game");
    EXPECT_EQ(a.get_value(L"id"), L"OID");
    EXPECT_EQ(a.get_value(L"key"), L"OK");
    EXPECT_EQ(a.get_value(L"pfkey"), L"PK");
    EXPECT_EQ(a.get_value(L"port"), L"81");
    EXPECT_EQ(a.get_value(L"extra"), L"");
    EXPECT_EQ(a.get_value(L"game"), L"") << "the program is not an argument";

    // The colon form wins although the equals form stands earlier, so position does not decide.
    // "idx=NO" must not answer for "id": the name has to end right at the separator.
    command_line_args two({"game", "id=EQUALS", "id:COLON", "idx=NO"});
    EXPECT_EQ(two.get_value(L"id"), L"COLON");
    // Only the separator right after the name splits the argument, so "id=a=b:c" yields "a=b:c".
    // An empty value and a missing separator both read as an empty text, the same as an absent
    // key.
    command_line_args value({"game", "id=a=b:c", "key=", "pfkey"});
    EXPECT_EQ(value.get_value(L"id"), L"a=b:c");
    EXPECT_EQ(value.get_value(L"key"), L"");
    EXPECT_EQ(value.get_value(L"pfkey"), L"");
    // The byte 0xFF can't occur in UTF-8, so it is replaced by U+FFFD and the argument is still
    // accepted.
    command_line_args wide({"game", "id=开放", "key=\xff"});
    EXPECT_EQ(wide.get_value(L"id"), L"开放");
    EXPECT_EQ(wide.get_value(L"key"), L"\xFFFD");
}

TEST_F(QQGameChannel, InitWithoutAUsableKeyLogsTheStartUpErrorAndMakesNoLink) {
    // Each of the first three cases lacks one key and the fourth has an empty one. The port cases
    // sit around the valid range: 0 is below it, 65536 is one past a 16-bit port, and "8x" starts
    // with a digit but is not a number as a whole.
    const std::vector<std::vector<std::string>> cases = {
        {"game", "id=OID", "key=OK", "pfkey=PK"},
        {"game", "id=OID", "key=OK", "port=81"},
        {"game", "key=OK", "pfkey=PK", "port=81"},
        {"game", "id=OID", "key=", "pfkey=PK", "port=81"},
        {"game", "id=OID", "key=OK", "pfkey=PK", "port=0"},
        {"game", "id=OID", "key=OK", "pfkey=PK", "port=65536"},
        {"game", "id=OID", "key=OK", "pfkey=PK", "port=8x"},
        {"game", "id=OID", "key=OK", "pfkey=PK", "port=-1"},
        {"game"},
    };
    for (const auto& args : cases) {
        // Five-argument cases are labelled with their last argument, such as "port=65536". Shorter
        // ones show only their size, so the first three share the label 4.
        SCOPED_TRACE(args.size() > 4 ? args[4] : std::to_string(args.size()));
        venlark::platform::set_command_line_arguments(args);
        // Without this the line count below would include the errors of the earlier cases.
        log.clear();
        EXPECT_EQ(channel->Channel_Init(), -1);
        const auto lines = log.matching("进程启动参数错误");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].utf8, kStartError);
        EXPECT_EQ(lines[0].level, 0);
        // A command without a link still answers 0; that it was not carried out shows only in the
        // log.
        EXPECT_EQ(channel->Venlark_Channel_Spreads(L"get_qqgame_params", L"{}"), 0);
        EXPECT_FALSE(log.matching("大厅连接已断开且未恢复连接").empty());
    }
}

TEST_F(QQGameChannel, TheReceiveTraceMasksTheHallsSessionKeysButTheGameGetsThemWhole) {
    const std::string openkey = "Hk4Wq9Zt2Lm7Vb3N";
    const std::string pfkey = "Pf8Rx1Jc6Ns4Yd9T";
    HallTestServer hall;
    open_link(hall);
    const std::string command = R"({"cmd":"relogin","param":{"openid":"OID","openkey":")" +
                                openkey + R"(","pfkey":")" + pfkey + R"("}})";
    hall.sendFramesInOneWrite({command});
    ASSERT_TRUE(pump_until([&] { return count("spreads") == 1; }));
    EXPECT_EQ(calls().at(0).b, command);
    const auto lines = log.matching("[trace]on_ws_recieve,");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].utf8,
              "[trace]on_ws_recieve,收到QQ大厅发来的指令,data="
              R"({"cmd":"relogin","param":{"openid":"OID","openkey":"Hk******3N",)"
              R"("pfkey":"Pf******9T"}})");
    for (const auto& line : log.lines()) {
        EXPECT_FALSE(shows_more_than_four(line.utf8, openkey)) << line.utf8;
        EXPECT_FALSE(shows_more_than_four(line.utf8, pfkey)) << line.utf8;
    }
}

TEST_F(QQGameChannel, LinkCallbacksComeOnThePumpingThreadAndHallMessagesReachSlot15) {
    HallTestServer hall;
    open_link(hall);
    EXPECT_EQ(hall.paths(), std::vector<std::string>{"/websocket/OID"});
    EXPECT_FALSE(
        log.matching("[trace]on_ws_connect,与QQ大厅的websocket连接操作已返回,结果为:true").empty());
    const std::string command = R"({"cmd":"notify","data":{"b":1,"a":"中文"}})";
    // Both frames arrive in a single write, so the receiver has to split them itself and can't
    // take one read for one message.
    hall.sendFramesInOneWrite({command, "second"});
    std::string binary = HallTestServer::textFrame("x\xffy");
    // In a WebSocket frame 0x82 means a final binary frame, where 0x81 would be text. Binary
    // messages must reach the game in the same way as text ones.
    binary[0] = static_cast<char>(0x82);
    hall.sendRaw(binary);
    ASSERT_TRUE(pump_until([&] { return count("spreads") == 3; }));
    const auto got = calls();
    EXPECT_EQ(got[0].a, "receive_qqgame_cmd");
    EXPECT_EQ(got[0].b, command) << "passed on unchanged";
    EXPECT_EQ(got[1].b, "second");
    EXPECT_EQ(got[2].b, "x\xEF\xBF\xBDy") << "bytes that are not UTF-8 become U+FFFD";
    // No callback may come straight from the link's own thread, because the game expects them
    // where it pumps.
    for (const auto& c : got) EXPECT_EQ(c.thread, std::this_thread::get_id());
    EXPECT_FALSE(log.matching("[trace]on_ws_recieve,收到QQ大厅发来的指令,data=second").empty());

    hall.close();
    ASSERT_TRUE(pump_until([&] { return !log.matching("on_ws_broken").empty(); }));
    EXPECT_FALSE(log.matching("[trace]on_ws_broken,与QQ大厅的websocket连接断开了").empty());
}

TEST_F(QQGameChannel, NoPumpNoCallbacks) {
    HallTestServer hall;
    command_line(hall.port());
    ASSERT_EQ(channel->Channel_Init(), 0);
    // Progress is followed on the server's side here, since pumping to wait for the channel would
    // deliver the very callbacks this test must not see.
    ASSERT_TRUE(hall.waitForOpen(1, 10s));
    hall.sendFrame("never seen");
    hall.close();
    ASSERT_TRUE(hall.waitForClosed(1, 10s));
    EXPECT_EQ(channel->Channel_Release(), 0);
    // The predicate is never true, so this pumps for the full 100 ms. Anything still queued after
    // the release would be delivered now and fail the checks below.
    pump_until([] { return false; }, 100ms);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(log.matching("on_ws_").empty());
}

TEST_F(QQGameChannel, WatchdogDoesNothingWhileTheActLogIsOff) {
    mSdkActLogEnabled.store(false);
    // Covers 199 ticks one second apart, far longer than the three periods after which a watchdog
    // that is switched on warns about a missing link.
    for (int64_t now = 1000; now < 200000; now += 1000) channel->Channel_OnTick(true, now);
    EXPECT_EQ(count("exit"), 0u);
}

TEST_F(QQGameChannel, WatchdogWithTheLinkDownWarnsAfterThreePeriodsOfMoreThanTenSeconds) {
    const int64_t t0 = 1700000000000;
    // `at` is the time passed to the tick in milliseconds; `noticesAfter` is the running total of
    // exit notices, not the number this tick adds.
    struct Tick {
        int64_t at;
        size_t noticesAfter;
    };
    // Periods count only when more than 10 s have passed since the last counted one.
    const std::vector<Tick> ticks = {{t0, 0},         {t0 + 10000, 0}, {t0 + 10001, 0},
                                     {t0 + 20001, 0}, {t0 + 20002, 0}, {t0 + 30002, 0},
                                     {t0 + 30003, 1}, {t0 + 31003, 2}, {t0 + 32003, 3}};
    // The first tick only sets the starting time. Offset 10000 is not more than ten seconds, 10001
    // counts period one, 20002 period two and 30003 period three, which brings the first notice.
    // From then on a tick just one second later warns again.
    for (const Tick& tick : ticks) {
        channel->Channel_OnTick(true, tick.at);
        EXPECT_EQ(count("exit"), tick.noticesAfter) << tick.at - t0;
    }
    for (const auto& c : calls()) {
        EXPECT_EQ(c.code, 18);
        EXPECT_EQ(c.a, kExitText);
    }
    // With the link down the watchdog only counts periods; it asks for no session check.
    EXPECT_TRUE(session_checks().empty());
}

TEST_F(QQGameChannel, WatchdogWithTheLinkUpChecksTheSessionOnItsSchedule) {
    HallTestServer hall;
    open_link(hall);
    const int64_t t0 = 1700000000000;
    // `valid` is the answer given if this tick triggers a check. Both counts are running totals.
    struct Tick {
        int64_t at;
        bool valid;
        size_t checksAfter;
        size_t noticesAfter;
    };
    const std::vector<Tick> ticks = {
        {t0, false, 0, 0},                      // schedules the first check
        {t0 + 1800000, false, 0, 0},            // not after it yet
        {t0 + 1800001, false, 1, 0},            // failure 1; retry in 30 s
        {t0 + 1830001, false, 1, 0},            //
        {t0 + 1830002, false, 2, 0},            // failure 2
        {t0 + 1860003, false, 3, 0},            // failure 3
        {t0 + 1890004, false, 4, 1},            // failure 4: the notice
        {t0 + 1920005, false, 5, 2},            // and every one after
        {t0 + 1950006, true, 6, 2},             // valid: next in 30 min, failures reset
        {t0 + 1950006 + 30001, false, 6, 2},    //
        {t0 + 1950006 + 1800001, false, 7, 2},  // failure 1 again
    };
    // Deadlines are strict and run from the tick that made the last check. A failure at 1800001
    // sets the next one to 1830001, so that tick does nothing and 1830002 checks again.
    for (const Tick& tick : ticks) {
        // Set before the tick because the check runs inside it: the totals are compared right
        // afterwards without pumping.
        sessionValid = tick.valid;
        channel->Channel_OnTick(true, tick.at);
        EXPECT_EQ(session_checks().size(), tick.checksAfter) << tick.at - t0;
        EXPECT_EQ(count("exit"), tick.noticesAfter) << tick.at - t0;
    }
    EXPECT_EQ(session_checks()[0], "OID/OK");
}

// What survives a new link is the time of the last counted period; the number of counted periods
// starts again from zero.
TEST_F(QQGameChannel, AReturningLinkKeepsTheWatchdogsCounters) {
    const int64_t t0 = 1700000000000;
    channel->Channel_OnTick(true, t0);
    channel->Channel_OnTick(true, t0 + 10001);
    channel->Channel_OnTick(true, t0 + 20002);  // two periods counted
    HallTestServer hall;
    open_link(hall);                            // a new open resets the period count only
    // A tick with the link up leaves the time of the last counted period at t0 + 20002, which the
    // ticks after the break depend on.
    channel->Channel_OnTick(true, t0 + 30000);  // link up: first check scheduled
    hall.close();
    ASSERT_TRUE(pump_until([&] { return !log.matching("on_ws_broken").empty(); }));
    // Down again: the period since the last counted one counts at once.
    channel->Channel_OnTick(true, t0 + 40000);
    // The tick at 40000 is 19998 ms after the last counted period, so it was period one. This one,
    // 10001 ms later, is period two, still without a notice, and 60002 makes three. Had the old
    // count of two been kept, the notice would have come at 40000.
    channel->Channel_OnTick(true, t0 + 50001);
    EXPECT_EQ(count("exit"), 0u);
    channel->Channel_OnTick(true, t0 + 60002);
    EXPECT_EQ(count("exit"), 1u);
}

TEST_F(QQGameChannel, LoginWritesTheHallCredentialsUnderTheAccountRequestMutex) {
    // Login needs only the values parsed from the command line, so no server has to listen on this
    // port.
    command_line(1);
    ASSERT_EQ(channel->Channel_Init(), 0);
    thirdLoginParamMap.clear();
    std::unique_lock<std::mutex> held(Venlark_LoginAuth::accountRequestMutex());
    std::atomic<bool> done{false};
    std::thread login([&] {
        EXPECT_EQ(Venlark_Channels_Manage::Venlark_Login(1), 0);
        done = true;
    });
    // Gives the login thread time to reach the mutex. A login that wrote without locking would
    // normally have filled the map by now.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(thirdLoginParamMap.empty()) << "waits for the mutex";
    // Has to come before the join, or the login would wait for the mutex while this thread waits
    // for the login.
    held.unlock();
    login.join();
    EXPECT_TRUE(done);
    // "pf" comes from the property map filled in SetUp; the other three values come from the
    // command line.
    const std::map<std::wstring, std::wstring> expected = {
        {L"openid", L"OID"}, {L"openkey", L"OK"}, {L"pf", L"qqgame"}, {L"pfkey", L"PK"}};
    EXPECT_EQ(thirdLoginParamMap.snapshot(), expected);
    // The map is shared by the whole process, so the credentials must not stay behind for the next
    // test.
    thirdLoginParamMap.clear();
}

TEST_F(QQGameChannel, PayPrepareWithoutAnOpenLinkReports102OnTheCallersThread) {
    // The first pass runs before any Channel_Init, the second with a link that was started but
    // can't open. Both have to look the same to the game.
    for (bool initialised : {false, true}) {
        SCOPED_TRACE(initialised ? "link not open" : "no link");
        if (initialised) {
            // The temporary server supplies a port on which nothing accepts connections, so
            // Channel_Init succeeds and the link stays closed.
            command_line(HallTestServer(HallTestServer::Mode::NeverListen).port());
            ASSERT_EQ(channel->Channel_Init(), 0);
        }
        Venlark_Pay_Context context;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_calls.clear();
        }
        EXPECT_EQ(channel->Channel_Pay_Prepare(&context, Json{{"goodsurl", "u"}}), -2);
        // Read without pumping: the failure is reported before Channel_Pay_Prepare returns, unlike
        // the link's own callbacks.
        const auto got = calls();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].slot, "pay");
        EXPECT_EQ(got[0].code, 102);
        EXPECT_EQ(got[0].a, "");
        EXPECT_EQ(got[0].b, kNoLinkPay);
        EXPECT_EQ(got[0].thread, std::this_thread::get_id());
        // A refused payment leaves the caller's context unfilled.
        EXPECT_TRUE(context.pcParams.is_null());
        EXPECT_FALSE(
            log.matching(std::string("[trace]Channel_Pay_Prepare, ") + kNoLinkPay).empty());
    }
}

TEST_F(QQGameChannel, PayPrepareNeedsGoodsurlThenFillsTheSixMembers) {
    HallTestServer hall;
    open_link(hall);
    Venlark_Pay_Context context;
    // A null value, an array and an object without the key are all treated as a missing goodsurl.
    // Each adds one log line, hence the three below, and the game gets no pay callback.
    for (const Json& params : {Json(), Json::array(), Json{{"goods", "x"}}}) {
        EXPECT_EQ(channel->Channel_Pay_Prepare(&context, params), -2);
    }
    EXPECT_EQ(log.matching("此渠道调用Venlark_Pay时需要在jsonParams中增加参数goodsurl").size(), 3u);
    EXPECT_EQ(count("pay"), 0u);
    EXPECT_EQ(Venlark_Channels_Manage::Channel_Pay_Prepare(&context, Json{{"goodsurl", 5}}), -2)
        << "a goodsurl that is not text reaches the forwarder";
    EXPECT_EQ(channel->Channel_Pay_Prepare(&context, Json{{"goodsurl", "https://g/1"}}), 0);
    // The members come out in alphabetical order, so the whole text can be compared. "zoneid" is
    // filled in although neither the command line nor the properties set it.
    EXPECT_EQ(VenlarkJson::dump(context.pcParams),
              R"({"goodsurl":"https://g/1","openid":"OID","openkey":"OK","pf":"qqgame",)"
              R"("pfkey":"PK","zoneid":"0"})");
}

TEST_F(QQGameChannel, PayAndExitFramesAreExactAndTheTraceMasksTheOpenkey) {
    std::mutex traceMutex;
    std::vector<std::string> trace;
    venlark::platform::set_debug_output_recorder([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(traceMutex);
        trace.push_back(line);
    });
    HallTestServer hall;
    venlark::platform::set_command_line_arguments(std::vector<std::string>{
        "game", "id=OID", "key=SECRETKEY", "pfkey=PK", "port=" + std::to_string(hall.port())});
    ASSERT_EQ(channel->Channel_Init(), 0);
    ASSERT_TRUE(pump_until([&] { return !log.matching("on_ws_connect").empty(); }));

    Json options = Json::parse(R"({"orderId":"O1","currencyPrice":1,"chargeType":"c",)"
                               R"("combinePrice":"1","data":{"goodstokenurl":"https://t/9"}})");
    mSdkContext.mOrderInfo().storeCharge(OrderInfo::praseToChargeInfo(L"p", L"CNY", options), {});
    // From a pool-like worker thread, as the pay flow calls it.
    std::thread worker([&] { EXPECT_EQ(channel->Channel_Pay(nullptr), 0); });
    worker.join();
    EXPECT_EQ(channel->Channel_ExitGame(), 0);
    ASSERT_TRUE(hall.waitForFrames(2, 10s));
    EXPECT_EQ(hall.frames()[0],
              R"({"cmd":"pay","param":{"action":"buy","appid":"APP1",)"
              R"("goodstokenurl":"https://t/9","openid":"OID","openkey":"SECRETKEY"}})");
    EXPECT_EQ(hall.frames()[1], R"({"cmd":"game_exit"})");
    {
        std::lock_guard<std::mutex> lock(traceMutex);
        bool payTraced = false;
        for (const auto& line : trace) {
            EXPECT_EQ(line.find("SECRETKEY"), std::string::npos) << line;
            payTraced |=
                line.find("[qqgamews]Send(len=") == 0 && line.find("\"pay\"") != std::string::npos;
        }
        EXPECT_TRUE(payTraced);
    }
    for (const auto& line : log.lines()) EXPECT_EQ(line.utf8.find("SECRETKEY"), std::string::npos);

    // A goodstokenurl that is not text: the exception's line and -1, nothing sent, and the
    // order refused with 106.
    options["data"]["goodstokenurl"] = 7;
    mSdkContext.mOrderInfo().storeCharge(OrderInfo::praseToChargeInfo(L"p", L"CNY", options), {});
    const PayResultHandler savedHandler =
        mPayResultCallback.exchange(&Venlark_Entry::ReportPayResult);
    Venlark_Pay_Context refused;
    refused.propId = L"prop-q";
    EXPECT_EQ(channel->Channel_Pay(&refused), -1);
    mPayResultCallback.store(savedHandler);
    ASSERT_EQ(count("pay"), 1u);
    EXPECT_EQ(calls().back().code, 106);
    EXPECT_EQ(calls().back().b, "prop-q");
    EXPECT_EQ(hall.frames().size(), 2u);
    venlark::platform::set_debug_output_recorder(nullptr);
    mSdkContext.mOrderInfo().storeCharge(OrderInfo::praseToChargeInfo(L"", L"", Json()), {});
}

TEST_F(QQGameChannel, APayFrameThatFindsNoOpenLinkReports102) {
    HallTestServer hall;
    open_link(hall);
    hall.close();
    ASSERT_TRUE(pump_until([&] { return !log.matching("on_ws_broken").empty(); }));
    // The call itself answers 0. The failure reaches the game only through the pay callback with
    // 102, which has already been recorded when the call returns.
    EXPECT_EQ(channel->Channel_Pay(nullptr), 0);
    ASSERT_EQ(count("pay"), 1u);
    EXPECT_EQ(calls()[0].code, 102);
    EXPECT_EQ(channel->Channel_ExitGame(), 0) << "the exit frame is skipped silently";
    EXPECT_EQ(count("pay"), 1u);
}

TEST_F(QQGameChannel, SpecialAttributesNeedANonEmptyCallbackAddress) {
    EXPECT_TRUE(channel->Channel_SetSpecialAttributes(Json{{"lenovo_callback_url", "u"}}));
    EXPECT_FALSE(channel->Channel_SetSpecialAttributes(Json{{"lenovo_callback_url", ""}}));
    EXPECT_FALSE(channel->Channel_SetSpecialAttributes(Json::object()));
    EXPECT_FALSE(channel->Channel_SetSpecialAttributes(Json()));
    EXPECT_FALSE(
        Venlark_Channels_Manage::Venlark_SetSpecialAttributes(Json{{"lenovo_callback_url", 1}}));
}

TEST_F(QQGameChannel, SpreadsCommands) {
    // Registered before the window commands so that they have a window to act on, and destroyed at
    // the end of the test.
    const VpWindow window = venlark_platform_register_window(0);
    HallTestServer hall;
    open_link(hall);
    auto spreads = [](const wchar_t* key, const wchar_t* json) {
        return Venlark_Channels_Manage::Venlark_Channel_Spreads(key, json);
    };

    // The text is parsed and written out again before it is sent, so the blanks disappear and "a"
    // comes before "z".
    EXPECT_EQ(spreads(L"send_qqgame_cmd", L"{ \"z\" : 1, \"a\" : [true, null, \"中\"] }"), 0);
    ASSERT_TRUE(hall.waitForFrames(1, 10s));
    EXPECT_EQ(hall.frames()[0], R"({"a":[true,null,"中"],"z":1})");

    // `visible` and `topmost` are the state after the command. The rows share one window and run
    // in order, so each starts from the state the previous one left.
    struct WindowCase {
        const wchar_t* key;
        const wchar_t* json;
        int result;
        int visible, topmost;
    };
    const std::vector<WindowCase> windowCases = {
        {L"set_window_show", L"{\"show\":0}", 0, 0, 0},
        {L"set_window_show", L"{\"show\":1}", 0, 1, 0},
        {L"set_window_show", L"{\"show\":false}", 0, 0, 0},
        {L"set_window_show", L"{\"show\":2.5}", 0, 1, 0},
        {L"set_window_show", L"{\"show\":\"1\"}", -1, 1, 0},
        {L"set_window_show", L"{\"show\":null}", -1, 1, 0},
        {L"set_window_topmost", L"{\"topmost\":true}", 0, 1, 1},
        {L"set_window_topmost", L"{\"topmost\":0.0}", 0, 1, 0},
        {L"set_window_topmost", L"{\"topmost\":[1]}", -1, 1, 0},
    };
    // Numbers and booleans are accepted and any nonzero number means on, so 2.5 shows the window.
    // Text, null and arrays give -1 and change nothing: after 2.5 the window stays visible through
    // both refused rows.
    for (const auto& c : windowCases) {
        SCOPED_TRACE(DataHelper::WideToUtf8(c.json));
        EXPECT_EQ(spreads(c.key, c.json), c.result);
        EXPECT_EQ(venlark_platform_window_visible(window), c.visible);
        EXPECT_EQ(venlark_platform_window_topmost(window), c.topmost);
    }
    // A missing member is milder than one of the wrong type: it answers 0 and logs a hint instead
    // of giving -1. An array in place of the object counts as missing too.
    EXPECT_EQ(spreads(L"set_window_show", L"{}"), 0);
    EXPECT_FALSE(log.matching("[trace]Venlark_Channel_Spreads被调用, key=set_window_show,"
                              "jsonExtendParams={},jsonExtendParams需要提供参数\"show\","
                              "可选值为0(隐藏)和1(显示)")
                     .empty());
    EXPECT_EQ(spreads(L"set_window_topmost", L"[]"), 0);
    EXPECT_FALSE(
        log.matching("jsonExtendParams需要提供参数\"topmost\",可选值为0(取消)和1(置顶)").empty());

    EXPECT_EQ(spreads(L"get_qqgame_params", L"{}"), 0);
    const auto got = calls();
    // Exactly one callback so far also shows that the send and window commands before it made
    // none.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].a, "get_qqgame_params");
    EXPECT_EQ(got[0].b, R"({"openid":"OID","openkey":"OK","pf":"qqgame","pfkey":"PK"})");
    EXPECT_EQ(got[0].thread, std::this_thread::get_id());

    EXPECT_EQ(spreads(L"other", L"{}"), -1);
    // Keys are matched with case, so this spelling is as unknown as "other".
    EXPECT_EQ(spreads(L"Get_QQGame_Params", L"{}"), -1);
    EXPECT_EQ(channel->Venlark_Channel_Spreads(L"get_qqgame_params", nullptr), 0);
    EXPECT_EQ(channel->Venlark_Channel_Spreads(L"get_qqgame_params", L"{bad"), 0);
    EXPECT_EQ(log.matching("jsonExtendParams不是合法的json格式").size(), 2u);

    // Game JSON nested 100,000 deep is malformed JSON: logged, answered 0, never sent.
    std::wstring deep(100000, L'[');
    // The brackets are balanced, so depth alone is the reason for the refusal.
    deep += std::wstring(100000, L']');
    EXPECT_EQ(spreads(L"send_qqgame_cmd", deep.c_str()), 0);
    EXPECT_EQ(log.matching("jsonExtendParams不是合法的json格式").size(), 3u);
    // A bare string is valid JSON and is sent. Arriving as the second frame, it also proves that
    // the deep text before it sent nothing.
    EXPECT_EQ(spreads(L"send_qqgame_cmd", L"\"last\""), 0);
    ASSERT_TRUE(hall.waitForFrames(2, 10s));
    EXPECT_EQ(hall.frames()[1], "\"last\"");
    venlark_platform_destroy_window(window);
}

TEST_F(QQGameChannel, ASecondInitJoinsTheOldLinkBeforeTheNewOneOpens) {
    HallTestServer first, second;
    open_link(first);
    // A different openid gives the second link its own path, so the server can tell whose command
    // line was used.
    command_line(second.port(), "OID2");
    ASSERT_EQ(channel->Channel_Init(), 0);
    ASSERT_TRUE(first.waitForClosed(1, 10s)) << "the old link was closed";
    ASSERT_TRUE(pump_until([&] { return log.matching("on_ws_connect").size() == 2; }));
    first.sendFrame("old");  // nobody is connected there any more
    second.sendFrame("new");
    ASSERT_TRUE(pump_until([&] { return count("spreads") == 1; }));
    EXPECT_EQ(calls()[0].b, "new");
    EXPECT_EQ(second.paths(), std::vector<std::string>{"/websocket/OID2"});
    EXPECT_TRUE(log.matching("on_ws_broken").empty()) << "the old link calls back no more";
}

TEST_F(QQGameChannel, LogoutCentreSwitchAndServiceAreTheSharedBodies) {
    EXPECT_EQ(Venlark_Channels_Manage::Venlark_Logout(0), 0);
    EXPECT_EQ(count("logout"), 1u);
    Venlark_Channels_Manage::Venlark_GoCenter();
    Venlark_Channels_Manage::Venlark_SwitchAccount();
    const auto lines = log.texts();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[trace]Channel_GoCenter,此渠道不支持用户中心"),
              lines.end());
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "[trace]Channel_SwitchAccount,此渠道不支持切换账号"),
        lines.end());

    // Game threads asking for the service page at once each get the whole address.
    venlark_testing::forget_ui_library();
    UiStandIn ui;
    mSdkContext.mInitInfo().praseToBaseInfo(
        LR"({"status":"1","errorCode":"0","data":{"sessionId":"S","initInfo":{}}})");
    venlark::settings::initGscUrl.set(L"https://gsc.test/front/x");
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([] { Venlark_Channels_Manage::EnterServiceQuestion(); });
    }
    for (auto& t : threads) t.join();
    venlark::settings::initGscUrl.set({});
    ASSERT_TRUE(ui.waitOpens(kThreads));
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(DataHelper::Utf16ToWide(ui.open(i).url),
                  L"https://gsc.test/customerservice/sdk/001012.htm");
    }
    ui.reset();
    venlark_testing::forget_ui_library();
}

TEST_F(QQGameChannel, APayFrameStillWaitingWhenTheHallDropsTheLinkReports102) {
    HallTestServer hall(HallTestServer::Mode::NeverReads);
    open_link(hall);
    // A hall that stopped reading: these wait in the kernel's buffers and the link's queue.
    const std::wstring command = L"\"" + std::wstring(1u << 20, L'c') + L"\"";
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(channel->Venlark_Channel_Spreads(L"send_qqgame_cmd", command.c_str()), 0);
    }
    Json options = Json::parse(R"({"orderId":"O1","currencyPrice":1,"chargeType":"c",)"
                               R"("combinePrice":"1","data":{"goodstokenurl":"https://t/9"}})");
    mSdkContext.mOrderInfo().storeCharge(OrderInfo::praseToChargeInfo(L"p", L"CNY", options), {});
    std::thread worker([&] { EXPECT_EQ(channel->Channel_Pay(nullptr), 0); });
    worker.join();
    EXPECT_EQ(count("pay"), 0u) << "accepted for sending";

    hall.stop();
    ASSERT_TRUE(pump_until([&] { return !log.matching("on_ws_broken").empty(); }));
    ASSERT_TRUE(pump_until([&] { return count("pay") == 1; }));
    const auto got = calls();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, 102);
    EXPECT_EQ(got[0].a, "");
    EXPECT_EQ(got[0].b, kNoLinkPay);
    mSdkContext.mOrderInfo().storeCharge(OrderInfo::praseToChargeInfo(L"", L"", Json()), {});
}

TEST_F(QQGameChannel, ABrokenLinkIsLoggedOnceAndTheGameIsToldToExit) {
    const struct {
        const char* name;
        std::vector<std::string> frames;
        const char* line;
    } cases[] = {
        {"the game does not pump",
         std::vector<std::string>(game_websocket_client::kMaxQueuedFrames + 1, "m"),
         "the link to the hall is treated as broken"},
        {"a text that is not UTF-8", {"ok", "\xc3("}, "is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        venlark_testing::reset_qqgame_channel();
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_calls.clear();
        }
        log.clear();
        HallTestServer hall;
        open_link(hall);
        hall.sendFramesInOneWrite(c.frames);
        ASSERT_TRUE(log.wait_for(c.line, 20s));
        // The watchdog sees the link down without the game's thread pumping.
        const int64_t t0 = 1700000000000;
        for (int64_t at : {t0, t0 + 10001, t0 + 20002}) channel->Channel_OnTick(true, at);
        EXPECT_EQ(count("exit"), 0u);
        channel->Channel_OnTick(true, t0 + 30003);
        EXPECT_EQ(count("exit"), 1u);
        ASSERT_TRUE(pump_until([&] { return !log.matching("on_ws_broken").empty(); }, 20s));
        EXPECT_EQ(count("spreads"), c.frames.size() - 1) << "what came before is delivered";
        const auto lines = log.matching(c.line);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 0);
    }
}
