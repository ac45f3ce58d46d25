// Replies that land while the game quits: the channel takes its time to release, a login reply
// comes in meanwhile and is handled on its pool worker, and the game hears nothing of it.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "account/Venlark_LoginAuth.h"
#include "entry/Venlark_Lifecycle.h"
#include "info/Venlark_Statics.h"
#include "tests/unit/quick_login_test_support.h"

using namespace quick_test;
using namespace std::chrono_literals;

namespace {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 5s) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A channel whose release lasts until the login that was out has been handled.
class SlowReleaseChannel : public InertChannel {
  public:
    int Channel_Release() override {
        releasing.store(true);
        handledDuringRelease.store(eventually([] { return mUserLoginSuccess.load(); }));
        return 0;
    }
    std::atomic<bool> releasing{false};
    std::atomic<bool> handledDuringRelease{false};
};

const char* const kQuickLoginReply =
    R"({"status":"0","reset":"1000","desc":"ok","uid":"U-5","tokenId":"TOKEN-Q-5",)"
    R"("loginType":"10","bindingMode":"0","userPlatformId":"0001",)"
    R"("userInfo":{"id":"U-5","userName":"p5","email":""}})";
const char* const kAccountLoginReply =
    R"({"status":"1","errorCode":"0","errorDesc":"","data":{"userId":"U-6","userName":"p6",)"
    R"("kestId":"K-6","nickName":"n6","loginType":"userNameLogin",)"
    R"("limit":{"isLimit":"0","limitDesc":""}}})";

class QuitWithAReplyOut : public QuickLoginFixture {
  protected:
    void SetUp() override {
        QuickLoginFixture::SetUp();
        venlark_testing::register_channel_factory(L"slow_release_channel",
                                                  &channel_sdk_singleton<SlowReleaseChannel>);
        Db::setUserData(L"User", L"DeviceUniqueId", L"DEVICE-KEPT-0020");
    }
    void TearDown() override {
        QuickLoginFixture::TearDown();
        mTaskSystemStarted.store(false);
    }
    // What a start-up leaves: the task system, the game's table, the channel.
    SlowReleaseChannel& startUp() {
        init_task_system();
        mTaskSystemStarted.store(true);
        install_table(recording_table());
        Venlark_Channels_Manage::Load(L"slow_release_channel");
        auto* channel = dynamic_cast<SlowReleaseChannel*>(p_channel_sdk_interface.load());
        channel->releasing.store(false);
        channel->handledDuringRelease.store(false);
        return *channel;
    }
};

}  // namespace

TEST_F(QuitWithAReplyOut, ALoginReplyHandledWhileTheChannelIsReleasedReachesNoSlot) {
    struct Case {
        const char* name;
        std::function<void()> start;
    };
    const std::vector<Case> cases = {
        {"quick login (1029)",
         [] {
             ASSERT_TRUE(
                 QuickLogin::postTask(&QuickLogin::QuickLoginByDevice, make_context(L"0001")));
         }},
        {"account login (1014)", [] { Venlark_LoginAuth::VenlarkLogin(L"player", L"pwd-6"); }},
        {"channel login check (1008)", [] { Venlark_Statics::loginCheck(L"0202"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlowReleaseChannel& channel = startUp();
        mUserLoginSuccess.store(false);
        Recorder::get().clear();
        platform_.https().clearRequests();
        // The platform answers once the quit is releasing the channel.
        platform_.https().setHandler([&channel](const RecordedRequest& request) {
            EXPECT_TRUE(eventually([&] { return channel.releasing.load(); }));
            return ScriptedReply::text(request.bodyMember("interfaceId") == "0003"
                                           ? kQuickLoginReply
                                           : kAccountLoginReply);
        });
        c.start();
        ASSERT_TRUE(platform_.https().waitForRequests(1, 5s));
        Venlark_OnApplicationQuit();
        EXPECT_TRUE(channel.handledDuringRelease.load()) << "the reply was handled in the quit";
        for (const Call& call : Recorder::get().calls()) {
            ADD_FAILURE() << "slot " << call.slot << " after quit began: " << call.text1;
        }
        platform_.https().setHandler(nullptr);
    }
}
