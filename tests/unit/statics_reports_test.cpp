// The login and exit reports of Venlark_Statics, recorded at the game's callback table.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/Venlark_Config.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_Pay_Handlers.h"
#include "info/Venlark_Statics.h"
#include "net/InitInfo.h"
#include "net/OrderInfo.h"
#include "net/UserInfo.h"
#include "net/Venlark_Account_State.h"
#include "tests/support/LogCapture.h"
#include "tests/unit/entry_test_support.h"

using namespace entry_test;
using namespace std::chrono_literals;

namespace {

std::string u8(const std::wstring& text) {
    return DataHelper::WideToUtf8(text);
}

// Records the role as the game sees it at the login-success callback.
std::string g_roleAtSlot6;
void recordRoleAtSlot6(const char16_t* t1, int l1, const char16_t* t2, int l2) {
    g_roleAtSlot6 = u8(mSdkContext.mRoleInfo.get().roleId);
    onLoginSuccess(t1, l1, t2, l2);
}

class Reports : public EntryFixture {
  protected:
    void SetUp() override {
        EntryFixture::SetUp();
        savedVersion_ = PlatformInterfaceVersion.get();
        PlatformInterfaceVersion.set(2);
        ASSERT_TRUE(mSdkContext.mInitInfo().praseToBaseInfo(
            LR"({"status":"1","errorCode":"0","data":{"sessionId":"SESSION-7",)"
            LR"("security":{"identityAuth":"1","payIdentityAuth":"0"},"initInfo":{}}})"));
        mSdkContext.mUserInfo().update([](UserInfo::Fields& user) { user.userId = L"U-42"; });
        mSdkContext.mRoleInfo.update([](RoleInfo::Fields& role) {
            role.roleId = L"R1";
            role.serverId = L"S1";
            role.mGameVersion = L"1.2";
        });
        {
            std::lock_guard<std::mutex> lock(mAccountStateMutex);
            loginUUID = L"login-uuid-1";
        }
    }
    void TearDown() override {
        EntryFixture::TearDown();
        PlatformInterfaceVersion.set(savedVersion_);
        mSdkContext.mUserInfo().update([](UserInfo::Fields& user) { user = UserInfo::Fields(); });
        mSdkContext.mRoleInfo.update([](RoleInfo::Fields& role) { role = RoleInfo::Fields(); });
    }
    int savedVersion_ = 2;
    LogCapture log;
};

TEST_F(Reports, LoginSuccessRecordsClearsTheRoleThenCallsSlots6And16) {
    VenlarkSDKInitStruct table = recording_table();
    table.onLoginSuccess = &recordRoleAtSlot6;
    install_table(table);
    g_roleAtSlot6 = "unset";
    mUserLoginSuccess.store(false);

    Venlark_Statics::LoginSuccess(L"TOKEN-1", L"not read");

    auto calls = Recorder::get().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].slot, "loginSuccess");
    EXPECT_EQ(calls[0].text1, "TOKEN-1");
    EXPECT_EQ(calls[0].text2, "U-42");
    EXPECT_EQ(g_roleAtSlot6, "") << "the role is cleared before the game hears of the login";
    EXPECT_EQ(calls[1].slot, "loginResult");
    EXPECT_EQ(calls[1].code, 0);
    EXPECT_EQ(calls[1].text1,
              R"({"code":"0","desc":"success","forceIdentityAuthBindSwitch":0,)"
              R"("identityAuth":1,"success":"1","token":"SESSION-7","userinfo":"U-42"})");
    const RoleInfo::Fields role = mSdkContext.mRoleInfo.get();
    EXPECT_EQ(role.roleId, L"");
    EXPECT_EQ(role.serverId, L"");
    EXPECT_EQ(role.mGameVersion, L"1.2");
    EXPECT_FALSE(mUserLoginSuccess.load()) << "the caller sets the logged-in state";

    ASSERT_TRUE(Recorder::get().waitEvents(1));
    const Event e = Recorder::get().events()[0];
    EXPECT_EQ(e.code, "118");
    EXPECT_EQ(e.type, "sdk-act");
    EXPECT_EQ(e.params.at("eventKey"), "BaseSdkLoginSuccess");
    EXPECT_EQ(e.params.at("eventParams"),
              R"({"loginUUID":"login-uuid-1","message":"BASE登录成功"})");
}

