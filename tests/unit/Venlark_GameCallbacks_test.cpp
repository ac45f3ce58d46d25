/*
 * Checks how SDK results reach the game through its table of function pointers, and how that table
 * is copied. Recorders sit in the slots and append each call to a global list, which the tests
 * compare with the expected slots, numbers and UTF-16 texts. The wrappers are run from one shared
 * list of cases against a full table, no table, an empty one and copied ones. The fixture swaps
 * the global table, sink and copy for its own and puts them back afterwards.
 */
#include "core/Venlark_GameCallbacks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Venlark_Log.h"

namespace {

// One call of a slot as the game saw it.
struct Call {
    int slot = 0;
    std::vector<int> ints;
    std::vector<std::u16string> texts;
    bool textsValid = true;  // every text non-null, zero-terminated after its length

    // Expected calls keep textsValid at its default of true, so a null or unterminated text fails
    // the comparison even when the characters match.
    bool operator==(const Call& other) const {
        return slot == other.slot && ints == other.ints && texts == other.texts &&
               textsValid == other.textsValid;
    }
};

// GoogleTest finds this overload by its argument type and uses it to print calls when a comparison
// fails.
void PrintTo(const Call& call, std::ostream* os) {
    *os << "slot " << call.slot << " ints(";
    for (int v : call.ints) *os << v << ' ';
    *os << ") texts(";
    for (const auto& t : call.texts) *os << testing::PrintToString(t) << ' ';
    *os << ") valid=" << call.textsValid;
}

// Global because the slots are plain function pointers with no context argument through which a
// recorder could be given its own list.
std::vector<Call> g_calls;

void add_text(Call& call, const VenlarkChar* text, int length) {
    // A bad text still adds an empty entry, so the number and position of the texts stay
    // comparable.
    if (text == nullptr || length < 0) {
        call.textsValid = false;
        call.texts.emplace_back();
        return;
    }
    // Reads the unit just past the counted ones, which the slot's contract requires to be the
    // terminating zero.
    if (text[length] != 0) call.textsValid = false;
    call.texts.emplace_back(text, static_cast<size_t>(length));
}

Call make(int slot) {
    Call call;
    call.slot = slot;
    return call;
}

// Recorders with the signatures of the table's slots.
template <int Slot>
void rec_none() {
    // With the slot number as a template argument, every slot gets a distinct function with its
    // own address, so a bare pointer can still report where it was called.
    g_calls.push_back(make(Slot));
}
template <int Slot>
void rec_text(const VenlarkChar* t, int n) {
    Call c = make(Slot);
    add_text(c, t, n);
    g_calls.push_back(c);
}
template <int Slot>
void rec_int_text(int v, const VenlarkChar* t, int n) {
    Call c = make(Slot);
    c.ints.push_back(v);
    add_text(c, t, n);
    g_calls.push_back(c);
}
template <int Slot>
void rec_text_text(const VenlarkChar* t1, int n1, const VenlarkChar* t2, int n2) {
    Call c = make(Slot);
    add_text(c, t1, n1);
    add_text(c, t2, n2);
    g_calls.push_back(c);
}
template <int Slot>
void rec_int_text_text(int v, const VenlarkChar* t1, int n1, const VenlarkChar* t2, int n2) {
    Call c = make(Slot);
    c.ints.push_back(v);
    add_text(c, t1, n1);
    add_text(c, t2, n2);
    g_calls.push_back(c);
}
void rec_log(int level, const VenlarkChar* t, int n) {
    rec_int_text<1>(level, t, n);
}

// Fills all 22 slots, the reserved ones included, so that a stray call to a reserved slot is
// recorded instead of going unnoticed.
VenlarkSDKInitStruct full_table() {
    VenlarkSDKInitStruct table{};
    table.initStructSize = sizeof(VenlarkSDKInitStruct);
    table.interfaceVersion = 1;
    table.logCallback = &rec_log;
    table.onInitResult = &rec_text<2>;
    table.onPayResult = &rec_int_text_text<3>;
    table.onInitSuccess = &rec_none<4>;
    table.onInitFail = &rec_int_text<5>;
    table.onLoginSuccess = &rec_text_text<6>;
    table.onSwitchAccount = &rec_int_text_text<7>;
    table.onLoginFail = &rec_int_text<8>;
    table.onLogout = &rec_none<9>;
    table.reserved10 = &rec_none<10>;
    table.onExitNotice = &rec_int_text<11>;
    table.reserved12 = &rec_none<12>;
    table.reserved13 = &rec_none<13>;
    table.onGiftExchangeResult = &rec_int_text_text<14>;
    table.onChannelSpreadsResult = &rec_text_text<15>;
    table.onLoginResult = &rec_int_text<16>;
    table.onRegisterResult = &rec_int_text<17>;
    table.onIdentityAuthResult = &rec_int_text<18>;
    table.onProtocolResult = &rec_int_text<19>;
    table.reserved20 = &rec_none<20>;
    table.onShowGameUI = &rec_int_text<21>;
    table.reserved22 = &rec_none<22>;
    return table;
}

Call call_of(int slot, std::vector<int> ints, std::vector<std::u16string> texts) {
    Call call;
    call.slot = slot;
    call.ints = std::move(ints);
    call.texts = std::move(texts);
    return call;
}

class GameCallbacksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The globals are saved as they stand, the struct byte by byte, so a test may overwrite
        // them freely and TearDown can restore them exactly.
        std::memcpy(&savedCopy_, &mInitStruct, sizeof mInitStruct);
        savedTable_ = mGameCallbacks.load();
        savedSink_ = mLogSink.load();
        g_calls.clear();
        table_ = full_table();
        // The global points at the fixture's own member, so a test can clear or replace a slot in
        // table_ and the next call sees it.
        mGameCallbacks.store(&table_);
    }
    void TearDown() override {
        // Put back before the fixture is destroyed, since the global must not keep pointing into
        // it.
        mGameCallbacks.store(savedTable_);
        mLogSink.store(savedSink_);
        std::memcpy(&mInitStruct, &savedCopy_, sizeof mInitStruct);
        g_calls.clear();
    }

    VenlarkSDKInitStruct table_{};
    VenlarkSDKInitStruct savedCopy_{};
    VenlarkSDKInitStruct* savedTable_ = nullptr;
    LogSinkFn savedSink_ = nullptr;
};

