// The InitInfo model filled from both layouts of the INIT reply.
#include <gtest/gtest.h>

#include "core/Venlark_Init_Config.h"
#include "net/InitInfo.h"
#include "net/Venlark_Net_Settings.h"
#include "tests/support/LogCapture.h"

namespace {

class InitInfoTest : public testing::Test {
  protected:
    void useVersion(int version) { PlatformInterfaceVersion.set(version); }
    void TearDown() override { PlatformInterfaceVersion.set(saved_); }

    InitInfo info_;
    int saved_ = PlatformInterfaceVersion.get();
};

// Version 2 puts everything under "data" and accepts with status "1". Numbers and switches are
// sent as text, and advertismentSwitch has a blank and a letter around its digit to show how such
// text is read.
const wchar_t* kV2Accepted =
    LR"({"status":"1","errorCode":"0","data":{"sessionId":"S-1","initInfo":{
      "ucenterEntryUrl":"https://entry","ucenterCoreUrl":"https://core",
      "ucenterHeartbeatUrl":"https://hb","bcenterUrl":"https://bill","statisUrl":"https://stat",
      "heartBeatInterval":"5","sdkLogSwitch":"1","protocolSwitch":"1","advertismentSwitch":" 3x",
      "pushServerUrl":"https://push","identityAuthUrl":"https://id","sandBoxSwitch":"0"},
      "limit":{"isLimit":"0"},"security":{"identityAuth":"1","payIdentityAuth":"2"}}})";

// Version 1 spreads the values over one object per topic and accepts with status "0" and reset
// "1000", so the same status means the opposite in the two layouts.
const wchar_t* kV1Accepted =
    LR"({"status":"0","reset":"1000","desc":"ok",
      "initBilling":{"url":"https://bill","url2":"https://bill2"},
      "initStatistics":{"url":"https://stat"},
      "initUser":{"url":"https://entry","initHeartbeat":"3","heartbeatUrl":"https://hb",
                  "emailSwitch":"1","mobileSwitch":"0"},
      "initGscFront":{"url":"HTTPS://gsc:8443/a/b"},"initShare":{"url":"https://share"},
      "initLoginAndRegistType":{"type":"2"},"initLogOPen":{"logOpen":"1"},
      "initIosAdvertisment":{"adOpen":"0"},"forceBindUIShowSwitch":"",
      "forceOtherPlatformUserBindUIShowSwitch":"0"})";

}  // namespace

TEST_F(InitInfoTest, Version2ReplyFillsTheModel) {
    useVersion(2);
    ASSERT_TRUE(info_.praseToBaseInfo(kV2Accepted));
    // A copy of the fields, which later parsing does not change.
    InitInfo::Fields f = info_.get();
    EXPECT_EQ(f.sessionId, L"S-1");
    EXPECT_EQ(info_.getUcenterEntryUrl(), L"https://entry");
    EXPECT_EQ(info_.getUcenterCoreUrl(), L"https://core");
    EXPECT_EQ(info_.getUcenterHeartbeatUrl(), L"https://hb");
    EXPECT_EQ(info_.getBcenterUrl(), L"https://bill");
    EXPECT_EQ(f.statisUrl, L"https://stat");
    EXPECT_EQ(f.heartBeatInterval, L"5");
    EXPECT_EQ(f.sdkLogSwitch, L"1");
    EXPECT_EQ(f.protocolSwitch, 1);
    EXPECT_EQ(f.advertismentSwitch, 3);  // leading blank, stops at the first non-digit
    EXPECT_EQ(f.identityAuth, 1);
    EXPECT_EQ(f.payIdentityAuth, 2);
    EXPECT_EQ(f.sandBoxSwitch, L"0");
    EXPECT_FALSE(f.isLimit);
    EXPECT_TRUE(f.gameInfo.empty());
    // The parsed reply is kept as a whole next to the fields taken from it.
    EXPECT_EQ(f.replyJson["data"]["sessionId"], "S-1");
}

TEST_F(InitInfoTest, ReplyPaddedWithZerosIsAccepted) {
    useVersion(2);
    // Eleven NUL characters after the closing brace must not make the text invalid JSON.
    std::wstring padded = std::wstring(kV2Accepted) + std::wstring(11, L'\0');
    EXPECT_TRUE(info_.praseToBaseInfo(padded));
    EXPECT_EQ(info_.getSessionId(), L"S-1");
}