TEST_F(Reports, LoginSuccessWithoutSlot6StillCallsSlot16) {
    VenlarkSDKInitStruct table = recording_table();
    table.onLoginSuccess = nullptr;
    install_table(table);
    Venlark_Statics::LoginSuccess(L"T", L"");
    auto calls = Recorder::get().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].slot, "loginResult");
}

TEST_F(Reports, LoginSuccessGoesOnWhenTheEventCannotBePosted) {
    stop_task_system();  // the event's post throws
    Venlark_Statics::LoginSuccess(L"T", L"");
    EXPECT_EQ(Recorder::get().calls().size(), 2u);
    EXPECT_EQ(mSdkContext.mRoleInfo.get().roleId, L"");
    const auto lines = log.matching("commit on ThreadPool is stopped.");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, kLogError);
    EXPECT_EQ(lines[0].utf8.rfind("[Log]file=", 0), 0u) << lines[0].utf8;
    EXPECT_NE(lines[0].utf8.find("Venlark_Statics_Reports.cpp,line="), std::string::npos);
    init_task_system();
}

TEST_F(Reports, LoginFailCarriesTheCodeAsText) {
    Venlark_Statics::LoginFail(-5, L"service fail", L"");
    Venlark_Statics::LoginFail(1200, L"限制", L"描述");
    auto calls = Recorder::get().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].slot, "loginFail");
    EXPECT_EQ(calls[0].code, -5);
    EXPECT_EQ(calls[0].text1, R"({"code":"-5","desc":"","message":"service fail"})");
    EXPECT_EQ(calls[1].code, 1200);
    EXPECT_EQ(calls[1].text1, R"({"code":"1200","desc":"描述","message":"限制"})");
    ASSERT_TRUE(Recorder::get().waitEvents(2));
    for (const Event& e : Recorder::get().events()) {
        EXPECT_EQ(e.params.at("eventKey"), "BaseSdkLoginFail");
        EXPECT_EQ(e.params.at("eventParams"),
                  R"({"loginUUID":"login-uuid-1","message":"BASE登录失败"})");
    }
    EXPECT_EQ(mSdkContext.mUserInfo().getUserId(), L"U-42") << "a failure changes no state";
}

TEST_F(Reports, SwitchAccountFailSendsFlagZero) {
    Venlark_Statics::SwitchAccountFail();
    auto calls = Recorder::get().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].slot, "switchAccount");
    EXPECT_EQ(calls[0].code, 0);
    EXPECT_EQ(calls[0].text1, "");
    EXPECT_EQ(calls[0].text2, "");
}

TEST_F(Reports, ExitNoticeComesLaterOnBackgroundUpdateWithANumericCode) {
    const auto caller = std::this_thread::get_id();
    const auto started = std::chrono::system_clock::now();
    Venlark_Statics::exitGame(1200, L"原因", L"消息");
    EXPECT_TRUE(Recorder::get().calls().empty()) << "never on the caller's thread";
    ASSERT_TRUE(Recorder::get().waitCalls(1));
    const auto elapsed = std::chrono::system_clock::now() - started;
    const std::thread::id background = background_thread_id();
    auto calls = Recorder::get().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].slot, "exitNotice");
    EXPECT_EQ(calls[0].code, 1200);
    EXPECT_EQ(calls[0].text1, R"({"code":1200,"message":"消息","reason":"原因"})");
    EXPECT_EQ(calls[0].thread, background);
    EXPECT_NE(calls[0].thread, caller);
    EXPECT_GE(elapsed, 10ms);
}

TEST_F(Reports, ExitNoticeWithoutATableDoesNothing) {
    mGameCallbacks.store(nullptr);
    Venlark_Statics::exitGame(1, L"r", L"m");
    // A marker due after the notice runs after it.
    const int64_t due = current_time_millis() + 20;
    run_marker([due](std::unique_ptr<Runnable> task) {
        task->dueTime = due;
        post_delayed(std::move(task));
    });
    install_table(recording_table());
    EXPECT_TRUE(Recorder::get().calls().empty());
}

void fakePayHandler(int, std::wstring, std::wstring) {}

// Stores a created order with the given ids in the context's OrderInfo.
void storeOrder(const std::wstring& orderId, const std::wstring& propId) {
    Json options = {{"orderId", DataHelper::WideToUtf8(orderId)},
                    {"shortOrderId", "s"},
                    {"chargeType", "c"},
                    {"combinePrice", "1"},
                    {"currencyPrice", "1"},
                    {"data", Json::object()}};
    mSdkContext.mOrderInfo().storeCharge(OrderInfo::praseToChargeInfo(propId, L"CNY", options),
                                         OrderInfo::PayRequestCopies{});
    mSdkContext.mOrderInfo().setPropId(propId);
}

