// Shared by the quick-login tests: the local platform server scripted by interface number, a
// real database in a temporary folder, the recording callback table, and page calls that
// record their answers into the same recorder as the game's callbacks.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "account/Venlark_Account_HeartBeat.h"
#include "account/Venlark_LoginAuth_QuickLogin.h"
#include "core/LocaleRes.h"
#include "core/Venlark_Init_Config.h"
#include "core/Venlark_Settings.h"
#include "info/Venlark_SQLiteOpenHelper.h"
#include "info/Venlark_StatisticsDb_Option.h"
#include "info/Venlark_Statistics_Mode.h"
#include "net/GetHttpData.h"
#include "net/InitInfo.h"
#include "net/RequestParamMaps.h"
#include "net/UserInfo.h"
#include "net/Venlark_Account_State.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPlatform.h"
#include "tests/unit/entry_test_support.h"

namespace quick_test {

using namespace entry_test;
using namespace venlark_test;
using Db = Venlark_StatisticsDb_Option;
using QuickLogin = Venlark_LoginAuth_QuickLogin;

inline std::wstring W(const std::string& text) {
    return DataHelper::Utf8ToWide(text);
}
inline std::string U(const std::wstring& text) {
    return DataHelper::WideToUtf8(text);
}

// A page call as the UI library makes it. Its answer and release reach the recorder as the
// calls "page" (code, text) and "pageRelease".
class PageCall {
  public:
    explicit PageCall(bool withReply = true) {
        request_.argc = 0;
        request_.release = &PageCall::release;
        request_.reply = withReply ? &PageCall::reply : nullptr;
        std::lock_guard<std::mutex> lock(registry_mutex());
        registry()[&request_] = this;
    }
    ~PageCall() {
        std::lock_guard<std::mutex> lock(registry_mutex());
        registry().erase(&request_);
    }
    PageCall(const PageCall&) = delete;
    PageCall& operator=(const PageCall&) = delete;

    sdk_ui_request* get() { return &request_; }
    int replies() const { return replies_.load(); }
    int releases() const { return releases_.load(); }
    bool repliedAfterRelease() const { return late_.load(); }

  private:
    static std::mutex& registry_mutex() {
        static std::mutex m;
        return m;
    }
    static std::map<const sdk_ui_request*, PageCall*>& registry() {
        static std::map<const sdk_ui_request*, PageCall*> r;
        return r;
    }
    static PageCall* find(const sdk_ui_request* request) {
        std::lock_guard<std::mutex> lock(registry_mutex());
        auto it = registry().find(request);
        return it == registry().end() ? nullptr : it->second;
    }
    static void release(sdk_ui_request* request) {
        PageCall* call = find(request);
        if (call == nullptr) return;
        call->releases_.fetch_add(1);
        Recorder::get().call({"pageRelease", 0, "", "", {}});
    }
    static void reply(sdk_ui_request* request, int code, const char16_t** text) {
        PageCall* call = find(request);
        if (call == nullptr) return;
        if (call->releases_.load() > 0) call->late_.store(true);
        call->replies_.fetch_add(1);
        std::string answer = "<null>";
        if (text != nullptr && *text != nullptr) {
            answer = DataHelper::WideToUtf8(DataHelper::Utf16ToWide(std::u16string(*text)));
        }
        Recorder::get().call({"page", code, answer, "", {}});
    }

