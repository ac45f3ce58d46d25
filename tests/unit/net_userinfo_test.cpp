// The user model: how login, quick-login and binding replies fill it, value by value.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "core/DataHelper.h"
#include "core/RoleInfo.h"
#include "core/Venlark_Json.h"
#include "core/Venlark_Log.h"
#include "net/UserInfo.h"
#include "tests/support/LogCapture.h"

namespace {

Json parse(const char* text) {
    Json value;
    // The check is not fatal: a text that does not parse is reported, and the test goes on with
    // whatever value holds.
    EXPECT_TRUE(VenlarkJson::try_parse(std::string_view(text), value)) << text;
    return value;
}

// A prior login, so that the cases can show which fields a reply leaves alone.
void seed(UserInfo& user) {
    // The texts differ from those in the replies, so a case can tell a kept field from an
    // overwritten or emptied one. Fields not set here, such as userName and limitDesc, start out
    // empty, and some cases rely on that.
    user.update([](UserInfo::Fields& f) {
        f.userId = L"old-user";
        f.phone = L"13800000000";
        f.emailAccount = L"old@mail";
        f.tokenId = L"old-token";
        f.loginType = L"old-type";
        f.userPlatformId = L"0001";
        f.currentUserType = L"old-current";
    });
}

// Holds plain pointers, so the texts must outlive the test run. The check is a function because
// the cases look at different fields.
struct LoginCase {
    const char* name;
    const char* reply;
    const char* error;  // nullptr: the parse succeeds
    std::function<void(const UserInfo::Fields&)> check;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its reports,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}

// Members that let a parse run past the name steps. They stand without braces so that a case can
// put its own member in front of them or behind.
const char* const kMinimal = R"("userName":"name","kestId":"kest","nickName":"nick")";

// The closing "}}" ends both data and the reply, so members can be added only inside data. Replies
// with other top-level members are written out in full below.
std::string withData(const std::string& members) {
    return std::string(R"({"status":"1","data":{)") + members + "}}";
}

class LoginReplyTest : public ::testing::TestWithParam<LoginCase> {};

TEST_P(LoginReplyTest, FillsFieldsByTheValueRules) {
    const LoginCase& c = GetParam();
    UserInfo user;
    seed(user);
    std::string error;
    try {
        // Unlike praseToBaseInfo, this parser lets its exceptions out to the caller, so the test
        // has to catch them to look at the model afterwards.
        user.praseLoginInfo(parse(c.reply));
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (c.error == nullptr) {
        EXPECT_EQ(error, "");
    } else {
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // Runs after a failure too. The parser stores field by field and does not roll back, so what
    // was stored before the throw stays, and the failing cases check just how far it got.
    c.check(user.get());
}

// These strings live at namespace scope because the cases keep only their c_str() pointers. A
// temporary string would be gone by the time a test reads its reply.
const std::string kNumericId = withData(std::string(R"("userId":12345,)") + kMinimal);
const std::string kFloatId = withData(std::string(R"("userId":7.0,)") + kMinimal);
const std::string kFractionId = withData(std::string(R"("userId":7.5,)") + kMinimal);
// This is 2^64 - 1, too large for a signed 64-bit integer. A conversion through one would yield -1
// or fail, so unsigned numbers need their own branch.
const std::string kHugeId = withData(std::string(R"("userId":18446744073709551615,)") + kMinimal);
const std::string kNullId = withData(std::string(R"("userId":null,)") + kMinimal);
const std::string kBoolId = withData(std::string(R"("userId":true,)") + kMinimal);
// Serves two rules at once: the number 601 must become text, and the missing nickName must stop
// the parse after the fields before it are stored.
const std::string kNoNick =
    withData(R"("userId":"u1","userPlatformId":601,"userName":"n","kestId":"k")");
// The phone has four outcomes. When absent it is emptied, the text "null" keeps the old number,
// any other text such as "139" is stored, and a JSON null is a type error.
const std::string kPhoneAbsent = withData(std::string(R"("userId":"u",)") + kMinimal);
const std::string kPhoneNullText =
    withData(std::string(R"("userId":"u","phone":"null",)") + kMinimal);
const std::string kPhoneText = withData(std::string(R"("userId":"u","phone":"139",)") + kMinimal);
const std::string kPhoneJsonNull =
    withData(std::string(R"("userId":"u","phone":null,)") + kMinimal);
const std::string kBindPhone = withData(std::string(R"("userId":"u",)") + kMinimal +
                                        R"(,"bindPhone":{"isNeed":"1","bindTokenId":"bt"})");
// The flag is converted before bindTokenId is stored, so "x" throws while tokenId still holds the
// old token.
const std::string kBindPhoneBad = withData(std::string(R"("userId":"u",)") + kMinimal +
                                           R"(,"bindPhone":{"isNeed":"x","bindTokenId":"bt"})");
// The number is read as std::stoi does it: leading blanks are skipped, the sign counts, and
// reading stops at the first character that is no digit. "  -12px" gives -12.
const std::string kBindPhoneLoose =
    withData(std::string(R"("userId":"u",)") + kMinimal +
             R"(,"bindPhone":{"isNeed":"  -12px","bindTokenId":"bt"})");
// 99999999999 is above 2147483647, the largest 32-bit int, so the conversion throws. limitDesc is
// stored after isLimit and therefore stays empty.
const std::string kLimitHuge = withData(std::string(R"("userId":"u",)") + kMinimal +
                                        R"(,"limit":{"isLimit":"99999999999","limitDesc":"d"})");
// emailAccount stands both at the top and inside data, with different values, to show which one is
// taken.
const std::string kFull = std::string(R"({"emailAccount":"top@mail","data":{)") +
                          R"("userId":"u9","userPlatformId":"0001","userName":"名字",)"
                          R"("kestId":"k9","nickName":"nick9","phone":"137","email":"e@mail",)"
                          R"("returnJson":{"a":[1]},"loginType":"2","originalUserType":"o",)"
                          R"("currentUserType":"c","limit":{"isLimit":"1","limitDesc":"ld"},)"
                          R"("identityAuth":{"status":"2","idNum":"110","realName":"rn"},)"
                          R"("loginTime":"10:00:00","realnameLimit":{"is_limit":"0"},)"
                          R"("loginToken":"lt","activate":{"isNeedActivate":"0",)"
                          R"("activateTokenId":"at"},"emailAccount":"inner@mail"}})";
// Here the members lie directly in the reply, the form the parser falls back to when there is no
// data member.
const std::string kNoData =
    std::string(R"({"userId":"flat",)") + kMinimal + R"(,"emailAccount":"flat@mail"})";

// The last argument turns a case's name into part of the test name, so names must be unique and
// made of letters, digits and underscores. GoogleTest rejects others.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginReplyTest,
    ::testing::Values(LoginCase{"NumericUserIdIsItsDigits", kNumericId.c_str(), nullptr,
                                [](const UserInfo::Fields& f) { EXPECT_EQ(f.userId, L"12345"); }},
                      LoginCase{"WholeFloatIsAnInteger", kFloatId.c_str(), nullptr,
                                [](const UserInfo::Fields& f) { EXPECT_EQ(f.userId, L"7"); }},
                      LoginCase{"FractionKeepsTheLibraryText", kFractionId.c_str(), nullptr,
                                [](const UserInfo::Fields& f) { EXPECT_EQ(f.userId, L"7.5"); }},
                      LoginCase{"LargestUnsignedKeepsItsDigits", kHugeId.c_str(), nullptr,
                                [](const UserInfo::Fields& f) {
                                    EXPECT_EQ(f.userId, L"18446744073709551615");
                                }},
                      LoginCase{"NullUserIdIsEmpty", kNullId.c_str(), nullptr,
                                [](const UserInfo::Fields& f) { EXPECT_EQ(f.userId, L""); }},
                      LoginCase{"BooleanUserIdFailsFirst", kBoolId.c_str(), "type error",
                                [](const UserInfo::Fields& f) {
                                    // userId is the first field to be read. Its failure leaves
                                    // even userName untouched, although the reply holds a good
                                    // one.
                                    EXPECT_EQ(f.userId, L"old-user");
                                    EXPECT_EQ(f.userName, L"");
                                }},
                      LoginCase{"DataNotAnObjectChangesNothing",
                                R"({"data":"x","emailAccount":"e"})",
                                "operator[] called on a non-object object",
                                [](const UserInfo::Fields& f) {
                                    // data exists, so the parser does not fall back to the reply
                                    // itself; it looks for members in the text "x" and throws. The
                                    // valid emailAccount at the top is not reached.
                                    EXPECT_EQ(f.userId, L"old-user");
                                    EXPECT_EQ(f.emailAccount, L"old@mail");
                                }},
                      LoginCase{"MissingNickNameKeepsEarlierSteps", kNoNick.c_str(),
                                "operator[] key out of range",
                                [](const UserInfo::Fields& f) {
                                    EXPECT_EQ(f.userId, L"u1");
                                    // The reply's userPlatformId goes to accountPlatformId. The
                                    // model's own userPlatformId is a separate field that this
                                    // parser leaves alone.
                                    EXPECT_EQ(f.accountPlatformId, L"601");
                                    EXPECT_EQ(f.userName, L"n");
                                    EXPECT_EQ(f.kestId, L"k");
                                    // The phone is handled after nickName, so the seeded number is
                                    // still there when the parse stops.
                                    EXPECT_EQ(f.phone, L"13800000000");
                                }},
                      LoginCase{"PhoneAbsentEmptiesIt", kPhoneAbsent.c_str(), nullptr,
                                [](const UserInfo::Fields& f) { EXPECT_EQ(f.phone, L""); }},
                      LoginCase{
                          "PhoneTextNullKeepsIt", kPhoneNullText.c_str(), nullptr,
                          [](const UserInfo::Fields& f) { EXPECT_EQ(f.phone, L"13800000000"); }},
                      LoginCase{"PhoneTextIsStored", kPhoneText.c_str(), nullptr,
                                [](const UserInfo::Fields& f) { EXPECT_EQ(f.phone, L"139"); }},
                      LoginCase{"PhoneJsonNullFails", kPhoneJsonNull.c_str(), "type error",
                                [](const UserInfo::Fields& f) {
                                    // nickName was stored one step earlier, which shows that the
                                    // throw came from the phone and not from a field before it.
                                    EXPECT_EQ(f.nickName, L"nick");
                                    EXPECT_EQ(f.phone, L"13800000000");
                                }},
                      LoginCase{"BindPhoneSetsTokenAndFlag", kBindPhone.c_str(), nullptr,
                                [](const UserInfo::Fields& f) {
                                    EXPECT_EQ(f.bindPhoneIsNeed, 1);
                                    // bindTokenId replaces the token in tokenId itself; there is
                                    // no separate field for it. "1" arrives as text and is stored
                                    // as the int 1.
                                    EXPECT_EQ(f.tokenId, L"bt");
                                }},
                      LoginCase{
                          "BindPhoneFlagNotANumber", kBindPhoneBad.c_str(), "invalid stoi argument",
                          [](const UserInfo::Fields& f) { EXPECT_EQ(f.tokenId, L"old-token"); }},
                      LoginCase{
                          "FlagReadLikeStoi", kBindPhoneLoose.c_str(), nullptr,
                          [](const UserInfo::Fields& f) { EXPECT_EQ(f.bindPhoneIsNeed, -12); }},
                      LoginCase{"FlagOutOfRange", kLimitHuge.c_str(), "stoi argument out of range",
                                [](const UserInfo::Fields& f) { EXPECT_EQ(f.limitDesc, L""); }},
                      LoginCase{"EveryMember", kFull.c_str(), nullptr,
                                [](const UserInfo::Fields& f) {
                                    EXPECT_EQ(f.userId, L"u9");
                                    EXPECT_EQ(f.accountPlatformId, L"0001");
                                    EXPECT_EQ(f.userName, L"名字");
                                    EXPECT_EQ(f.kestId, L"k9");
                                    EXPECT_EQ(f.nickName, L"nick9");
                                    EXPECT_EQ(f.phone, L"137");
                                    EXPECT_EQ(f.email, L"e@mail");
                                    // returnJson and realnameLimit are kept as JSON values, not as
                                    // text. They are compared through dump, which writes no
                                    // blanks, so the expected text must have none.
                                    EXPECT_EQ(VenlarkJson::dump(f.returnJson), R"({"a":[1]})");
                                    EXPECT_EQ(f.loginType, L"2");
                                    EXPECT_EQ(f.originalUserType, L"o");
                                    EXPECT_EQ(f.currentUserType, L"c");
                                    EXPECT_EQ(f.isLimit, 1);
                                    EXPECT_EQ(f.limitDesc, L"ld");
                                    EXPECT_EQ(f.identityStatus, L"2");
                                    EXPECT_EQ(f.idNum, L"110");
                                    EXPECT_EQ(f.realName, L"rn");
                                    EXPECT_EQ(f.loginTime, L"10:00:00");
                                    EXPECT_EQ(VenlarkJson::dump(f.realnameLimit),
                                              R"({"is_limit":"0"})");
                                    EXPECT_EQ(f.loginToken, L"lt");
                                    EXPECT_EQ(f.isNeedActivate, L"0");
                                    EXPECT_EQ(f.activateTokenId, L"at");
                                    // The top-level account wins over the one inside data. When a
                                    // reply has none at the top, the field is emptied and not
                                    // kept.
                                    EXPECT_EQ(f.emailAccount, L"top@mail");
                                    // Not in the reply: kept from before.
                                    EXPECT_EQ(f.tokenId, L"old-token");
                                    EXPECT_EQ(f.userPlatformId, L"0001");
                                }},
                      LoginCase{"NoDataReadsTheReplyItself", kNoData.c_str(), nullptr,
                                [](const UserInfo::Fields& f) {
                                    // Absent members follow no single rule: each field has its
                                    // own, so both outcomes are pinned down here.
                                    EXPECT_EQ(f.userId, L"flat");
                                    EXPECT_EQ(f.emailAccount, L"flat@mail");
                                    EXPECT_EQ(f.currentUserType, L"");    // absent empties it
                                    EXPECT_EQ(f.loginType, L"old-type");  // absent keeps it
                                }},
                      LoginCase{"EmailAccountOnlyAtTheTop", kPhoneText.c_str(), nullptr,
                                [](const UserInfo::Fields& f) { EXPECT_EQ(f.emailAccount, L""); }}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

TEST(UserInfoLogin, MissingLoginTimeStoresTheLocalTime) {
    UserInfo user;
    // kPhoneText has no loginTime, which makes the parser take the clock. Only the form HH:MM:SS
    // can be checked, since the value changes from run to run.
    user.praseLoginInfo(parse(kPhoneText.c_str()));
    const std::wstring time = user.get().loginTime;
    ASSERT_EQ(time.size(), 8u);
    for (size_t i = 0; i < time.size(); ++i) {
        if (i == 2 || i == 5) {
            EXPECT_EQ(time[i], L':');
        } else {
            EXPECT_TRUE(time[i] >= L'0' && time[i] <= L'9') << DataHelper::WideToUtf8(time);
        }
    }
}

// Has no member for an expected exception: praseToBaseInfo catches its own and writes a log line,
// so these cases look for the line.
struct QuickCase {
    const char* name;
    const char* reply;
    const char* logged;  // a line expected in the log, or nullptr for no line at all
    std::function<void(const UserInfo::Fields&)> check;
};

void PrintTo(const QuickCase& c, std::ostream* os) {
    *os << c.name;
}

class QuickLoginReplyTest : public ::testing::TestWithParam<QuickCase> {};

TEST_P(QuickLoginReplyTest, FillsFieldsAndLogs) {
    const QuickCase& c = GetParam();
    LogCapture log;
    UserInfo user;
    seed(user);
    user.praseToBaseInfo(parse(c.reply));
    // Here the log must be quite empty, so seed and update must not write lines either.
    if (c.logged == nullptr) {
        EXPECT_TRUE(log.lines().empty());
    } else {
        EXPECT_EQ(log.matching(c.logged).size(), 1u) << c.logged;
    }
    // Checked on all captured lines and not only the expected one, so that the full token cannot
    // slip out through another message.
    for (const CapturedLine& line : log.lines()) {
        EXPECT_EQ(line.utf8.find("secret-token-value"), std::string::npos) << line.utf8;
    }
    c.check(user.get());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuickLoginReplyTest,
    ::testing::Values(
        QuickCase{"Complete",
                  R"({"tokenId":"secret-token-value","loginType":"10","userPlatformId":"0330",)"
                  R"("binddingInfo":[{"x":1}],"emailAccount":42,"userInfo":{"id":"77",)"
                  R"("userName":"quick","email":"q@mail","returnJson":"r"}})",
                  "[info]MainActivity, tokenId is se******ue,userPlatformId=0330",
                  [](const UserInfo::Fields& f) {
                      EXPECT_EQ(f.tokenId, L"secret-token-value");
                      EXPECT_EQ(f.loginType, L"10");
                      EXPECT_EQ(f.userId, L"77");
                      EXPECT_EQ(f.userName, L"quick");
                      EXPECT_EQ(f.userPlatformId, L"0330");
                      EXPECT_EQ(f.email, L"q@mail");
                      EXPECT_EQ(VenlarkJson::dump(f.returnJson), R"("r")");
                      EXPECT_EQ(VenlarkJson::dump(f.binddingInfo), R"([{"x":1}])");
                      EXPECT_EQ(f.emailAccount, L"42");
                  }},
        QuickCase{"NoPlatformIdNoLine",
                  R"({"tokenId":"t","loginType":"10","userInfo":{"id":"1","userName":"n"}})",
                  nullptr,
                  [](const UserInfo::Fields& f) {
                      EXPECT_EQ(f.userPlatformId, L"0001");
                      EXPECT_EQ(f.emailAccount, L"");
                  }},
        QuickCase{"MissingTokenChangesNothing",
                  R"({"loginType":"10","userInfo":{"id":"1","userName":"n"}})",
                  "[info]praseToBaseInfo is error, e == operator[] key out of range",
                  [](const UserInfo::Fields& f) {
                      EXPECT_EQ(f.tokenId, L"old-token");
                      EXPECT_EQ(f.loginType, L"old-type");
                      EXPECT_EQ(f.userId, L"old-user");
                  }},
        QuickCase{"NumericIdFailsAfterTheToken",
                  R"({"tokenId":"t2","loginType":"10","userInfo":{"id":5,"userName":"n"}})",
                  "praseToBaseInfo is error, e == ",
                  [](const UserInfo::Fields& f) {
                      EXPECT_EQ(f.tokenId, L"t2");
                      EXPECT_EQ(f.loginType, L"10");
                      EXPECT_EQ(f.userId, L"old-user");
                  }},
        QuickCase{"NotAnObject", R"([1,2])",
                  "praseToBaseInfo is error, e == operator[] called on a non-object object",
                  [](const UserInfo::Fields& f) { EXPECT_EQ(f.tokenId, L"old-token"); }}),
    [](const ::testing::TestParamInfo<QuickCase>& info) { return std::string(info.param.name); });

TEST(UserInfoQuickLogin, FailureIsLoggedAsAnError) {
    LogCapture log;
    UserInfo user;
    // No try block is needed: the missing tokenId throws inside the parser and ends there. The
    // line goes out at level 0, the same level as the "[info]" lines.
    user.praseToBaseInfo(parse("{}"));
    auto lines = log.matching("praseToBaseInfo is error");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 0);
}

// stored is the whole list as text, so an element too many, a wrong order or a wrong member name
// all show up.
struct BindingCase {
    const char* name;
    const char* list;
    const char* error;
    const char* stored;  // binddingInfo as text afterwards
};

void PrintTo(const BindingCase& c, std::ostream* os) {
    *os << c.name;
}

class BindingListTest : public ::testing::TestWithParam<BindingCase> {};

TEST_P(BindingListTest, RebuildsTheListWhole) {
    const BindingCase& c = GetParam();
    UserInfo user;
    // userId and userPlatformId are set first because the rebuilt elements copy them as
    // originalUserId and originalPlatformId. The "old" entry shows whether the list was replaced.
    user.update([](UserInfo::Fields& f) {
        f.userId = L"u1";
        f.userPlatformId = L"0001";
        f.binddingInfo = Json::array({"old"});
    });
    std::string error;
    try {
        // The new list takes the place of the old one only once it is complete. When an element
        // throws, the old list stays whole, unlike the field-by-field login parsers.
        user.updateUserBindingInfo(parse(c.list));
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (c.error == nullptr) {
        EXPECT_EQ(error, "");
    } else {
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    EXPECT_EQ(VenlarkJson::dump(user.getBinddingInfo()), c.stored);
}

// An element without bindingPlatformId is skipped, even when it is the number 7, but one with a
// platform and no user throws. Stored elements carry the "bindding" spelling and drop members such
// as extra. An object is walked in key order, so "a" comes before "z" although the text has them
// reversed. Input that is no container counts as an empty list and still replaces the old one.
INSTANTIATE_TEST_SUITE_P(
    Cases, BindingListTest,
    ::testing::Values(
        BindingCase{"SkipsElementsWithoutPlatform",
                    R"([{"bindingPlatformId":"0330","bindingUserId":"g1","extra":1},{"a":"b"},7])",
                    nullptr,
                    R"([{"binddingPlatformId":"0330","binddingUserId":"g1",)"
                    R"("originalPlatformId":"0001","originalUserId":"u1"}])"},
        BindingCase{"ObjectMembersInKeyOrder",
                    R"({"z":{"bindingPlatformId":"b","bindingUserId":"2"},)"
                    R"("a":{"bindingPlatformId":"a","bindingUserId":"1"}})",
                    nullptr,
                    R"([{"binddingPlatformId":"a","binddingUserId":"1","originalPlatformId":)"
                    R"("0001","originalUserId":"u1"},{"binddingPlatformId":"b","binddingUserId":)"
                    R"("2","originalPlatformId":"0001","originalUserId":"u1"}])"},
        BindingCase{"EmptyList", "[]", nullptr, "[]"},
        BindingCase{"NotAContainer", R"("text")", nullptr, "[]"},
        BindingCase{"MissingUserKeepsOldList", R"([{"bindingPlatformId":"0330"}])",
                    "operator[] key out of range", R"(["old"])"},
        BindingCase{"NumericPlatformKeepsOldList",
                    R"([{"bindingPlatformId":330,"bindingUserId":"x"}])", "type error",
                    R"(["old"])"}),
    [](const ::testing::TestParamInfo<BindingCase>& info) { return std::string(info.param.name); });

TEST(UserInfoBinding, EmailElementIsTracedOnlyWithTraceOn) {
    LogCapture log;
    UserInfo user;
    const Json list = parse(R"([{"bindingPlatformId":"email","bindingUserId":"a@b"}])");
    // The flag is global and may be on from an earlier test, so it is set here before the silent
    // run.
    mTraceEnabled = false;
    user.updateUserBindingInfo(list);
    EXPECT_TRUE(log.lines().empty());
    mTraceEnabled = true;
    // The line shows the element as it arrived, with the "binding" spelling, and not the renamed
    // form that goes into the list.
    user.updateUserBindingInfo(list);
    EXPECT_EQ(log.matching("[debug]updateUserBindingInfo,binddingStr="
                           R"({"bindingPlatformId":"email","bindingUserId":"a@b"})")
                  .size(),
              1u);
}

TEST(UserInfoAccessors, SettersMoveAndJsonSettersCopy) {
    UserInfo user;
    user.setTokenId(L"t");
    user.setTokenId(user.getTokenId());  // set to itself keeps it
    EXPECT_EQ(user.getTokenId(), L"t");
    Json bindings = Json::array({1});
    user.setBinddingInfo(bindings);
    // Changes only the caller's copy. Were the two shared, the model would now read [1,2].
    bindings.push_back(2);
    EXPECT_EQ(VenlarkJson::dump(user.getBinddingInfo()), "[1]");
    user.setBinddingInfo(user.getBinddingInfo());
    EXPECT_EQ(VenlarkJson::dump(user.getBinddingInfo()), "[1]");
}

TEST(RoleInfoAccessors, ClearKeepsTheVersionTexts) {
    RoleInfo role;
    role.update([](RoleInfo::Fields& f) { f.mGameVersion = L"1.0"; });
    role.setServerId(L"s");
    role.setRoleName(L"n");
    role.setRoleId(L"i");
    role.setRoleLevel(L"3");
    role.setRoleVipLevel(L"1");
    // The five values differ, so a setter or getter that touched the wrong field would change this
    // joined text.
    EXPECT_EQ(role.getServerId() + role.getRoleName() + role.getRoleId() + role.getRoleLevel() +
                  role.getRoleVipLevel(),
              L"sni31");
    role.clear();
    EXPECT_EQ(role.getServerId() + role.getRoleName() + role.getRoleId() + role.getRoleLevel() +
                  role.getRoleVipLevel(),
              L"");
    // The game version is not part of the role itself and must survive a change of role.
    EXPECT_EQ(role.getGameVersion(), L"1.0");
}

// The log sink reads the model: a parser that logged while holding its lock would hang here.
UserInfo* g_sinkReads = nullptr;
// Atomic, so that the count stays right should the sink be called from more than one thread.
std::atomic<int> g_sinkCalls{0};

void readingSink(int, const char16_t*, int) {
    // Needs the model's lock for the token, which is what makes a parser that still holds it
    // block. The null test lets the sink run while no model is set.
    if (g_sinkReads != nullptr) (void)g_sinkReads->getTokenId();
    ++g_sinkCalls;
}

TEST(UserInfoLocking, ParsersLogOutsideTheirLock) {
    UserInfo user;
    g_sinkReads = &user;
    g_sinkCalls = 0;
    // Installed only after the model pointer and the counter are ready, because the sink may be
    // called from this moment on.
    mLogSink.store(&readingSink);
    // The binding parser writes its line for an email element only with trace on; without this the
    // third call would log nothing and the count would be 2.
    mTraceEnabled = true;
    user.praseToBaseInfo(parse(R"({"tokenId":"t","loginType":"1","userPlatformId":"p",)"
                               R"("userInfo":{"id":"1","userName":"n"}})"));
    user.praseToBaseInfo(parse("{}"));
    user.updateUserBindingInfo(parse(R"([{"bindingPlatformId":"email","bindingUserId":"x"}])"));
    // The sink is taken out before the pointer is cleared and before user goes out of scope, so no
    // later log line can reach a destroyed model.
    mLogSink.store(nullptr);
    g_sinkReads = nullptr;
    // One line from each call: the masked token, the error for "{}" and the trace of the email
    // element. A count of 3 proves that the sink really ran inside the parsers' calls.
    EXPECT_EQ(g_sinkCalls.load(), 3);
}

TEST(UserInfoLocking, ReadersNeverSeeHalfAReply) {
    UserInfo user;
    // Within a reply the values are the same letter, so a copy holding both A and B can only come
    // from a read in the middle of a parse.
    const Json first =
        parse(R"({"data":{"userId":"A","userName":"A","kestId":"A","nickName":"A"}})");
    const Json second =
        parse(R"({"data":{"userId":"B","userName":"B","kestId":"B","nickName":"B"}})");
    std::atomic<bool> done{false};
    // The reader only counts, and the check is made on the main thread after the join.
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            // One get() copies the fields together. Separate getters could straddle two replies
            // and differ without any fault in the parser. Before the first reply the compared
            // fields are all empty, so they count as equal.
            UserInfo::Fields f = user.get();
            if (f.userId != f.userName || f.userId != f.kestId) ++torn;
            (void)user.getUserId();
        }
    });
    // Even rounds store A and odd ones B, so the fields change on every round and a torn read has
    // 2000 chances to show.
    for (int i = 0; i < 2000; ++i) user.praseLoginInfo(i % 2 == 0 ? first : second);
    done = true;
    // The reader uses user, done and torn by reference, so it must have ended before the count is
    // read and these go out of scope.
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
