// Every entry of the API table called from a host program that loads the shared library as a
// game does, with every kind of bad input: nothing crashes and each entry answers its code.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/HostFixture.h"

namespace {

// Loads the library for a test, starts it with callbacks that ignore what they are given, and
// calls the API entries with size limits, malformed text and plain arguments. The malformed texts
// live in statics, so the parameterised suite can pick one by index and hand bare pointers to the
// library. Log lines are counted in one process-wide atomic that no test resets, so a check on it
// can ask for more than zero but not for an exact number.
std::atomic<int> g_lines{0};
void sink(int, const char16_t*, int length) {
    if (length >= 0) g_lines.fetch_add(1);
}
void pay_result(int, const char16_t*, int, const char16_t*, int) {}
void gift_result(int, const char16_t*, int, const char16_t*, int) {}
void spreads_result(const char16_t*, int, const char16_t*, int) {}
void json_slot(int, const char16_t*, int) {}

// Writes `depth` times the opening character and `member`, then `depth` closing characters:
// deep(u'[', u']', 3, u"") gives [[[]]]. The reserve counts one opening, one member and one
// closing per level, so the text is built without reallocating.
std::u16string deep(char16_t open, char16_t close, size_t depth, const std::u16string& member) {
    std::u16string text;
    text.reserve(depth * (member.size() + 2));
    for (size_t i = 0; i < depth; ++i) {
        text += open;
        text += member;
    }
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
}

// Every text a game could get wrong; null is the first.
std::vector<const char16_t*> bad_texts() {
    // Unpaired surrogates: a high one before a letter, a low one after a letter and a high one
    // before a brace. The literal is split after D800 because a hex escape takes in the hex digits
    // that follow, and "abc" would become part of it.
    static const std::u16string lone =
        u"\xD800"
        u"abc\xDC00"
        u"{\xDBFF}";
    // 1 << 20 is 1,048,576 characters, which is two MiB in memory because a char16_t takes two
    // bytes.
    static const std::u16string mib(1 << 20, u'x');
    static const std::u16string mibJson =
        u"{\"roleID\":\"" + std::u16string(1 << 20, u'r') + u"\"}";
    static const std::u16string deepArray = deep(u'[', u']', 100000, u"");
    // Built by hand because deep() would leave the innermost member without a value, as in
    // {"a":{"a":}}. Here the innermost value is {}, so the text is well formed and just its depth
    // is extreme.
    static const std::u16string deepObjectFixed = [] {
        // {"a":{"a":...{}...}}
        std::u16string t;
        for (int i = 0; i < 100000; ++i) t += u"{\"a\":";
        t += u"{}";
        for (int i = 0; i < 100000; ++i) t += u"}";
        return t;
    }();
    // A shallow object whose members hold the trouble: an object as loginName and the
    // 100,000-level array as two of the values, so the depth is met inside a member and not at the
    // start of the text.
    static const std::u16string deepMember =
        u"{\"userPwd\":\"pw\",\"loginName\":{},\"roleID\":\"R\",\"rolelv\":\"1\","
        u"\"roleviplv\":\"1\",\"roleName\":\"n\",\"serverID\":\"S\",\"gameServerName\":\"g\","
        u"\"Params\":\"\",\"ConfirmUserAgreementVer\":" +
        deepArray + u",\"ConfirmPrivacyAgreementVer\":\"1\",\"idType\":" + deepArray +
        u",\"realName\":\"r\",\"idNum\":\"1\"}";
    // The position in this list is the test parameter. The pointers lead to statics or literals,
    // so they stay valid after the returned vector is gone.
    return {nullptr,
            u"",
            lone.c_str(),
            mib.c_str(),
            mibJson.c_str(),
            u"{",
            u"{\"a\":",
            u"[]",
            u"[1,2]",
            u"1",
            u"-1e999",
            u"\"text\"",
            u"true",
            u"null",
            u"{}",
            u"{\"userPwd\":[1],\"loginName\":{}}",
            u"{\"cef_browser\":\"1\",\"GameWindowHwnd\":\"0xffffffffffffffffff\"}",
            u"{\"cef_browser\":{},\"GameWindowHwnd\":[]}",
            deepArray.c_str(),
            deepObjectFixed.c_str(),
            deepMember.c_str()};
}

// Gives a test a started library. The init table is a member, so it outlives the calls made
// through `api`, and the callbacks it names do nothing but count log lines.
class HostApi : public ::testing::Test {
  protected:
    void SetUp() override {
        VenlarkInitFn init = nullptr;
        ASSERT_NO_FATAL_FAILURE(load_sdk(VENLARK_SDK_LIBRARY, handle, init, quit));
        table = empty_table();
        table.logCallback = &sink;
        table.onPayResult = &pay_result;
        table.onGiftExchangeResult = &gift_result;
        table.onChannelSpreadsResult = &spreads_result;
        table.onExitNotice = &json_slot;
        table.onRegisterResult = &json_slot;
        table.onIdentityAuthResult = &json_slot;
        table.onProtocolResult = &json_slot;
        table.onShowGameUI = &json_slot;
        // A refusal is reported by a special value that is not null, so both checks are needed
        // before `api` may be used.
        api = init(u"1", u"1.0", u"x", u"{}", &table);
        ASSERT_NE(api, nullptr);
        ASSERT_NE(api, VENLARK_INIT_REFUSED);
    }
    // GoogleTest runs this even when SetUp failed, hence the null checks. The quit comes before
    // dlclose because its code is part of the library.
    void TearDown() override {
        if (quit) quit();
        if (handle) dlclose(handle);
    }