    sdk_ui_request request_{};
    std::atomic<int> replies_{0};
    std::atomic<int> releases_{0};
    std::atomic<bool> late_{false};
};

// A context for the platform code, holding the page call when one is given.
inline std::unique_ptr<QuickLoginRequestContext> make_context(const std::wstring& platform,
                                                              PageCall* page = nullptr) {
    auto context =
        std::make_unique<QuickLoginRequestContext>(platform, empty_quick_login_callbacks());
    if (page != nullptr) context->pageRequest = Venlark_Page_Request(page->get());
    return context;
}

inline std::vector<Call> calls_of(const std::string& slot) {
    std::vector<Call> out;
    for (const auto& c : Recorder::get().calls()) {
        if (c.slot == slot) out.push_back(c);
    }
    return out;
}

// The slots in arrival order, page answers and releases included.
inline std::vector<std::string> slot_order() {
    std::vector<std::string> out;
    for (const auto& c : Recorder::get().calls()) out.push_back(c.slot);
    return out;
}

// Waits until a call of `slot` arrived.
inline bool wait_slot(const std::string& slot,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (calls_of(slot).empty()) {
        if (std::chrono::steady_clock::now() > until) return false;
        Recorder::get().waitCalls(Recorder::get().calls().size() + 1,
                                  std::chrono::milliseconds(50));
    }
    return true;
}

// The keys of the statistics rows stored so far (any state).
inline std::vector<std::string> stored_event_keys() {
    std::vector<std::string> keys;
    try {
        auto statement = Venlark_SQLiteOpenHelper::CreateStatement(
            L"SELECT INFOKEY FROM Statistics_Info_Table ORDER BY DK_ID");
        if (!statement) return keys;
        while ((*statement)->executeStep()) keys.push_back((*statement)->getColumn(0).getString());
    } catch (const std::exception&) {
        // No table yet: nothing stored.
    }
    return keys;
}

// Empties the user data, as on a machine that never ran the game.
inline void clear_user_data() {
    Db::getUserData(L"User", L"DeviceUniqueId");  // makes the table
    Venlark_SQLiteOpenHelper::ExecSql(L"DELETE FROM UserData_Table");
}

// Task system, recording table, database, platform and statistics, and a clean user record.
class QuickLoginFixture : public EntryFixture {
  protected:
    void SetUp() override {
        EntryFixture::SetUp();
        savedVersion_ = PlatformInterfaceVersion.get();
        savedSettings_.emplace();
        openDatabase();
        venlark_draw_session_key();
        const std::string base = platform_.https().baseUrl();
        PlatformInterfaceVersion.set(2);
        ASSERT_TRUE(mSdkContext.mInitInfo().praseToBaseInfo(
            W(R"({"status":"1","errorCode":"0","data":{"sessionId":"SESSION-QL-0001",)"
              R"("initInfo":{"ucenterEntryUrl":")" +
              base + R"(/entry","ucenterCoreUrl":")" + base + R"(/core"}}})")));
        PlatformInterfaceVersion.set(1);
        venlark::settings::serviceId.set(L"S01");
        venlark::settings::channelId.set(L"C02");
        venlark::settings::localeId.set(L"L03");
        venlark::settings::deviceGroupId.set(L"G04");
        clearUser();
        mLoginType.store(0);
        endHeartbeat();
        venlark_testing::set_statistics_post(
            [](const std::wstring&, const std::wstring&,
               const std::map<std::wstring, std::wstring>&) { return StatisticsReply{}; });
        Venlark_Statistics_Mode::initStatistics();
        log.clear();
    }
    void TearDown() override {
        EntryFixture::TearDown();
        platform_.https().setHandler(nullptr);
        venlark_testing::set_statistics_post(nullptr);
        venlark_testing::reset_statistics_state();
        venlark_testing::reset_locale_res();
        mLocaleName.set(L"");
        Venlark_SQLiteOpenHelper::CloseDatabase();
        PlatformInterfaceVersion.set(savedVersion_);
        savedSettings_.reset();
        clearUser();
        mLoginType.store(0);
        mUserLoginSuccess.store(false);
        endHeartbeat();
        venlark_testing::set_heartbeat_second(std::chrono::milliseconds(0));
    }

    static void endHeartbeat() {
        mSdkContext.mAccountHeartBeat().stopHeartbeat();
        mSdkContext.mAccountHeartBeat().joinHeartbeat();
    }
    // The heartbeat was asked to start during the test.
    bool heartbeatStarted() const {
        return !log.matching("[info]Venlark_Account_HeartBeat startHeartbeat...").empty();
    }

    void openDatabase() {
        ASSERT_TRUE(Venlark_SQLiteOpenHelper::OpenDatabase(
            (dbFolder_.path() / "Statistics_Info_v1.db").wstring()));
    }
    // The library starts again on the same data folder.
    void reopenDatabase() {
        Venlark_SQLiteOpenHelper::CloseDatabase();
        openDatabase();
    }
    static void clearUser() {
        mSdkContext.mUserInfo().update([](UserInfo::Fields& f) { f = UserInfo::Fields(); });
    }
    // Loads the test texts of the zh_cn language: 1000 "成功", 2001 "账号不存在".
    void useLocalisedTexts() {
        std::filesystem::copy(std::filesystem::path(VENLARK_TEST_SOURCE_DIR) / "fixtures/locale",
                              resources_.path(), std::filesystem::copy_options::recursive);
        mResourcePath = resources_.wide();
        LocaleRes::setLanguage(L"zh_cn");
    }

    // No line of the run shows any of the texts.
    void expectNoLineShows(std::initializer_list<std::string> secrets) {
        for (const auto& line : log.lines()) {
            for (const std::string& secret : secrets) {
                EXPECT_EQ(line.utf8.find(secret), std::string::npos) << line.utf8;
            }
        }
    }

    LogCapture log;
    TestPlatform platform_{5};
    TempFolder dbFolder_{"venlark-quick-db"};
    TempFolder resources_{"venlark-quick-res"};

  private:
    int32_t savedVersion_ = 2;
    std::optional<venlark::settings::Saved> savedSettings_;
};

}  // namespace quick_test
