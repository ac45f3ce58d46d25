// The role report of SetGameInfo, from the queued task to request 1005 at the local platform
// server.
#include <gtest/gtest.h>

#include <string>

#include "core/Venlark_Log.h"
#include "entry/Venlark_Entry_Account.h"
#include "net/GetHttpData.h"
#include "net/InitInfo.h"
#include "net/UserInfo.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlatform.h"
#include "tests/unit/entry_test_support.h"

using namespace entry_test;
using namespace venlark_test;
using namespace std::chrono_literals;

namespace {

std::string u8(const std::wstring& text) {
    return DataHelper::WideToUtf8(text);
}

class SetGameInfo : public EntryFixture {
  protected:
    void SetUp() override {
        EntryFixture::SetUp();
        savedVersion_ = PlatformInterfaceVersion.get();
        PlatformInterfaceVersion.set(2);
        venlark_draw_session_key();
        const std::string base = platform_.https().baseUrl();
        const std::string reply = R"({"status":"1","errorCode":"0","data":{"sessionId":"S",)"
                                  R"("initInfo":{"ucenterCoreUrl":")" +
                                  base + R"(/core"}}})";
        ASSERT_TRUE(mSdkContext.mInitInfo().praseToBaseInfo(DataHelper::Utf8ToWide(reply)));
        platform_.https().setHandler(
            [](const RecordedRequest&) { return ScriptedReply::text(R"({"status":"1"})"); });
        mSdkContext.mRoleInfo.clear();
        mSdkContext.mUserInfo().update([](UserInfo::Fields& user) { user.userId = L"U-7"; });
        mSdkInitialized.store(true);
    }
    void TearDown() override {
        EntryFixture::TearDown();
        mSdkContext.mUserInfo().update([](UserInfo::Fields& user) { user.userId.clear(); });
        PlatformInterfaceVersion.set(savedVersion_);
        mSdkContext.mRoleInfo.clear();
    }

    // Queues SetGameInfo and waits until its task has run on background_update.
    void setGameInfo(int type, const std::wstring& json) {
        Venlark_Entry::Venlark_SetGameInfo(type, json);
        // The marker goes into the same list behind the call, so the role is stored or refused
        // when this returns. The request and the event may still be under way, and tests wait for
        // those separately.
        drain_held_back();
    }

    TestPlatform platform_{2};
    int savedVersion_ = 2;
    LogCapture log;
};

// The number in "extra" is a member the role does not use. It must not make the call fail,
// although a number in one of the required members does.
const wchar_t kRole[] =
    LR"({"roleID":"R1","rolelv":"12","roleviplv":"3","roleName":"勇者","serverID":"S9",)"
    LR"("gameServerName":"九区","extra":5})";

TEST_F(SetGameInfo, RoleEventsByTypeAndTheRoleReport) {
    // Type 1 records event 6 and type 2 records event 7. Type 3 records no event but still stores
    // the role and sends the report.
    const struct {
        int type;
        const char* code;
        const char* eventType;
    } cases[] = {{1, "6", "role-register"}, {2, "7", "role-login"}, {3, nullptr, nullptr}};
    size_t requests = 0;
    for (const auto& c : cases) {
        Recorder::get().clear();
        // Without this the fields left by the previous pass would satisfy the checks even if this
        // call stored nothing.
        mSdkContext.mRoleInfo.clear();
        setGameInfo(c.type, kRole);
        const RoleInfo::Fields role = mSdkContext.mRoleInfo.get();
        EXPECT_EQ(u8(role.gameServerName), "九区");
        EXPECT_EQ(u8(role.serverId), "S9");
        EXPECT_EQ(u8(role.roleName), "勇者");
        EXPECT_EQ(u8(role.roleId), "R1");
        EXPECT_EQ(u8(role.rolelv), "12");
        EXPECT_EQ(u8(role.roleviplv), "3");

        // The server keeps its requests across the passes, so the count to wait for grows from 1
        // to 3 and back() is the request of this pass.
        ASSERT_TRUE(platform_.https().waitForRequests(++requests, 5s)) << c.type;
        const RecordedRequest request = platform_.https().requests().back();
        EXPECT_EQ(request.path, "/core");
        EXPECT_EQ(request.bodyMember("service"), "kest.platform.ucenter.userRoleInfo");
        EXPECT_EQ(request.bodyMember("userId"), "U-7");
        EXPECT_EQ(request.bodyMember("roleId"), "R1");
        EXPECT_EQ(request.bodyMember("roleName"), "勇者");
        EXPECT_EQ(request.bodyMember("serverId"), "S9");

        // No event is expected here, and the check comes after the role was stored and the report
        // arrived.
        if (c.code == nullptr) {
            EXPECT_TRUE(Recorder::get().events().empty());
            continue;
        }
        ASSERT_TRUE(Recorder::get().waitEvents(1));
        const Event e = Recorder::get().events()[0];
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.type, c.eventType);
        EXPECT_EQ(e.params,
                  (std::map<std::string, std::string>{{"roleLevel", "12"}, {"roleVipLevel", "3"}}));
    }
}