TEST_F(Reports, PaymentFailCallsBackOnlyOnceAPayHandlerIsSet) {
    {
        std::lock_guard<std::mutex> lock(mAccountStateMutex);
        payUUID = L"pay-uuid-1";
    }
    storeOrder(L"O-1", L"");
    mPayFailCallback.store(nullptr);
    Venlark_Statics::PaymentFail();
    ASSERT_TRUE(Recorder::get().waitEvents(1));
    EXPECT_TRUE(Recorder::get().calls().empty());
    const Event e = Recorder::get().events()[0];
    EXPECT_EQ(e.params.at("eventKey"), "BaseSdkPayFail");
    EXPECT_EQ(e.params.at("eventParams"),
              R"({"loginUUID":"login-uuid-1","message":"支付失败","payUUID":"pay-uuid-1"})");
    EXPECT_FALSE(log.matching("[info]Venlark_Statics >> PaymentFail, code == -4").empty());

    mPayFailCallback.store(&fakePayHandler);
    Venlark_Statics::PaymentFail();  // during a pay: propId emptied, the last order's id
    storeOrder(L"O-2", L"P-2");
    Venlark_Statics::PaymentFail();  // a created order's propId still set: two empty texts
    mPayFailCallback.store(nullptr);
    auto calls = Recorder::get().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].slot, "pay");
    EXPECT_EQ(calls[0].code, -4);
    EXPECT_EQ(calls[0].text1, "O-1");
    EXPECT_EQ(calls[0].text2, "");
    EXPECT_EQ(calls[1].code, -4);
    EXPECT_EQ(calls[1].text1, "");
    EXPECT_EQ(calls[1].text2, "");
}

TEST_F(Reports, LogoutClearsExactlyTheLoginFieldsAndTheRole) {
    mSdkContext.mUserInfo().update([](UserInfo::Fields& user) {
        user.userId = L"U";
        user.tokenId = L"T";
        user.accountPlatformId = L"AP";
        user.userName = L"N";
        user.nickName = L"NN";
        user.email = L"E";
        user.phone = L"P";
        user.loginType = L"LT";
        user.binddingInfo = Json::array({Json::object()});
        user.kestId = L"K";
        user.emailAccount = L"EA";
        user.deviceUniqueId = L"D";
        user.userPlatformId = L"QP";
        user.loginToken = L"LTK";
        user.currentUserType = L"CU";
        user.realnameLimit = Json{{"is_limit", "0"}};
    });
    mUserLoginSuccess.store(true);
    Venlark_Statics::Logout();
    const UserInfo::Fields user = mSdkContext.mUserInfo().get();
    for (const std::wstring* cleared :
         {&user.userId, &user.tokenId, &user.accountPlatformId, &user.userName, &user.nickName,
          &user.email, &user.phone, &user.loginType}) {
        EXPECT_EQ(*cleared, L"");
    }
    EXPECT_EQ(user.binddingInfo, Json(""));
    EXPECT_EQ(user.kestId, L"K");
    EXPECT_EQ(user.emailAccount, L"EA");
    EXPECT_EQ(user.deviceUniqueId, L"D");
    EXPECT_EQ(user.userPlatformId, L"QP");
    EXPECT_EQ(user.loginToken, L"LTK");
    EXPECT_EQ(user.currentUserType, L"CU");
    EXPECT_EQ(user.realnameLimit, (Json{{"is_limit", "0"}}));
    EXPECT_EQ(mSdkContext.mRoleInfo.get().roleId, L"");
    EXPECT_EQ(mSdkContext.mRoleInfo.get().mGameVersion, L"1.2");
    EXPECT_TRUE(mUserLoginSuccess.load());
    mUserLoginSuccess.store(false);

    auto calls = Recorder::get().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].slot, "logout");
    // The block then names no user, but the previous user's kestId.
    auto block = Venlark_Statics::getClientInfoHeaders();
    EXPECT_EQ(block[L"vUser"], L"0");
    EXPECT_EQ(block[L"kestId"], Venlark_Statics::toBase64(L"K"));
    EXPECT_TRUE(Recorder::get().events().empty());
}

}  // namespace
