// Shared by the account-page tests: the stand-in UI library with the user-center page, and the
// local platform server answering by interface number from reply sequences.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "account/QuickLoginPageResult.h"
#include "core/Venlark_Log.h"
#include "net/UserInfo.h"
#include "platform/Platform.h"
#include "tests/support/UiStandIn.h"
#include "tests/unit/quick_login_test_support.h"
#include "view/Venlark_Account_Bind_List.h"
#include "view/Venlark_User_Center.h"
#include "view/browser_sdk_ui_callback.h"

namespace pages_test {

using namespace quick_test;
using venlark_ui_standin::RequestRecord;
using venlark_ui_standin::Step;

inline std::string triple(const std::string& status, const std::string& reset,
                          const std::string& desc, const std::string& extra = "") {
    return R"({"status":")" + status + R"(","reset":")" + reset + R"(","desc":")" + desc + "\"" +
           extra + "}";
}
inline std::string ok_reply(const std::string& extra = "") {
    return triple("0", "1000", "done", extra);
}
// The page answer ProcessCallBack gives without localised texts.
inline std::string answer(const std::string& status, const std::string& reset,
                          const std::string& desc) {
    return VenlarkJson::dump(
        Json{{"desc", "[" + reset + "]" + desc}, {"reset", reset}, {"status", status}});
}
inline const std::string kFreshList =
    R"({"data":{"binddingInfo":{"email":{"bindstate":"0","email":""},"fb":{"bindstate":"0"},)"
    R"("google":{"bindstate":"0"},"twitter":{"bindstate":"0"},"vk":{"bindstate":"0"}}},)"
    R"("desc":"ok","reset":"1000","status":"0"})";

// Replies by interface id: each request of that id takes the next reply of its sequence, the
// last one repeating; ids without a sequence get 404 (an empty reply). Connection threads.
class ReplyScript {
  public:
    void set(const std::string& interfaceId, std::vector<ScriptedReply> replies) {
        std::lock_guard<std::mutex> lock(mutex_);
        sequences_[interfaceId] = std::move(replies);
        served_[interfaceId] = 0;
    }
    void set(const std::string& interfaceId, const std::string& body) {
        set(interfaceId, std::vector<ScriptedReply>{ScriptedReply::text(body)});
    }
    // n pending replies, then `last`.
    void pendingThen(const std::string& interfaceId, int n, ScriptedReply last) {
        std::vector<ScriptedReply> replies(n, ScriptedReply::text(triple("1", "1023", "wait")));
        replies.push_back(std::move(last));
        set(interfaceId, std::move(replies));
    }
    ScriptedReply operator()(const RecordedRequest& request) {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string id = request.bodyMember("interfaceId");
        auto it = sequences_.find(id);
        if (it == sequences_.end() || it->second.empty()) return ScriptedReply::text("", 404);
        size_t& served = served_[id];
        const size_t index = std::min(served, it->second.size() - 1);
        ++served;
        return it->second[index];
    }

  private:
    std::mutex mutex_;
    std::map<std::string, std::vector<ScriptedReply>> sequences_;
    std::map<std::string, size_t> served_;
};

inline std::u16string u16(const std::string& text) {
    return DataHelper::WideToUtf16(DataHelper::Utf8ToWide(text));
}
inline std::string from16(const std::u16string& text) {
    return DataHelper::WideToUtf8(DataHelper::Utf16ToWide(text));
}
// A page call of the account page.
inline Step page_call(const std::string& action, const std::string& platform,
                      const std::string& data, bool withReply = true) {
    return UiStandIn::call({u16(action), u16(platform), u16(data), u""}, withReply);
}

class PagesFixture : public QuickLoginFixture {
  protected:
    void SetUp() override {
        QuickLoginFixture::SetUp();
        venlark_testing::reset_locale_res();
        platform_.https().setHandler([this](const RecordedRequest& r) { return script(r); });
        venlark::platform::set_url_recorder([this](const std::string& url) {
            std::lock_guard<std::mutex> lock(openedMutex_);
            opened_.push_back({url, std::chrono::steady_clock::now()});
        });
        // Polls run fast unless a test asks for the real pause.
        venlark_testing::set_web_auth_poll_pause(std::chrono::milliseconds(2));
        ui.setFreeOnRelease(true);
    }
    void TearDown() override {
        // Calls still held by requests are released before the stand-in forgets them.
        EXPECT_TRUE(ui.waitSettled(20000));
        EXPECT_EQ(ui.faultCount(), 0);
        ui.reset();
        venlark::platform::set_url_recorder(nullptr);
        venlark_testing::set_web_auth_poll_pause(std::chrono::milliseconds(0));
        QuickLoginFixture::TearDown();
    }

    // Opens the user-center page running `steps` and waits until every call was released.
    // The records of that window's calls, in call order.
    std::vector<RequestRecord> runPage(const std::vector<Step>& steps, int timeoutMs = 10000) {
        const int window = ui.openCount();
        ui.setNextScript(steps);
        open_user_center_page();
        EXPECT_TRUE(ui.waitOpens(window + 1));
        lastWindow = window;
        EXPECT_TRUE(ui.waitSettled(timeoutMs));
        std::vector<RequestRecord> out;
        for (int id = 0; id < ui.requestCount(); ++id) {
            RequestRecord r = ui.request(id);
            if (r.window == window) out.push_back(r);
        }
        return out;
    }
    RequestRecord runOne(const Step& step, int timeoutMs = 10000) {
        auto records = runPage({step}, timeoutMs);
        EXPECT_EQ(records.size(), 1u);
        return records.empty() ? RequestRecord{} : records[0];
    }
    // Requests of one interface id the server received.
    std::vector<RecordedRequest> received(const std::string& interfaceId) {
        std::vector<RecordedRequest> out;
        for (auto& r : platform_.https().requests()) {
            if (r.bodyMember("interfaceId") == interfaceId) out.push_back(r);
        }
        return out;
    }
    // Waits until the server received `count` requests of that id.
    bool waitReceived(const std::string& interfaceId, size_t count,
                      std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            if (received(interfaceId).size() >= count) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            platform_.https().waitForRequests(platform_.https().requestCount() + 1,
                                              std::chrono::milliseconds(50));
        }
    }
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> opened() {
        std::lock_guard<std::mutex> lock(openedMutex_);
        return opened_;
    }
    static void setBindings(const std::string& json, const std::wstring& email = L"") {
        std::lock_guard<std::mutex> lock(mAccountStateMutex);
        mSdkContext.mUserInfo().update([&](UserInfo::Fields& f) {
            f.binddingInfo = Json::parse(json);
            f.emailAccount = email;
        });
    }
    static void setLoggedInUser() {
        mSdkContext.mUserInfo().update([](UserInfo::Fields& f) {
            f.userId = L"U-1";
            f.tokenId = L"TOKEN-USER-SECRET-1";
            f.userPlatformId = L"0003";
        });
    }
    static bool base_ending(const RequestRecord& r) {
        return r.replies == 1 && r.lastReplyCode == 0 && !r.lastReplyHadText && r.releases == 1;
    }

    UiStandIn ui;
    ReplyScript script;
    int lastWindow = -1;

  private:
    std::mutex openedMutex_;
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> opened_;
};

}  // namespace pages_test
