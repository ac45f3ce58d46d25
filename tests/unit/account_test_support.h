// Shared by the account-flow tests: the local platform server answering the account services
// by name, InitInfo pointed at it, a real statistics database in a temporary folder that keeps
// the account events, and a callback table that records every report slot with its thread.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/Venlark_Init_Config.h"
#include "core/Venlark_Log.h"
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

namespace account_test {

using entry_test::Call;
using entry_test::Recorder;

// The text comes as a pointer plus a length and is converted with both. The second text stays
// empty because these slots carry one, and the empty thread field is left for the recorder to
// fill.
inline void onRegisterResult(int code, const char16_t* json, int length) {
    Recorder::get().call({"register", code, entry_test::utf8(json, length), "", {}});
}
inline void onIdentityAuthResult(int code, const char16_t* json, int length) {
    Recorder::get().call({"identity", code, entry_test::utf8(json, length), "", {}});
}
inline void onProtocolResult(int code, const char16_t* json, int length) {
    Recorder::get().call({"protocol", code, entry_test::utf8(json, length), "", {}});
}
inline void onShowGameUI(int code, const char16_t* json, int length) {
    Recorder::get().call({"showUI", code, entry_test::utf8(json, length), "", {}});
}

// Starts from the shared recording table, so the slots not named here keep their recorders and
// calls_of() finds account reports and general ones in a single list.
inline VenlarkSDKInitStruct account_table() {
    VenlarkSDKInitStruct table = entry_test::recording_table();
    table.onRegisterResult = &onRegisterResult;
    table.onIdentityAuthResult = &onIdentityAuthResult;
    table.onProtocolResult = &onProtocolResult;
    table.onShowGameUI = &onShowGameUI;
    return table;
}

// One request as the server opened it.
struct Seen {
    std::string service;  // "login", "heartbeat", ... without the common prefix; "" when none
    Json body;
    std::string path;
};

// Answers by service name ("kest.platform.ucenter.<name>"); requests of other kinds get "".
using Script = std::function<venlark_test::ScriptedReply(const Seen& request)>;

inline std::string service_of(const Json& body) {
    if (!body.is_object()) return "";
    const Json& service = body.value("service", Json());
    if (!service.is_string()) return "";
    const std::string prefix = "kest.platform.ucenter.";
    std::string name = service.get<std::string>();
    // rfind with position 0 can match only at the start: "kest.platform.ucenter.login" gives
    // "login", while a name with another prefix comes back whole.
    return name.rfind(prefix, 0) == 0 ? name.substr(prefix.size()) : name;
}

// The whole user part of a login reply; `data` members are added to it.
inline std::string login_reply(const std::string& loginType, const std::string& limit,
                               const std::string& extra = "", const std::string& status = "\"1\"",
                               const std::string& errorCode = "\"0\"") {
    // Only loginType is put between quotes here. limit, extra, status and errorCode are pasted in
    // as raw JSON, so the caller picks the type: "\"1\"" makes the text "1" and "1" makes the
    // number.
    std::string data = R"({"userId":"U-77","userName":"player","kestId":"K-1","nickName":"nick",)"
                       R"("loginType":")" +
                       loginType + R"(")";
    // An empty limit leaves the member out altogether, which is a different reply from kNoLimit,
    // where it is present with isLimit "0".
    if (!limit.empty()) data += R"(,"limit":)" + limit;
    if (!extra.empty()) data += "," + extra;
    data += "}";
    return R"({"status":)" + status + R"(,"errorCode":)" + errorCode +
           R"(,"errorDesc":"desc text","data":)" + data + "}";
}

inline const std::string kNoLimit = R"({"isLimit":"0","limitDesc":""})";

// Holds one test's server, database and script. Requests may arrive on other threads than the
// test's, so script_ and seen_ are touched only under mutex_, and the account globals are reset
// both before and after a test.
class AccountFixture : public entry_test::EntryFixture {
  protected:
    void SetUp() override {
        EntryFixture::SetUp();
        entry_test::install_table(account_table());
        mTraceEnabled.store(true);
        mUserLoginSuccess.store(false);
        realnameLimitVerified.store(false);
        setRealnameLimitAge(L"0");
        mSdkContext.mUserInfo().update([](UserInfo::Fields& f) { f = UserInfo::Fields(); });
        venlark_draw_session_key();
        setInterval("0");

        // The module state is reset and an open database closed before the new file is opened, so
        // initStatistics() starts on this test's own database.
        venlark_testing::reset_statistics_state();
        Venlark_SQLiteOpenHelper::CloseDatabase();
        ASSERT_TRUE(Venlark_SQLiteOpenHelper::OpenDatabase(
            DataHelper::AnsiToWide((db_.path() / "Statistics_Info_v1.db").string())));
        Venlark_Statistics_Mode::initStatistics();
        // Account events are kept as rows, not uploaded.
        ASSERT_TRUE(Venlark_Statistics_Mode::saveServerLogInfo(
            LR"({"pagesize":20,"period":300,"type":1,"url":"","version":"1.0","validLogs":null,)"
            LR"("logConfigs":[{"logId":"2","logKey":"k","periodicity":"1"},)"
            LR"({"logId":"3","logKey":"k","periodicity":"1"}]})"));

        platform_.https().setHandler([this](const venlark_test::RecordedRequest& request) {
            Seen seen;
            VenlarkJson::try_parse(request.json(), seen.body);
            seen.service = service_of(seen.body);
            seen.path = request.path;
            Script script;
            {
                // The lock covers only the bookkeeping. The script runs on a copy after the
                // release, so it may call seen() or script() without deadlock, and a replacement
                // during a request doesn't destroy the function being run.
                std::lock_guard<std::mutex> lock(mutex_);
                seen_.push_back(seen);
                script = script_;
            }
            if (!script) return venlark_test::ScriptedReply::text("");
            return script(seen);
        });
    }
    void TearDown() override {
        // The base goes first because it stops the pool; tasks still running could otherwise read
        // the globals while they are reset below.
        EntryFixture::TearDown();
        // The handler captures this and locks mutex_, which is declared after platform_ and so
        // destroyed before it; the handler has to be gone before the members are.
        platform_.https().setHandler(nullptr);
        // SetUp above doesn't set these two, so a test that changes them depends on this reset.
        PlatformInterfaceVersion.set(2);
        mEnableProtocolPrompt.set(0);
        mUserLoginSuccess.store(false);
        mSdkContext.mUserInfo().update([](UserInfo::Fields& f) { f = UserInfo::Fields(); });
        requestParamMap.clear();
        thirdLoginParamMap.clear();
        // Closed while db_ still exists, so the file isn't open when the folder member is
        // destroyed.
        Venlark_SQLiteOpenHelper::CloseDatabase();
        venlark_testing::reset_statistics_state();
    }