TEST_F(InitInfoTest, Version2Refusals) {
    useVersion(2);
    // A refusal by status, or "data" that is plain text, is silent, while the other cases log an
    // error. The switch cases fail in three ways: a JSON number where text is required, text
    // without a digit, and 99999999999, which is above the 2147483647 a 32-bit int can hold.
    struct Case {
        const wchar_t* reply;
        bool logsError;
    } cases[] = {
        {LR"({"status":"0","errorCode":"E1"})", false},
        {LR"({"status":"1"})", true},  // errorCode is required
        {LR"({"status":"1","errorCode":"0","data":{"initInfo":{"protocolSwitch":1}}})", true},
        {LR"({"status":"1","errorCode":"0","data":{"initInfo":{"protocolSwitch":"x"}}})", true},
        {LR"({"status":"1","errorCode":"0","data":{"initInfo":{"protocolSwitch":"99999999999"}}})",
         true},
        {LR"({"status":"1","errorCode":"0","data":"text"})", false},
        {LR"({"status":"1","errorCode":"0","data":{"initInfo":{},"limit":"1"}})", true},
        {LR"({"status":"1","errorCode":"0","data":{"initInfo":{},"limit":{"isLimit":"1"}}})", true},
        {LR"({"status":"1","errorCode":"0","data":{"initInfo":{},"limit":{"isLimit":true}}})",
         true},
        {L"not json", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // A new capture for each case, so a line logged by an earlier one cannot count here.
        LogCapture log;
        EXPECT_FALSE(info_.praseToBaseInfo(c.reply));
        EXPECT_EQ(!log.matching("[info]praseToBaseInfo is error, e == ").empty(), c.logsError);
    }
}

TEST_F(InitInfoTest, Version2KeepsWhatWasReadBeforeARefusal) {
    useVersion(2);
    // The fields are stored while the reply is being read and are not rolled back: sessionId is
    // taken before the missing initInfo causes the refusal.
    EXPECT_FALSE(
        info_.praseToBaseInfo(LR"({"status":"1","errorCode":"0","data":{"sessionId":"S-2"}})"));
    EXPECT_EQ(info_.getSessionId(), L"S-2");
    // The same within initInfo: the entry URL is stored before protocolSwitch, a number instead of
    // text, ends the reading.
    EXPECT_FALSE(info_.praseToBaseInfo(
        LR"({"status":"1","errorCode":"0","data":{"initInfo":{"ucenterEntryUrl":"https://e","protocolSwitch":1}}})"));
    EXPECT_EQ(info_.getUcenterEntryUrl(), L"https://e");
    // A refused status changes nothing but the kept reply.
    EXPECT_FALSE(
        info_.praseToBaseInfo(LR"({"status":"0","errorCode":"E","data":{"sessionId":"S-3"}})"));
    EXPECT_EQ(info_.getSessionId(), L"S-2");
    EXPECT_EQ(info_.get().replyJson["status"], "0");
    // Text that is not JSON keeps the last parsed reply.
    EXPECT_FALSE(info_.praseToBaseInfo(L"{"));
    EXPECT_EQ(info_.get().replyJson["status"], "0");
}

TEST_F(InitInfoTest, BrokenReplyIsNotQuotedInTheLog) {
    useVersion(2);
    LogCapture log;
    // The text breaks off inside the sessionId value, so the parser fails right beside the secret,
    // where an error message that quotes its input would show it.
    EXPECT_FALSE(info_.praseToBaseInfo(LR"({"status":"1","data":{"sessionId":"SECRET-SESSION)"));
    auto lines = log.matching("praseToBaseInfo is error");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].utf8.find("SECRET"), std::string::npos) << lines[0].utf8;
}

TEST_F(InitInfoTest, Version2LimitReadsNumbersAsText) {
    useVersion(2);
    // isLimit is a JSON number here and counts like the text "1". A limited reply is still
    // accepted; the limit is reported through isLimit and limitDesc, not through the return value.
    EXPECT_TRUE(info_.praseToBaseInfo(
        LR"({"status":"1","errorCode":"0","data":{"initInfo":{},"limit":{"isLimit":1,"limitDesc":"night"}}})"));
    EXPECT_TRUE(info_.get().isLimit);
    EXPECT_EQ(info_.get().limitDesc, L"night");
}

TEST_F(InitInfoTest, Version1ReplyFillsTheModel) {
    useVersion(1);
    ASSERT_TRUE(info_.praseToBaseInfo(kV1Accepted));
    InitInfo::Fields f = info_.get();
    EXPECT_EQ(f.bcenterUrl, L"https://bill");
    EXPECT_EQ(f.url2, L"https://bill2");
    EXPECT_EQ(f.statisUrl, L"https://stat");
    EXPECT_EQ(f.ucenterEntryUrl, L"https://entry");
    EXPECT_EQ(f.heartBeatInterval, L"3");
    EXPECT_EQ(f.ucenterHeartbeatUrl, L"https://hb");
    EXPECT_EQ(f.emailSwitch, L"1");
    EXPECT_EQ(f.mobileSwitch, L"0");
    EXPECT_EQ(info_.getInitGscFront(), L"HTTPS://gsc:8443/a/b");
    EXPECT_EQ(f.initShare, L"https://share");
    EXPECT_EQ(info_.getInitLoginAndRegistType(), 2);
    // In this layout the log switch comes from initLogOPen, and the advertisement switch below
    // from initIosAdvertisment.
    EXPECT_EQ(f.sdkLogSwitch, L"1");
    EXPECT_EQ(f.advertismentSwitch, 0);
    EXPECT_TRUE(f.forceBindUIShowSwitch);  // empty text is not "0"
    EXPECT_FALSE(f.forceOtherPlatformUserBindUIShowSwitch);
    // This reply carries no game info, so version 1 takes the default from the net settings,
    // whereas version 2 leaves the field empty.
    EXPECT_EQ(f.gameInfo, getNetSettings().defaultGameInfo);
    EXPECT_EQ(f.gameInfo.size(), 112u);
    // The version 1 layout has no place for a session id or a core URL, so both stay empty.
    EXPECT_TRUE(f.sessionId.empty());
    EXPECT_TRUE(f.ucenterCoreUrl.empty());
}

TEST_F(InitInfoTest, Version1LimitReplyIsAccepted) {
    useVersion(1);
    std::wstring reply = kV1Accepted;
    // Has to match the text in kV1Accepted exactly. If it were not found, find would give npos and
    // replace would throw.
    const std::wstring accepted = LR"("status":"0","reset":"1000","desc":"ok")";
    reply.replace(reply.find(accepted), accepted.size(),
                  LR"("status":"1","reset":"1200","desc":"limited")");
    // With status "1" it is the reset code that decides: "1200" is a limit and is accepted, with
    // desc as its description, while "1100" in the next test is a refusal.
    EXPECT_TRUE(info_.praseToBaseInfo(reply));
    EXPECT_TRUE(info_.get().isLimit);
    EXPECT_EQ(info_.get().limitDesc, L"limited");
}

TEST_F(InitInfoTest, Version1Refusals) {
    useVersion(1);
    std::wstring noEmailSwitch = kV1Accepted;
    // 18 is the length of the member with its trailing comma, so the JSON stays valid and only
    // emailSwitch is missing.
    noEmailSwitch.replace(noEmailSwitch.find(LR"("emailSwitch":"1",)"), 18, L"");
    std::wstring badGsc = kV1Accepted;
    // The 30 characters are the whole object. Putting the text "x" in its place gives valid JSON
    // of the wrong type.
    badGsc.replace(badGsc.find(LR"({"url":"HTTPS://gsc:8443/a/b"})"), 30, LR"("x")");
    for (const std::wstring& reply :
         {std::wstring(LR"({"status":"1","reset":"1100","desc":"no"})"),
          std::wstring(LR"({"status":"0","reset":"1000"})"), noEmailSwitch, badGsc}) {
        SCOPED_TRACE(reply);
        EXPECT_FALSE(info_.praseToBaseInfo(reply));
    }
    // None of the four refusals may leave the limit flag set, not even the first, which has the
    // same status as a limit reply.
    EXPECT_FALSE(info_.get().isLimit);
}