// Every wrapper with every slot it reaches, in order.
struct WrapperCase {
    const char* name;
    std::function<void()> call;
    std::vector<Call> expected;
};

std::vector<WrapperCase> wrapper_cases() {
    // The same text in both encodings: the wrappers take the wide form and the game must receive
    // the UTF-16 one. The non-ASCII character would show a conversion that handles only ASCII.
    const std::u16string json = u"{\"code\":\"0\",\"msg\":\"\u4e2d\"}";
    const std::wstring wjson = L"{\"code\":\"0\",\"msg\":\"\u4e2d\"}";
    // An init result reaches two slots, first 4 or 5 depending on the outcome and then 2 with the
    // same text. Register, protocol and show game ui pass a fixed 0 as their number. The lambdas
    // that use the JSON capture it by value, because they run after this function has returned.
    return {
        {"init success",
         [=] { callback_init_result(true, wjson); },
         {call_of(4, {}, {}), call_of(2, {}, {json})}},
        {"init failure",
         [=] { callback_init_result(false, wjson); },
         {call_of(5, {0}, {json}), call_of(2, {}, {json})}},
        {"switch account",
         [] { callback_switch_account(true, L"", L""); },
         {call_of(7, {1}, {u"", u""})}},
        {"switch account off",
         [] { callback_switch_account(false, L"one", L"two"); },
         {call_of(7, {0}, {u"one", u"two"})}},
        {"pay result",
         [] { callback_pay_result(102, L"", L"reason"); },
         {call_of(3, {102}, {u"", u"reason"})}},
        {"gift result",
         [] { callback_gift_exchange_result(-1, L"code", L"text"); },
         {call_of(14, {-1}, {u"code", u"text"})}},
        {"channel spreads: data first, key second",
         [] { callback_channel_spreads_result(L"get_account_bind_list", L"{\"list\":[]}"); },
         {call_of(15, {}, {u"{\"list\":[]}", u"get_account_bind_list"})}},
        {"register", [=] { callback_register_result(wjson); }, {call_of(17, {0}, {json})}},
        {"protocol", [=] { callback_protocol_result(wjson); }, {call_of(19, {0}, {json})}},
        {"show game ui",
         [] { callback_show_game_ui(L"{\"usage\":\"ui_venlark_login\"}"); },
         {call_of(21, {0}, {u"{\"usage\":\"ui_venlark_login\"}"})}},
    };
}