    // InitInfo of a version 2 INIT reply with every user-center address on the local server.
    void setInterval(const std::string& interval) {
        const std::string base = platform_.https().baseUrl();
        // The interval lands between quotes, so it arrives as text. Each call parses the whole
        // reply again, session and addresses included. A failed ASSERT returns from this helper
        // only; the caller goes on.
        ASSERT_TRUE(mSdkContext.mInitInfo().praseToBaseInfo(DataHelper::Utf8ToWide(
            R"({"status":"1","errorCode":"0","data":{"sessionId":"SESSION-A",)"
            R"("security":{"identityAuth":"1","payIdentityAuth":"0"},"initInfo":{)"
            R"("ucenterEntryUrl":")" +
            base + R"(/entry","ucenterCoreUrl":")" + base + R"(/core","ucenterHeartbeatUrl":")" +
            base + R"(/beat","heartBeatInterval":")" + interval + R"("}}})")));
    }

    void script(Script s) {
        // A request that already copied the previous script finishes with it; only later ones get
        // the new one.
        std::lock_guard<std::mutex> lock(mutex_);
        script_ = std::move(s);
    }
    // Answers `service` with `body`; everything else gets no reply.
    void answer(const std::string& service, std::string body) {
        // This replaces the whole script, so a second answer() call drops the first service. The
        // values are captured by copy because the lambda outlives this call.
        script([service, body](const Seen& seen) {
            return venlark_test::ScriptedReply::text(seen.service == service ? body : "");
        });
    }
    std::vector<Seen> seen(const std::string& service) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Seen> out;
        for (const Seen& s : seen_) {
            if (s.service == service) out.push_back(s);
        }
        return out;
    }

    static std::vector<Call> calls_of(const std::string& slot) {
        std::vector<Call> out;
        for (const Call& c : Recorder::get().calls()) {
            if (c.slot == slot) out.push_back(c);
        }
        return out;
    }
    static std::vector<std::string> slots() {
        std::vector<std::string> out;
        for (const Call& c : Recorder::get().calls()) out.push_back(c.slot);
        return out;
    }
    // Waits until `count` calls of `slot` arrived.
    static bool wait_slot(const std::string& slot, size_t count = 1,
                          std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (calls_of(slot).size() < count) {
            if (std::chrono::steady_clock::now() > until) return false;
            // Waits for one more call of whatever slot and then counts again. The 20 ms limit
            // covers a call that arrived between the count and the wait, which would otherwise
            // leave this asleep until the next one.
            Recorder::get().waitCalls(Recorder::get().calls().size() + 1,
                                      std::chrono::milliseconds(20));
        }
        return true;
    }
    // Lets every posted task finish: the pool is stopped and started again.
    void settle() {
        stop_task_system();
        init_task_system();
    }
    static void clear_account_events() {
        auto db = Venlark_SQLiteOpenHelper::database();
        if (db && db->tableExists("Statistics_Info_Table")) {
            db->exec("DELETE FROM Statistics_Info_Table");
        }
    }
    // The account events kept in the database, in order.
    static std::vector<std::string> account_events() {
        std::vector<std::string> out;
        auto db = Venlark_SQLiteOpenHelper::database();
        // No database or no table counts as no events, so a test can check for emptiness before
        // anything was stored.
        if (!db || !db->tableExists("Statistics_Info_Table")) return out;
        auto statement = Venlark_SQLiteOpenHelper::CreateStatement(
            L"SELECT INFOKEY FROM Statistics_Info_Table ORDER BY DK_ID");
        if (!statement) return out;
        while ((*statement)->executeStep()) out.push_back((*statement)->getColumn(0).getString());
        return out;
    }

    LogCapture log;
    venlark_test::TestPlatform platform_{5};

  private:
    venlark_test::TempFolder db_{"venlark-account-db"};
    std::mutex mutex_;
    Script script_;
    std::vector<Seen> seen_;
};

}  // namespace account_test
