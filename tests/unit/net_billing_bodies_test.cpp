// The rules of the charge body that decide a member from the pay request and the login, the
// device values of the billing head, and the user every body names.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/DataHelper.h"
#include "core/DeviceInfo.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Json.h"
#include "net/GetHttpData.h"
#include "net/RequestParamMaps.h"
#include "net/UserInfo.h"
#include "net/Venlark_Account_State.h"

namespace {

// Puts the globals that ReqData_charge reads into a known state, so that a rule's change is the
// one difference from this base. The role in the pay request (R9, N9, S9) and the role in
// mRoleInfo (role-of-game and so on) differ on purpose: the text in the body then tells which of
// the two sources was used.
void baseCharge() {
    chargeParamMap.clear();
    for (auto [key, value] : std::initializer_list<std::pair<const wchar_t*, const wchar_t*>>{
             {L"propid", L"P1"},
             {L"propname", L"Gold"},
             {L"propcount", L"1"},
             {L"virtualCoinUnit", L"u"},
             {L"virtualCoin", L"5"},
             {L"rolelv", L"30"},
             {L"roleviplv", L"2"},
             {L"roleId", L"R9"},
             {L"roleName", L"N9"},
             {L"serverId", L"S9"},
             {L"pcParams", L"{}"}}) {
        chargeParamMap.set(key, value);
    }
    mSdkContext.mRoleInfo.update([](RoleInfo::Fields& f) {
        f.roleId = L"role-of-game";
        f.roleName = L"name-of-game";
        f.serverId = L"server-of-game";
    });
    // With login type 10 the body carries neither verified nor userAge. The rules that expect
    // these two members switch to type 1, and the age "0" set below is what they see unless they
    // set another.
    mLoginType = 10;
    realnameLimitVerified = false;
    setRealnameLimitAge(L"0");
}

// One row of the table. The change runs after baseCharge and before the body is built, and
// expected names just the members the rule is about; other members of the body are not looked at.
struct ChargeRule {
    const char* name;
    std::function<void()> change;
    // Member and expected text; a null text: the member is absent.
    std::vector<std::pair<const char*, const char*>> expected;
};

class ChargeRuleTest : public testing::TestWithParam<ChargeRule> {};

// googletest finds this overload by argument-dependent lookup when it prints the parameter.
// Without it the struct would be shown as raw bytes.
void PrintTo(const ChargeRule& rule, std::ostream* os) {
    *os << rule.name;
}

TEST_P(ChargeRuleTest, DecidesTheMember) {
    const ChargeRule& rule = GetParam();
    baseCharge();
    rule.change();
    GetHttpData worker;
    Json body;
    // The request record is null, so the body is built from the global maps and login state alone.
    // A body that does not parse ends the test here, before at() is called on it.
    ASSERT_TRUE(VenlarkJson::try_parse(worker.ReqData_charge(nullptr), body));
    const Json& options = body.at("options");
    for (const auto& [member, text] : rule.expected) {
        // An absent member and an empty one are different results: a null text demands that the
        // key is missing, while "" demands that it is there with no content, as
        // EmptyLanguageIsSent does.
        if (text == nullptr) {
            EXPECT_FALSE(options.contains(member)) << member;
        } else {
            // This has to be an ASSERT, since at() throws on a missing key.
            ASSERT_TRUE(options.contains(member)) << member;
            EXPECT_EQ(options.at(member), text) << member;
        }
    }
    // The map and the role are process-wide, so they are emptied for the tests that run later.
    chargeParamMap.clear();
    mSdkContext.mRoleInfo.clear();
}

// Makes one test per rule. The lambda at the end takes the test name from the rule, so rule names
// must be unique and made of characters googletest accepts in a test name, without spaces or
// hyphens.
INSTANTIATE_TEST_SUITE_P(
    Rules, ChargeRuleTest,
    testing::Values(
        ChargeRule{"CountOfOneSendsTheName", [] {}, {{"propName", "Gold"}, {"propCount", "1"}}},
        ChargeRule{"CountPrefixesTheName",
                   [] { chargeParamMap.set(L"propcount", L"10"); },
                   {{"propName", "10Gold"}}},
        ChargeRule{"EmptyCountSendsTheNameAlone",
                   [] { chargeParamMap.set(L"propcount", L""); },
                   {{"propName", "Gold"}, {"propCount", ""}}},
        ChargeRule{"VirtualCoinsAsGiven", [] {}, {{"virtualCoin", "5"}, {"virtualCoinUnit", "u"}}},
        ChargeRule{"EmptyVirtualCoinsAreMinusOne",
                   [] {
                       // The keys stay in the map with empty values, and an empty amount or unit
                       // goes out as "-1".
                       chargeParamMap.set(L"virtualCoin", L"");
                       chargeParamMap.set(L"virtualCoinUnit", L"");
                   },
                   {{"virtualCoin", "-1"}, {"virtualCoinUnit", "-1"}}},
        ChargeRule{"LevelsJoined", [] {}, {{"netGameExtendInfo", "30|2"}}},
        ChargeRule{"EmptyLevelsAreHyphens",
                   [] {
                       // The two levels are joined with a bar: 30 and 2 give "30|2", and two empty
                       // texts give "-|-", so the receiver still finds two parts.
                       chargeParamMap.set(L"rolelv", L"");
                       chargeParamMap.set(L"roleviplv", L"");
                   },
                   {{"netGameExtendInfo", "-|-"}}},
        ChargeRule{
            "QuickLoginSendsNoRealName", [] {}, {{"verified", nullptr}, {"userAge", nullptr}}},
        ChargeRule{"ChannelLoginSendsRealName",
                   [] {
                       mLoginType = 1;
                       setRealnameLimitAge(L"16");
                   },
                   {{"verified", "false"}, {"userAge", "16"}}},
        ChargeRule{"VerifiedChannelLogin",
                   [] {
                       // The age stays at the "0" of baseCharge, which shows that userAge is sent
                       // for a verified user too.
                       mLoginType = 1;
                       realnameLimitVerified = true;
                   },
                   {{"verified", "true"}, {"userAge", "0"}}},
        ChargeRule{"NoLanguageKeyNoMember", [] {}, {{"language", nullptr}}},
        ChargeRule{"EmptyLanguageIsSent",
                   [] { chargeParamMap.set(L"language", L""); },
                   {{"language", ""}}},
        ChargeRule{"NoPcParamsIsTheTextOfAnEmptyObject",
                   [] {
                       // Setting an empty text would leave the key in the map. The rule is about a
                       // key that is not there, so it is erased from the underlying map under its
                       // lock.
                       chargeParamMap.withLock([](std::map<std::wstring, std::wstring>& map) {
                           map.erase(L"pcParams");
                       });
                   },
                   {{"pcParams", "{}"}}},
        ChargeRule{"RoleFromThePayRequest",
                   [] { chargeParamMap.set(L"roleName", L""); },
                   {{"roleId", "R9"}, {"roleName", ""}, {"gameServerId", "S9"}}},
        ChargeRule{"RoleOfTheGameWhenThePayRequestHasNone",
                   [] {
                       // Absence decides, not emptiness. With the keys erased the role comes from
                       // mRoleInfo, whereas the rule before this one sets roleName to "" and
                       // expects "" in the body, not name-of-game. The key serverId goes out as
                       // gameServerId.
                       chargeParamMap.withLock([](std::map<std::wstring, std::wstring>& map) {
                           map.erase(L"roleId");
                           map.erase(L"roleName");
                           map.erase(L"serverId");
                       });
                   },
                   {{"roleId", "role-of-game"},
                    {"roleName", "name-of-game"},
                    {"gameServerId", "server-of-game"}}}),
    [](const testing::TestParamInfo<ChargeRule>& info) { return std::string(info.param.name); });

// Reads common.device.member from a body. The member has to exist and be a string, because at()
// and get throw otherwise and the calling test then fails.
std::string deviceMember(const std::wstring& body, const char* member) {
    Json parsed;
    EXPECT_TRUE(VenlarkJson::try_parse(body, parsed));
    return parsed.at("common").at("device").at(member).get<std::string>();
}

TEST(BillingHead, DeviceValuesComeFromTheDeviceMap) {
    GetHttpData worker;
    giftParamMap.clear();
    // These two expectations rely on the device map not being filled yet: a value it does not hold
    // is sent as "0". After collect_device_info the same members must equal what
    // getDeviceInfoValue returns.
    EXPECT_EQ(deviceMember(worker.ReqData_giftExchange(), "mac"), "0");
    EXPECT_EQ(deviceMember(worker.ReqData_giftExchange(), "phoneNum"), "0");
    collect_device_info();
    const std::wstring gift = worker.ReqData_giftExchange();
    EXPECT_EQ(deviceMember(gift, "mac"), DataHelper::WideToUtf8(getDeviceInfoValue(p_info_mac)));
    EXPECT_EQ(deviceMember(gift, "phoneNum"),
              DataHelper::WideToUtf8(getDeviceInfoValue(p_info_number)));
    // Unlike the values above, these two are sent as empty texts and not as "0", even with the map
    // filled.
    EXPECT_EQ(deviceMember(gift, "idfa"), "");
    EXPECT_EQ(deviceMember(gift, "deviceUniqueId"), "");
}

TEST(BillingHead, InterfaceNumberOnlyForChargeAndGift) {
    EXPECT_EQ(GetHttpData::ReqData_head(1, L"").at("interfaceId"), "0002");
    EXPECT_EQ(GetHttpData::ReqData_head(2, L"").at("interfaceId"), "0008");
    // For a kind without a number the key is left out altogether, not sent empty.
    EXPECT_FALSE(GetHttpData::ReqData_head(3, L"").contains("interfaceId"));
}

// A pay start refills the map whole under its lock; a body built meanwhile holds one
// request's values, never a mix of two.
TEST(ChargeBody, NeverMixesTwoPayRequests) {
    std::atomic<bool> done{false};
    std::thread payStarts([&] {
        for (int i = 0; !done; ++i) {
            // Id and name get the same digit, and the count of 1 keeps the name free of a prefix.
            // One refill with n = 3 thus gives propId "3" and propName "3"; with a count of 10 the
            // name would be "103" and the comparison below would be useless.
            const std::wstring n = std::to_wstring(i % 10);
            chargeParamMap.withLock([&](std::map<std::wstring, std::wstring>& map) {
                // Clearing and refilling share one lock. A builder that locked separately for each
                // value could still read the id of one refill and the name of the next, which is
                // the mix counted below.
                map.clear();
                map[L"propid"] = n;
                map[L"propname"] = n;
                map[L"propcount"] = L"1";
            });
        }
    });
    GetHttpData worker;
    int mixed = 0;
    for (int i = 0; i < 300; ++i) {
        Json body;
        ASSERT_TRUE(VenlarkJson::try_parse(worker.ReqData_charge(nullptr), body));
        const Json& options = body.at("options");
        if (options.at("propId") != options.at("propName")) ++mixed;
    }
    done = true;
    // The writer must have ended before the map is cleared, or it could refill it for the tests
    // that follow.
    payStarts.join();
    EXPECT_EQ(mixed, 0);
    chargeParamMap.clear();
}

// Logins change the user on one thread while bodies are built on others: every body names one
// user, its id with that user's own token. Login handlers write in one parse or in steps under
// the account-state mutex; bodies must hold against both.
TEST(UserInBodies, EveryBodyPairsAnIdWithItsOwnToken) {
    struct BodyCase {
        const char* name;
        std::function<std::wstring(GetHttpData&)> build;
        const char* idObject;
        const char* idMember;
    };
    const std::vector<BodyCase> bodies = {
        {"charge", [](GetHttpData& w) { return w.ReqData_charge(nullptr); }, "options", "userId"},
        {"gift", [](GetHttpData& w) { return w.ReqData_giftExchange(); }, "options", "userId"},
        {"bind", [](GetHttpData& w) { return w.ReqData_quickLoginBind(nullptr); }, nullptr,
         "originalUserId"},
        {"unbind", [](GetHttpData& w) { return w.ReqData_quickLoginUnbind(nullptr); }, nullptr,
         "userId"},
    };
    auto tokenOf = [](const Json& body) {
        const Json& common = body.contains("common") ? body.at("common") : body;
        return common.at("tokenId").get<std::string>();
    };
    std::atomic<bool> done{false};
    std::thread logins([&] {
        for (int i = 0; !done; ++i) {
            const std::string n = std::to_string(i);
            if (i % 2 == 0) {
                mSdkContext.mUserInfo().praseToBaseInfo(Json::parse(
                    R"({"tokenId":"T-)" + n + R"(","loginType":"1","userInfo":{"id":"U-)" + n +
                    R"(","userName":"n"}})"));
            } else {
                std::lock_guard<std::mutex> lock(mAccountStateMutex);
                mSdkContext.mUserInfo().update(
                    [&](UserInfo::Fields& f) { f.userId = L"U-" + std::to_wstring(i); });
                mSdkContext.mUserInfo().setTokenId(L"T-" + std::to_wstring(i));
            }
        }
    });
    std::mutex resultsMutex;
    std::vector<std::string> mismatches;
    std::vector<std::thread> builders;
    for (const BodyCase& c : bodies) {
        builders.emplace_back([&, c] {
            GetHttpData worker;
            for (int i = 0; i < 500; ++i) {
                Json body;
                if (!VenlarkJson::try_parse(c.build(worker), body)) {
                    std::lock_guard<std::mutex> lock(resultsMutex);
                    mismatches.push_back(std::string(c.name) + ": not JSON");
                    return;
                }
                const Json& holder = c.idObject != nullptr ? body.at(c.idObject) : body;
                const std::string id = holder.at(c.idMember).get<std::string>();
                const std::string token = tokenOf(body);
                if (id.empty() && token.empty()) continue;  // before the first login
                if (id.size() < 2 || token.size() < 2 || id.substr(2) != token.substr(2)) {
                    std::lock_guard<std::mutex> lock(resultsMutex);
                    mismatches.push_back(std::string(c.name) + ": " + id + " with " + token);
                }
            }
        });
    }
    for (std::thread& t : builders) t.join();
    done = true;
    logins.join();
    mSdkContext.mUserInfo().update([](UserInfo::Fields& f) { f = UserInfo::Fields(); });
    EXPECT_TRUE(mismatches.empty())
        << mismatches.size() << " bodies, first: " << (mismatches.empty() ? "" : mismatches[0]);
}

}  // namespace