TEST_F(SetGameInfo, IncompleteOrMistypedRolesChangeNothingAndSendNothing) {
    // A good call stores R1 first, so each refused call below can be seen to leave it in place.
    setGameInfo(1, kRole);
    ASSERT_TRUE(platform_.https().waitForRequests(1, 5s));
    // The event has to arrive before the recorder is cleared. If it came later, it would look like
    // the event of a refused call.
    ASSERT_TRUE(Recorder::get().waitEvents(1));
    Recorder::get().clear();
    log.clear();

    // Absent members and wrong JSON fail in different ways. The first case has the role members
    // but no gameServerName, the second has no rolelv, and the array, which has neither group,
    // gets the role message. A numeric rolelv, broken text and empty text end in the exception
    // message instead.
    const struct {
        const wchar_t* json;
        const char* line;
    } cases[] = {
        {LR"({"roleID":"R2","rolelv":"1","roleviplv":"0","roleName":"n","serverID":"S"})",
         "[info]jsonExtendParams must contains:serverID,gameServerName"},
        {LR"({"roleID":"R2","roleviplv":"0","roleName":"n","serverID":"S","gameServerName":"g"})",
         "[info]jsonExtendParams must contains:roleID,rolelv,roleviplv,roleName"},
        {LR"(["roleID"])", "[info]jsonExtendParams must contains:roleID,rolelv,roleviplv,roleName"},
        {LR"({"roleID":"R2","rolelv":7,"roleviplv":"0","roleName":"n","serverID":"S",)"
         LR"("gameServerName":"g"})",
         "[info]Venlark_Entry_Account::Venlark_SetGameInfo exception e = "},
        {L"not json", "[info]Venlark_Entry_Account::Venlark_SetGameInfo exception e = "},
        {L"", "[info]Venlark_Entry_Account::Venlark_SetGameInfo exception e = "},
    };
    for (const auto& c : cases) {
        // The log is emptied for each case because several cases share a message and exactly one
        // match is expected.
        log.clear();
        setGameInfo(1, c.json);
        const auto lines = log.matching(c.line);
        ASSERT_EQ(lines.size(), 1u) << u8(c.json);
        EXPECT_EQ(lines[0].level, kLogError);
        EXPECT_EQ(u8(mSdkContext.mRoleInfo.get().roleId), "R1") << u8(c.json);
    }
    // A marker request proves the queue is empty; none of the refused calls sent a report.
    Venlark_Entry_Account::SendGameInfo();
    ASSERT_TRUE(platform_.https().waitForRequests(2, 5s));
    // One report from the good call and one from the marker make two. A third within 300 ms would
    // come from a refused call.
    EXPECT_FALSE(platform_.https().waitForRequests(3, 300ms));
    EXPECT_TRUE(Recorder::get().events().empty());
}

}  // namespace
