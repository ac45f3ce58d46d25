// The local platform server answering the login check (request 1008) of the channel tests:
// INIT's entry address and session id in place, every check answered with a successful login
// of user "U-CHK", or a scripted reply.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "core/DataHelper.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Init_Config.h"
#include "info/Venlark_Statics.h"
#include "net/GetHttpData.h"
#include "net/InitInfo.h"
#include "tests/support/TestPlatform.h"

namespace channel_test {

inline constexpr const char* kLoginCheckSuccess =
    R"({"status":"1","errorCode":"0","errorDesc":"","data":{"userId":"U-CHK","userName":"chk",)"
    R"("kestId":"k","nickName":"n","loginType":"thirdLogin","limit":{"isLimit":"0",)"
    R"("limitDesc":""}}})";

// Waits until no login check is pending; a check left over would drop the next one.
inline bool wait_no_login_check(std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (Venlark_Statics::loginCheckPending()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

class LoginCheckServer {
  public:
    LoginCheckServer() {
        savedVersion_ = PlatformInterfaceVersion.get();
        PlatformInterfaceVersion.set(2);
        venlark_draw_session_key();
        const std::string reply =
            R"({"status":"1","errorCode":"0","data":{"sessionId":"SESSION-9","initInfo":{)"
            R"("ucenterEntryUrl":")" +
            platform_.https().baseUrl() + R"(/entry"}}})";
        EXPECT_TRUE(mSdkContext.mInitInfo().praseToBaseInfo(DataHelper::Utf8ToWide(reply)));
        platform_.https().setHandler([this](const venlark_test::RecordedRequest&) {
            std::lock_guard<std::mutex> lock(mutex_);
            return venlark_test::ScriptedReply::text(reply_);
        });
    }
    ~LoginCheckServer() { PlatformInterfaceVersion.set(savedVersion_); }

    void setReply(std::string reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        reply_ = std::move(reply);
    }
    bool waitForChecks(size_t count) {
        return platform_.https().waitForRequests(count, std::chrono::seconds(5));
    }
    // The opened body of the index-th request.
    Json body(size_t index) { return Json::parse(platform_.https().requests().at(index).json()); }
    size_t count() { return platform_.https().requests().size(); }

  private:
    venlark_test::TestPlatform platform_{5};
    int savedVersion_ = 2;
    std::mutex mutex_;
    std::string reply_ = kLoginCheckSuccess;
};

}  // namespace channel_test