TEST_F(GameCallbacksTest, EveryWrapperCallsItsSlotWithItsArgumentOrder) {
    for (const auto& c : wrapper_cases()) {
        // Cleared for every case, so each wrapper is compared with its own calls only.
        g_calls.clear();
        c.call();
        EXPECT_EQ(g_calls, c.expected) << c.name;
    }
    // True reports that the slot was really called; the tests without a table or slot expect false
    // from the same function.
    EXPECT_TRUE(callback_show_game_ui(L"{}"));
}

TEST_F(GameCallbacksTest, NoTableMeansNothingIsCalled) {
    mGameCallbacks.store(nullptr);
    for (const auto& c : wrapper_cases()) c.call();
    EXPECT_FALSE(callback_show_game_ui(L"{}"));
    EXPECT_FALSE(invoke_game_slot(&VenlarkSDKInitStruct::onLogout));
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(GameCallbacksTest, NullSlotsAreSkipped) {
    // Value-initialised, so the table exists but every slot in it is null, which is a different
    // path from having no table at all.
    VenlarkSDKInitStruct empty{};
    mGameCallbacks.store(&empty);
    for (const auto& c : wrapper_cases()) c.call();
    EXPECT_FALSE(callback_show_game_ui(L"{}"));
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(GameCallbacksTest, InitResultReachesSlotTwoWhenFourOrFiveIsNull) {
    // Each slot is checked for itself: a missing 4 or 5 must not keep the result from slot 2.
    table_.onInitSuccess = nullptr;
    table_.onInitFail = nullptr;
    callback_init_result(true, L"{\"ok\":1}");
    callback_init_result(false, L"{\"ok\":0}");
    EXPECT_EQ(g_calls, (std::vector<Call>{call_of(2, {}, {u"{\"ok\":1}"}),
                                          call_of(2, {}, {u"{\"ok\":0}"})}));
}

TEST_F(GameCallbacksTest, EmptyTextIsAnEmptyStringNeverNull) {
    callback_register_result(L"");
    callback_channel_spreads_result(L"", L"");
    ASSERT_EQ(g_calls.size(), 2u);
    for (const auto& call : g_calls) {
        EXPECT_TRUE(call.textsValid);  // non-null, terminated, length 0
        for (const auto& text : call.texts) EXPECT_TRUE(text.empty());
    }
}

TEST_F(GameCallbacksTest, TextsAreUtf16WithLengthInCodeUnits) {
    callback_pay_result(0, L"\U0001F600", L"a\U00010348\u00e9");
    ASSERT_EQ(g_calls.size(), 1u);
    const Call& call = g_calls[0];
    EXPECT_TRUE(call.textsValid);
    ASSERT_EQ(call.texts.size(), 2u);
    // U+1F600 lies beyond the 16-bit range and becomes a surrogate pair: 0x1F600 minus 0x10000 is
    // 0xF600, whose upper ten bits give 0xD83D and lower ten 0xDE00.
    EXPECT_EQ(call.texts[0], (std::u16string{char16_t(0xD83D), char16_t(0xDE00)}));
    // One unit for the a, two for the surrogate pair of U+10348 and one for the accented e make 4
    // units, although the text has only 3 characters.
    EXPECT_EQ(call.texts[1].size(), 4u);
    EXPECT_EQ(call.texts[1], u"a\U00010348\u00e9");
}

TEST_F(GameCallbacksTest, DirectCallersFollowTheSameRule) {
    // The slot is picked by member pointer, and texts may be given as std::wstring or as wide
    // literals; both arrive as a pointer with a length.
    EXPECT_TRUE(invoke_game_slot(&VenlarkSDKInitStruct::onLoginSuccess, std::wstring(L"token"),
                                 std::wstring(L"42")));
    EXPECT_TRUE(invoke_game_slot(&VenlarkSDKInitStruct::onLoginResult, 0, std::wstring(L"{}")));
    EXPECT_TRUE(invoke_game_slot(&VenlarkSDKInitStruct::onLoginFail, -1, L"{\"code\":-1}"));
    EXPECT_TRUE(invoke_game_slot(&VenlarkSDKInitStruct::onLogout));
    EXPECT_TRUE(invoke_game_slot(&VenlarkSDKInitStruct::onExitNotice, 18, std::wstring(L"{}")));
    EXPECT_TRUE(invoke_game_slot(&VenlarkSDKInitStruct::onIdentityAuthResult, 0, L"x"));
    EXPECT_EQ(g_calls, (std::vector<Call>{
                           call_of(6, {}, {u"token", u"42"}),
                           call_of(16, {0}, {u"{}"}),
                           call_of(8, {-1}, {u"{\"code\":-1}"}),
                           call_of(9, {}, {}),
                           call_of(11, {18}, {u"{}"}),
                           call_of(18, {0}, {u"x"}),
                       }));
    table_.onLogout = nullptr;
    EXPECT_FALSE(invoke_game_slot(&VenlarkSDKInitStruct::onLogout));
    // Still the six calls from above, so the null slot returned false without calling anything.
    EXPECT_EQ(g_calls.size(), 6u);
}

TEST_F(GameCallbacksTest, ReservedSlotsAreNeverCalled) {
    for (const auto& c : wrapper_cases()) c.call();
    for (const auto& call : g_calls) {
        EXPECT_NE(call.slot, 10);
        EXPECT_NE(call.slot, 12);
        EXPECT_NE(call.slot, 13);
        EXPECT_NE(call.slot, 20);
        EXPECT_NE(call.slot, 22);
    }
}

void throwing_register(int, const VenlarkChar*, int) {
    throw std::runtime_error("game failed");
}

// The wrapper does not catch what the game throws, so code that calls it has to expect exceptions
// from the game.
TEST_F(GameCallbacksTest, AnExceptionOfTheGameReachesTheCaller) {
    table_.onRegisterResult = &throwing_register;
    EXPECT_THROW(callback_register_result(L"{}"), std::runtime_error);
}

// ---- copying the game's table ----

// The bytes of mInitStruct that copy_game_callbacks(size) must take from the game's table.
size_t whole_fields(size_t size) {
    if (size > sizeof(VenlarkSDKInitStruct)) size = sizeof(VenlarkSDKInitStruct);
    // The header is two 4-byte fields and a field is taken whole or not at all: size 6 gives 6 / 4
    // * 4 = 4, so only the first one is copied.
    if (size < 8) return size / 4 * 4;
    // After the header come 8-byte pointers. Size 23 gives 8 + 15 / 8 * 8 = 16, one slot; 183
    // gives 8 + 175 / 8 * 8 = 176, so the last slot is left out. The clamp above turns 500 into
    // the size of the struct.
    return 8 + (size - 8) / 8 * 8;
}

TEST_F(GameCallbacksTest, CopyTakesWholeFieldsUpToTheSize) {
    unsigned char source[sizeof(VenlarkSDKInitStruct)];
    unsigned char before[sizeof(VenlarkSDKInitStruct)];
    for (size_t i = 0; i < sizeof source; ++i) {
        // Source bytes run from 128 to 227 and the earlier ones from 1 to 7, so no value occurs in
        // both and each byte shows where it came from.
        source[i] = static_cast<unsigned char>(0x80 + i % 100);
        before[i] = static_cast<unsigned char>(i % 7 + 1);
    }
    VenlarkSDKInitStruct game;
    // The pointers in this table are only byte patterns; they are copied and compared but must
    // never be called.
    std::memcpy(&game, source, sizeof game);
    for (size_t size :
         {0u, 4u, 6u, 8u, 12u, 16u, 20u, 23u, 24u, 100u, 176u, 180u, 183u, 184u, 500u}) {
        // Refilled for every size, so bytes copied in the previous round cannot pass for bytes of
        // this one.
        std::memcpy(&mInitStruct, before, sizeof before);
        copy_game_callbacks(game, size);
        unsigned char after[sizeof(VenlarkSDKInitStruct)];
        std::memcpy(after, &mInitStruct, sizeof after);
        const size_t copied = whole_fields(size);
        for (size_t i = 0; i < sizeof after; ++i) {
            ASSERT_EQ(after[i], i < copied ? source[i] : before[i])
                << "size " << size << ", byte " << i;
        }
    }
}

TEST_F(GameCallbacksTest, ACopyOfSixteenBytesHoldsOnlyTheLogSlot) {
    // A copy leaves everything beyond its size untouched, so the struct is zeroed first to make
    // the slots after the log callback null.
    std::memset(&mInitStruct, 0, sizeof mInitStruct);
    VenlarkSDKInitStruct game = full_table();
    game.initStructSize = 16;
    copy_game_callbacks(game, 16);
    mGameCallbacks.store(&mInitStruct);
    EXPECT_EQ(mInitStruct.initStructSize, 16);
    EXPECT_EQ(mInitStruct.interfaceVersion, 1);
    EXPECT_EQ(mInitStruct.logCallback, &rec_log);
    for (const auto& c : wrapper_cases()) c.call();
    EXPECT_FALSE(callback_show_game_ui(L"{}"));
    EXPECT_TRUE(g_calls.empty());
    // Slot 1 did come across, so it can be called through the copy while every wrapper above found
    // its slot null.
    EXPECT_TRUE(invoke_game_slot(&VenlarkSDKInitStruct::logCallback, 2, L"line"));
    EXPECT_EQ(g_calls, (std::vector<Call>{call_of(1, {2}, {u"line"})}));
}

TEST_F(GameCallbacksTest, AFullCopyReachesEverySlot) {
    std::memset(&mInitStruct, 0, sizeof mInitStruct);
    // 184 bytes cover the 8-byte header and 22 pointers of 8 bytes each, which is the whole table.
    copy_game_callbacks(full_table(), 184);
    mGameCallbacks.store(&mInitStruct);
    for (const auto& c : wrapper_cases()) {
        g_calls.clear();
        c.call();
        EXPECT_EQ(g_calls, c.expected) << c.name;
    }
    // Header only: nothing of a later table's slots replaces the earlier copy.
    VenlarkSDKInitStruct other{};
    other.initStructSize = 8;
    other.interfaceVersion = 7;
    copy_game_callbacks(other, 8);
    EXPECT_EQ(mInitStruct.initStructSize, 8);
    EXPECT_EQ(mInitStruct.interfaceVersion, 7);
    // The slot still holds the pointer from the full copy, although the second table had null
    // there; a smaller copy does not clear what lies beyond it.
    EXPECT_EQ(mInitStruct.onShowGameUI, &rec_int_text<21>);
}

}  // namespace
