// Time each API entry takes to return on the game's thread (p50 and p99) while the platform
// server stalls every request: queued and posted work must never hold the caller.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "channels/Venlark_Channels_Manage.h"
#include "channels/channel_sdk_factories.h"
#include "core/TaskSystem.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "entry/Venlark_ApiTable.h"
#include "net/GetHttpData.h"
#include "net/InitInfo.h"
#include "platform/Platform.h"
#include "tests/support/InertChannel.h"
#include "tests/support/TestPlatform.h"

using namespace venlark_test;

namespace {

using clock_type = std::chrono::steady_clock;
// Enough samples for a meaningful p99: the 20 slowest of 2000 lie at or above it.
constexpr int kCalls = 2000;

// Every operation answers at once, so the figures are the entries' own cost.
class BenchChannel : public InertChannel {};

void measure(const char* name, const std::function<void()>& call) {
    std::vector<double> micros;
    // Room is reserved up front so the vector does not grow between samples.
    micros.reserve(kCalls);
    for (int i = 0; i < kCalls; ++i) {
        const auto start = clock_type::now();
        call();
        // The end time is taken while the argument is computed, before push_back runs, so storing
        // a sample is not part of it.
        micros.push_back(
            std::chrono::duration<double, std::micro>(clock_type::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    // In the sorted samples p50 is index 2000 / 2 = 1000 and p99 is index 2000 * 99 / 100 = 1980.
    std::printf("%-28s p50 %9.1f us   p99 %9.1f us\n", name, micros[kCalls / 2],
                micros[kCalls * 99 / 100]);
}

}  // namespace

int main() {
    TestPlatform platform(5);
    venlark_draw_session_key();
    const std::string base = platform.https().baseUrl();
    const std::wstring wideBase(base.begin(), base.end());
    mSdkContext.mInitInfo().praseToBaseInfo(
        LR"({"status":"1","errorCode":"0","data":{"sessionId":"S","initInfo":{"bcenterUrl":")" +
        wideBase + LR"(/bill"}}})");
    platform.https().setHandler([](const RecordedRequest&) {
        ScriptedReply reply = ScriptedReply::text("{}");
        reply.stall = true;
        return reply;
    });
    venlark::platform::set_url_recorder([](const std::string&) {});
    init_task_system();
    venlark_testing::register_channel_factory(L"bench_channel",
                                              &channel_sdk_singleton<BenchChannel>);
    Venlark_Channels_Manage::Load(L"bench_channel");
    mSdkInitialized.store(true);
    mUserLoginSuccess.store(true);
    mTraceEnabled.store(false);

    const VenlarkSDKApiTable& api = mApiTable;
    const char16_t* extend =
        u"{\"roleID\":\"R\",\"rolelv\":\"1\",\"roleviplv\":\"1\",\"roleName\":\"n\","
        u"\"serverID\":\"S\",\"gameServerName\":\"g\",\"Params\":\"\"}";
    std::printf("API entries on the game's thread, %d calls each, platform server stalled\n",
                kCalls);
    measure("Pay", [&] { api.Venlark_Pay(u"P", u"6", u"CNY", u"n", u"1", u"d", u"u", extend); });
    measure("GiftExchange", [&] { api.Venlark_GiftExchange(u"G", u"https://g/u", u"e"); });
    measure("Login", [&] { api.Venlark_Login(1); });
    measure("SetGameInfo", [&] { api.Venlark_SetGameInfo(2, extend); });
    measure("SendGameInfoLog", [&] { api.Venlark_SendGameInfoLog(u"9", u"t", u"{\"a\":\"b\"}"); });
    measure("SetSpecialAttributes", [&] { api.Venlark_SetSpecialAttributes(u"k", u"v", u"{}"); });
    measure("Query_Data", [&] { api.Venlark_FreeHGlobal(api.Venlark_Query_Data(u"3", u"")); });
    measure("AllocHGlobal+FreeHGlobal",
            [&] { api.Venlark_FreeHGlobal(api.Venlark_AllocHGlobal(64)); });
    measure("Register", [&] { api.Venlark_Register(u"{\"loginName\":\"n\",\"userPwd\":\"p\"}"); });
    measure("Open_Web_Browser",
            [&] { api.Open_Web_Browser(u"https://x.test/", nullptr, nullptr); });
    measure("Channel_Spreads", [&] { api.Venlark_Channel_Spreads(u"k", u"{}"); });

    // Stalled transfers end with the server; then the task system stops.
    platform.https().stop();
    stop_task_system();
    venlark::platform::set_url_recorder(nullptr);
    return 0;
}