    void* handle = nullptr;
    VenlarkQuitFn quit = nullptr;
    VenlarkSDKInitStruct table;
    VenlarkSDKApiTable* api = nullptr;
};

}  // namespace

// 104857600 bytes (100 * 1024 * 1024) is the largest request granted, and one byte more gives
// null, as do negative sizes. The release entry must ignore a block already released, an address
// it did not hand out and null.
TEST_F(HostApi, AllocHGlobalLimits) {
    void* largest = api->Venlark_AllocHGlobal(104857600);
    ASSERT_NE(largest, nullptr);
    std::memset(largest, 1, 104857600);
    api->Venlark_FreeHGlobal(largest);
    api->Venlark_FreeHGlobal(largest);
    EXPECT_EQ(api->Venlark_AllocHGlobal(104857601), nullptr);
    EXPECT_EQ(api->Venlark_AllocHGlobal(-1), nullptr);
    EXPECT_EQ(api->Venlark_AllocHGlobal(INT32_MIN), nullptr);
    // A request for zero bytes still returns a real pointer, which has to be released like other
    // blocks.
    void* none = api->Venlark_AllocHGlobal(0);
    EXPECT_NE(none, nullptr);
    api->Venlark_FreeHGlobal(none);
    int local = 0;
    api->Venlark_FreeHGlobal(&local);
    api->Venlark_FreeHGlobal(nullptr);
}

// The parameter is an index into bad_texts(), so a failure report prints a small number and not a
// text of a million characters.
class HostApiBadText : public HostApi, public ::testing::WithParamInterface<size_t> {};

// One text at a time: each case stays well inside the test time-out under the sanitizers.
TEST_P(HostApiBadText, EveryEntrySurvivesItWithItsDocumentedCode) {
    const char16_t* t = bad_texts().at(GetParam());
    EXPECT_NE(api->Venlark_GetVersion(), nullptr);
    for (bool on : {true, false}) {
        api->Venlark_SetTraceLog(on);
        api->Venlark_SetLogSwitch(true);
        // Pay refuses every bad text; with no channel loaded a good one is refused too.
        EXPECT_EQ(api->Venlark_Pay(t, t, t, t, t, t, t, t), -1);
        // Good values in the other places, so the bad text is met in the last argument alone.
        EXPECT_EQ(api->Venlark_Pay(u"P", u"1", u"CNY", u"n", u"1", u"d", u"u", t), -1);
        api->Venlark_SetGameInfo(1, t);
        api->Venlark_PlayerLevelUp(2, t);
        api->Venlark_SendGameInfoLog(t, t, t);
        api->Venlark_SendAnalyticsInfoLog(t, t, t);
        api->Venlark_SetSpecialAttributes(t, t, t);
        api->Venlark_SetSpecialAttributes(u"k", u"v", t);
        // A non-null answer belongs to the caller and has to go back through the library's own
        // release entry.
        if (VenlarkChar* answer = api->Venlark_Query_Data(t, t)) api->Venlark_FreeHGlobal(answer);
        api->Venlark_GiftExchange(t, t, t);
        api->Venlark_Channel_Spreads(t, t);
        api->SetLanguage(t);
        api->Open_Web_Browser(t, t, t);
        api->Open_Web_Browser(u"ftp://x", t, nullptr);
        EXPECT_EQ(api->Venlark_LoginEx(t), -1);
        EXPECT_EQ(api->Venlark_Register(t), -1);
        EXPECT_EQ(api->IdentityAuthentication(t), -1);
        EXPECT_EQ(api->ConfirmationProtocol(t), -1);
        EXPECT_EQ(api->GetPROTOCOL(t), 0);
    }
}

// Range leaves out its end, so the 21 texts give the cases 0 to 20, and a text added to the list
// gets its case without a change here.
INSTANTIATE_TEST_SUITE_P(Texts, HostApiBadText, ::testing::Range<size_t>(0, bad_texts().size()));

TEST_F(HostApi, EntriesWithoutTextAnswerAtOnce) {
    EXPECT_EQ(api->Venlark_Login(1), 0);
    EXPECT_EQ(api->Venlark_Logout(1), 0);
    api->Venlark_GoCenter();
    api->Venlark_SwitchAccount();
    api->Venlark_CleanSpecAttr();
    api->EnterServiceQuestion();
    api->Venlark_ExitGame(true);
    api->Venlark_ExitGame(false);
    api->GetNewReplyInfo();
    // Lines logged during the start-up count as well, since the sink is already in the table when
    // init runs.
    EXPECT_GT(g_lines.load(), 0);
}
