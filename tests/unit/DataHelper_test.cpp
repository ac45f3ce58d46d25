#include "core/DataHelper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "tests/support/LogCapture.h"

namespace {

using Strings = std::vector<std::string>;
using WStrings = std::vector<std::wstring>;

// ---- conversions ----

struct Utf8Case {
    std::wstring wide;
    std::string utf8;
};

TEST(DataHelperConversion, Utf8RoundTrips) {
    // The rows cover UTF-8 sequences of one to four bytes. The last row passes explicit lengths,
    // because building a string from the bare literal would stop at the NUL.
    const Utf8Case cases[] = {
        {L"", ""},
        {L"plain ascii", "plain ascii"},
        {L"\u00e9", "\xC3\xA9"},
        {L"\u4e2d\u6587", "\xE4\xB8\xAD\xE6\x96\x87"},
        {L"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},  // every byte, NUL included
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DataHelper::WideToUtf8(c.wide), c.utf8);
        EXPECT_EQ(DataHelper::Utf8ToWide(c.utf8), c.wide);
    }
}

TEST(DataHelperConversion, InvalidUtf8BecomesReplacementCharacters) {
    // A malformed sequence yields one U+FFFD as a whole, not one per byte: the three bytes ED A0
    // 80 give a single replacement. The first literal is split because "b" is a hex digit and
    // would otherwise be read as part of the \xFF escape.
    const struct {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"a\xFF"
         "b",
         L"a\uFFFDb"},                    // byte that never starts a sequence
        {"\x80", L"\uFFFD"},              // lone continuation byte
        {"\xC3", L"\uFFFD"},              // sequence cut by the end
        {"\xE4\xB8x", L"\uFFFDx"},        // cut by an ASCII byte, which survives
        {"\xED\xA0\x80", L"\uFFFD"},      // encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD"},  // above U+10FFFF
        {"\xC0\xAF", L"\uFFFD"},          // overlong form of '/'
        {"ok\xC3\xA9\xC3", L"ok\u00e9\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DataHelper::Utf8ToWide(c.utf8), c.wide)
            << "input of " << c.utf8.size() << " bytes";
    }
}

TEST(DataHelperConversion, UnpairedSurrogatesAreReplacedOnTheWayOut) {
    EXPECT_EQ(DataHelper::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))),
              "\xEF\xBF\xBD");
    EXPECT_EQ(DataHelper::WideToUtf16(std::wstring(1, static_cast<wchar_t>(0xDC00))), u"\uFFFD");
    // A high surrogate followed by an ordinary character is replaced alone, and the "x" after it
    // survives.
    EXPECT_EQ(DataHelper::Utf16ToWide(std::u16string(1, char16_t(0xD83D)) + u"x"), L"\uFFFDx");
    EXPECT_EQ(DataHelper::Utf16ToWide(std::u16string(1, char16_t(0xDE00))), L"\uFFFD");
}

TEST(DataHelperConversion, Utf16CountsCharactersOutsideTheBmpAsTwoUnits) {
    // U+1F600 minus 0x10000 is 0xF600. Its upper ten bits, 0x3D, give D83D and its lower ten,
    // 0x200, give DE00, so three characters become four units.
    const std::wstring wide = L"a\U0001F600\u00e9";
    const std::u16string utf16 = DataHelper::WideToUtf16(wide);
    ASSERT_EQ(utf16.size(), 4u);
    EXPECT_EQ(utf16[1], 0xD83D);
    EXPECT_EQ(utf16[2], 0xDE00);
    EXPECT_EQ(DataHelper::Utf16ToWide(utf16), wide);
    EXPECT_EQ(DataHelper::FromGameText(u"x\U00010348y"), L"x\U00010348y");
    // A null pointer counts as empty text.
    EXPECT_EQ(DataHelper::FromGameText(nullptr), L"");
}

TEST(DataHelperConversion, AnsiFormsAreUtf8AndEndAtTheFirstNul) {
    // The ANSI code page is UTF-8 here.
    EXPECT_EQ(DataHelper::AnsiToWide("caf\xC3\xA9"), L"caf\u00e9");
    EXPECT_EQ(DataHelper::WideToAnsi(L"caf\u00e9"), "caf\xC3\xA9");

    // The explicit length of 5 keeps the NUL and "cd" inside the strings, so the results show that
    // conversion stops at the NUL even when the length reaches past it.
    const std::string narrow("ab\0cd", 5);
    const std::wstring wide(L"ab\0cd", 5);
    EXPECT_EQ(DataHelper::AnsiToWide(narrow), L"ab");
    EXPECT_EQ(DataHelper::AnsiBufferToWide(narrow.data(), narrow.size()), L"ab");
    EXPECT_EQ(DataHelper::WideToAnsi(wide), "ab");
    EXPECT_EQ(DataHelper::WideBufferToAnsi(wide.data(), wide.size()), "ab");

    // A buffer is read for exactly its length, not up to a terminator.
    EXPECT_EQ(DataHelper::AnsiBufferToWide("abcdef", 3), L"abc");
    EXPECT_EQ(DataHelper::WideBufferToAnsi(L"abcdef", 3), "abc");

    EXPECT_EQ(DataHelper::AnsiToWide(""), L"");
    // A null buffer is accepted when its length is zero.
    EXPECT_EQ(DataHelper::AnsiBufferToWide(nullptr, 0), L"");
    EXPECT_EQ(DataHelper::WideBufferToAnsi(nullptr, 0), "");
    EXPECT_EQ(DataHelper::AnsiToWide("\xFF"), L"\uFFFD");
}

// ---- TryParseJson ----

class DataHelperJson : public ::testing::Test {
  protected:
    // Logging is switched on because the tests count log lines, whatever state an earlier test
    // left behind. TearDown also runs after a failed ASSERT, so the saved sink and switch come
    // back in that case too.
    void SetUp() override {
        savedSink_ = mLogSink.load();
        savedEnabled_ = mLogEnabled.load();
        mLogEnabled.store(true);
    }
    void TearDown() override {
        mLogSink.store(savedSink_);
        mLogEnabled.store(savedEnabled_);
    }
    LogSinkFn savedSink_ = nullptr;
    bool savedEnabled_ = true;
};

TEST_F(DataHelperJson, EmptyTextIsTrueAndLeavesTheValue) {
    LogCapture capture;
    Json out = {{"kept", 1}};
    // Empty text counts as success without parsing anything, so true alone does not mean that the
    // value was replaced. A single space, by contrast, is malformed.
    EXPECT_TRUE(DataHelper::TryParseJson(L"", out));
    EXPECT_EQ(out, (Json{{"kept", 1}}));
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(DataHelperJson, MalformedTextIsFalseLogsOneLineAndLeavesTheValue) {
    for (const std::wstring text : {L"{", L"[1,]", L"{\"a\":1} trailing", L" "}) {
        // A new capture for each text keeps the expected count at one line.
        LogCapture capture;
        Json out = {{"kept", 1}};
        EXPECT_FALSE(DataHelper::TryParseJson(text, out));
        // The extra parentheses stop the macro from taking the comma inside the braces as an
        // argument separator.
        EXPECT_EQ(out, (Json{{"kept", 1}}));
        auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 0);
        // rfind with position 0 can match only at the start, so this is a prefix test. The size
        // check after it makes sure that some reason follows the prefix.
        EXPECT_EQ(lines[0].utf8.rfind("[info]DataHelper::TryParseJson,e=", 0), 0u) << lines[0].utf8;
        EXPECT_GT(lines[0].utf8.size(), std::string("[info]DataHelper::TryParseJson,e=").size());
    }
}

TEST_F(DataHelperJson, TheFailureLineNeverQuotesTheText) {
    // The marker word sits in an unterminated string, in a bare value and at the very start, so a
    // message that quoted the token being read would show it. The line must still say "parse
    // error" to be of use.
    for (const std::wstring text :
         {L"{\"token\":\"SECRET-TOKEN", L"{\"pwd\":SECRETPWD}", L"SECRETWORD"}) {
        LogCapture capture;
        Json out;
        EXPECT_FALSE(DataHelper::TryParseJson(text, out));
        auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].utf8.find("SECRET"), std::string::npos) << lines[0].utf8;
        EXPECT_NE(lines[0].utf8.find("parse error"), std::string::npos) << lines[0].utf8;
    }
}

TEST_F(DataHelperJson, ValidTextReplacesTheValue) {
    LogCapture capture;
    Json out = {{"kept", 1}};
    // The wide characters must arrive as UTF-8 inside the parsed value: three bytes for U+4E2D,
    // then four for U+1F600.
    ASSERT_TRUE(DataHelper::TryParseJson(L"{\"name\":\"\u4e2d\U0001F600\",\"n\":[1,2]}", out));
    EXPECT_FALSE(out.contains("kept"));
    EXPECT_EQ(out["name"], "\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(out["n"], (Json{1, 2}));
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(DataHelperJson, MalformedTextWithoutSinkIsStillFalse) {
    // With no sink to call, the failure path must still return false rather than call through a
    // null pointer.
    mLogSink.store(nullptr);
    Json out;
    EXPECT_FALSE(DataHelper::TryParseJson(L"{", out));
}

// ---- masking, trimming, case, URL encoding, Base64 ----

TEST(DataHelperText, MaskTextShowsAtMostFourCharactersWhateverTheLength) {
    const struct {
        std::wstring in;
        std::wstring out;
    } cases[] = {
        {L"", L"******"},
        {L"abc", L"******"},
        {L"abcd", L"a******"},
        {L"abcdefg", L"a******"},
        {L"abcdefgh", L"a******h"},
        {L"abcdefghijk", L"a******k"},
        // Twelve MAC digits show three of them.
        {L"A1B2C3D4E5F6", L"A1******6"},
        {L"abcdefghijklmno", L"ab******o"},
        {L"abcdefghijklmnop", L"ab******op"},
        // A 21-character token, and a long one.
        {L"tok-0123456789-secret", L"to******et"},
        {std::wstring(100000, L'x') + L"yz", L"xx******yz"},
        // Lengths count UTF-16 units; half a surrogate pair is not shown.
        {L"\U0001F600\U0001F601\U0001F602\U0001F603", L"******"},
        {L"a\U0001F600bcdefghijklm\U0001F601z", L"a******z"},
        {L"\U0001F600bcdefghijklmnopq\U0001F601", L"\U0001F600******\U0001F601"},
    };
    for (const auto& c : cases) {
        const std::wstring masked = DataHelper::MaskText(c.in);
        EXPECT_EQ(masked, c.out) << c.in.size() << " characters";
        EXPECT_LE(DataHelper::WideToUtf16(masked).size(), 6u + 4u);
    }
}

TEST(DataHelperText, TrimHandlesSpaceThenQuoteOnce) {
    // Spaces go first, then quotes, and spaces uncovered by removing the quotes stay: "\" x \""
    // becomes " x ". A run of quotes goes entirely, while tabs are kept.
    const struct {
        std::wstring in;
        std::wstring out;
    } cases[] = {
        {L" \"x\" ", L"x"},   {L"\" x \"", L" x "}, {L"   a b  ", L"a b"},
        {L"\"\"\"v\"", L"v"}, {L"   ", L""},        {L"  \"\"  ", L""},
        {L"", L""},           {L"\tx\t", L"\tx\t"},
    };
    for (const auto& c : cases) {
        std::wstring text = c.in;
        std::wstring& result = DataHelper::Trim(text);
        // Trim edits its argument in place and returns a reference to it, not to a copy.
        EXPECT_EQ(&result, &text);
        EXPECT_EQ(text, c.out) << "from " << testing::PrintToString(c.in);
    }
}

TEST(DataHelperText, ToLowerChangesOnlyAsciiLetters) {
    EXPECT_EQ(DataHelper::ToLower(L"AbC-XYZ_09"), L"abc-xyz_09");
    // Accented, Greek and full-width capitals stay as they are, so the result does not depend on a
    // locale.
    EXPECT_EQ(DataHelper::ToLower(L"\u00C0\u00C9\u0130\u03A3\uFF21"),
              L"\u00C0\u00C9\u0130\u03A3\uFF21");
    EXPECT_EQ(DataHelper::ToLower(L""), L"");
}

TEST(DataHelperText, UrlEncode) {
    // Form encoding turns a space into "+", so a real "+" must become %2B to stay distinct. Other
    // reserved or non-ASCII characters are escaped per UTF-8 byte with upper-case hex digits, as
    // in C3 A9 for U+00E9.
    const struct {
        std::wstring in;
        std::string out;
    } cases[] = {
        {L" ", "+"},
        {L"&", "%26"},
        {L"+", "%2B"},
        {L"\u00e9", "%C3%A9"},
        {L"-_.~", "-_.~"},
        {L"azAZ09", "azAZ09"},
        {L"a=b/c?d%", "a%3Db%2Fc%3Fd%25"},
        {L"\U0001F600", "%F0%9F%98%80"},
        {L"\n", "%0A"},
        {L"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DataHelper::UrlEncode(c.in), c.out);
}

TEST(DataHelperText, Base64IsStandardAndOnOneLine) {
    // The lengths cover all three remainders modulo 3, hence two, one or no padding signs. FF FE
    // splits into the six-bit values 63, 63 and 56, giving "//4=", which shows the standard
    // alphabet rather than the URL-safe one.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"abc", "YWJj"},
        {std::string("\xFF\xFE", 2), "//4="},
        {std::string("\0\0\0", 3), "AAAA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DataHelper::Base64Encode(reinterpret_cast<const unsigned char*>(c.in.data()),
                                           c.in.size()),
                  c.out);
    }
    // Past the length where a MIME encoder would break the line.
    for (size_t n : {54u, 55u, 200u}) {
        std::string bytes(n, 'x');
        std::string encoded = DataHelper::Base64Encode(
            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        // Three bytes, or a final part of three, become four characters: 54 bytes give 72, 55 give
        // 76 and 200 give 268.
        EXPECT_EQ(encoded.size(), (n + 2) / 3 * 4);
        EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
    }
    EXPECT_EQ(DataHelper::Base64Encode(nullptr, 0), "");
}

TEST(DataHelperText, MapToJsonIsAnObjectOfStrings) {
    Json object = DataHelper::MapToJson({{L"b", L"2"}, {L"a", L"\u4e2d"}, {L"c", L""}});
    // The keys come out sorted although "b" was given first, and L"2" stays a string instead of
    // becoming a number.
    EXPECT_EQ(VenlarkJson::dump(object), "{\"a\":\"\xE4\xB8\xAD\",\"b\":\"2\",\"c\":\"\"}");
    EXPECT_EQ(VenlarkJson::dump(DataHelper::MapToJson({})), "{}");
}

// ---- split ----

TEST(DataHelperSplit, SplitDropsEmptyTokens) {
    // The delimiters are a set of single characters, not one separator string: " ;" splits at a
    // space and at a semicolon alike.
    const struct {
        std::string text;
        std::string delimiters;
        Strings tokens;
    } cases[] = {
        {"a,,b,", ",", {"a", "b"}},
        {"", ",", {}},
        {",,,", ",", {}},
        {"abc", ",", {"abc"}},
        {"a b;c", " ;", {"a", "b", "c"}},
        {";a;", ";", {"a"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DataHelper::Split(c.text, c.delimiters), c.tokens) << c.text;
    }
}

TEST(DataHelperSplit, SplitWKeepsEmptyTokensUnlessAsked) {
    // When empty tokens are kept, n delimiters give n + 1 tokens: "a,,b," has three commas and
    // four tokens, and empty text gives one empty token. Skipping them turns empty text into an
    // empty list.
    const struct {
        std::wstring text;
        std::wstring delimiters;
        bool skipEmpty;
        WStrings tokens;
    } cases[] = {
        {L"a,,b,", L",", false, {L"a", L"", L"b", L""}},
        {L"a,,b,", L",", true, {L"a", L"b"}},
        {L"", L",", false, {L""}},
        {L"", L",", true, {}},
        {L"https://a/x|https://b/y\\https://c/z",
         L"\\|",
         true,
         {L"https://a/x", L"https://b/y", L"https://c/z"}},
        {L"https://a/x||", L"\\|", true, {L"https://a/x"}},
        {L"|x\\", L"\\|", false, {L"", L"x", L""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DataHelper::SplitW(c.text, c.delimiters, c.skipEmpty), c.tokens)
            << testing::PrintToString(c.text) << " skipEmpty=" << c.skipEmpty;
    }
}

TEST(DataHelperSplit, EmptyDelimiterSetIsOutOfRange) {
    // The exact message is compared as well as the type, so a different out_of_range error would
    // not pass. An empty delimiter set throws even for empty text, which with a real delimiter
    // simply splits to nothing.
    auto expectInvalidPosition = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid string position");
        }
    };
    expectInvalidPosition([] { DataHelper::Split("a,b", ""); });
    expectInvalidPosition([] { DataHelper::Split("", ""); });
    expectInvalidPosition([] { DataHelper::SplitW(L"a,b", L"", false); });
    expectInvalidPosition([] { DataHelper::SplitW(L"", L"", true); });
}

// ---- UUID ----

struct UuidFields {
    // The time value without the version digit; the other two fields stay as hex text for direct
    // comparison.
    uint64_t t = 0;
    std::string pid;
    std::string mac;
};

// Expects the 36-character layout with dashes at 8, 13, 18 and 23. The time is stored low part
// first, and the top digit of the third group is the version, which the mask removes:
// "01234567-89ab-0def" gives 0x0def89ab01234567.
UuidFields read_uuid(const std::string& text) {
    UuidFields fields;
    uint64_t low = std::stoull(text.substr(0, 8), nullptr, 16);
    uint64_t mid = std::stoull(text.substr(9, 4), nullptr, 16);
    uint64_t high = std::stoull(text.substr(14, 4), nullptr, 16);
    fields.t = low | (mid << 32) | ((high & 0x0FFF) << 48);
    fields.pid = text.substr(19, 4);
    fields.mac = text.substr(24, 12);
    return fields;
}

// True when `text` has the shape of `pattern`: 'h' a lower-case hex digit, 'd' a decimal digit,
// any other character itself.
bool has_shape(const std::string& text, const std::string& pattern) {
    // Equal lengths are checked first, so that one index is valid in both strings.
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (pattern[i]) {
            case 'h':
                if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
                break;
            case 'd':
                if (!(c >= '0' && c <= '9')) return false;
                break;
            default:
                if (c != pattern[i]) return false;
        }
    }
    return true;
}

std::string hex(uint64_t value, int digits) {
    char buffer[32];
    // The width only pads with zeros and never cuts, so callers must mask the value to the digits
    // they want. Sixteen digits at most fit the buffer easily.
    std::snprintf(buffer, sizeof buffer, "%0*llx", digits, static_cast<unsigned long long>(value));
    return buffer;
}

TEST(DataHelperUuid, StringLayout) {
    // The first number fills the first three groups from its highest digit down, and the second
    // fills the last two.
    TimeUuid uuid{0x0123456789abcdefull, 0xfedcba9876543210ull};
    EXPECT_EQ(DataHelper::UuidToString(uuid), "01234567-89ab-cdef-fedc-ba9876543210");
    EXPECT_EQ(DataHelper::UuidToString(TimeUuid{}), "00000000-0000-0000-0000-000000000000");
}

TEST(DataHelperUuid, FieldsCarryTimePidAndMac) {
    // UUID time counts steps of 100 nanoseconds, here from the system clock's own epoch, so
    // microseconds are multiplied by 10. The minute allowed below is 60 times 10,000,000 such
    // steps.
    const uint64_t before =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count()) *
        10;
    const std::string text = DataHelper::UuidToString(DataHelper::GenerateTimeUuid());
    // The fixed 0 that opens the third group is the version digit. Checking the shape first also
    // makes the fixed offsets in read_uuid valid.
    ASSERT_TRUE(has_shape(text, "hhhhhhhh-hhhh-0hhh-hhhh-hhhhhhhhhhhh")) << text;

    UuidFields fields = read_uuid(text);
    EXPECT_GE(fields.t, before);
    EXPECT_LT(fields.t, before + 600'000'000ull);  // within a minute of the clock
    // Only the low 16 bits of the process id fit: 70000 is 0x11170 and shows as "1170".
    EXPECT_EQ(fields.pid, hex(static_cast<uint64_t>(getpid()) & 0xFFFF, 4));
    EXPECT_EQ(fields.mac, hex(DataHelper::GetMacAddress(), 12));
    // The address must fit in 48 bits, or it would need more than the twelve digits of its group.
    EXPECT_LT(DataHelper::GetMacAddress(), 1ull << 48);
}

TEST(DataHelperUuid, TwoInARowDiffer) {
    std::string first = DataHelper::UuidToString(DataHelper::GenerateTimeUuid());
    std::string second = DataHelper::UuidToString(DataHelper::GenerateTimeUuid());
    EXPECT_NE(first, second);
    // The later UUID must also carry the larger time, even when both calls fall within the same
    // clock reading.
    EXPECT_GT(read_uuid(second).t, read_uuid(first).t);
}

TEST(DataHelperUuid, AClockNotAheadOfTheLastUuidGivesLastPlusOne) {
    const uint64_t saved = mLastUuidTime;
    // A last value in the future: the clock reads as "not later", as within one microsecond.
    const uint64_t future = saved + (uint64_t{1} << 40);
    mLastUuidTime = future;
    uint64_t t1 = read_uuid(DataHelper::UuidToString(DataHelper::GenerateTimeUuid())).t;
    uint64_t t2 = read_uuid(DataHelper::UuidToString(DataHelper::GenerateTimeUuid())).t;
    EXPECT_EQ(t1, future + 1);
    EXPECT_EQ(t2, future + 2);
    EXPECT_EQ(mLastUuidTime, future + 2);
    // Left in place, the future value would push later UUIDs past the one-minute bound in
    // FieldsCarryTimePidAndMac. The checks above are EXPECTs, so a failed one does not skip this
    // line.
    mLastUuidTime = saved;
}

TEST(DataHelperUuid, ConcurrentCallersGetDistinctValues) {
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    // Sized before the threads start, so that the outer vector never moves and each thread appends
    // only to its own list without a lock.
    std::vector<std::vector<std::string>> made(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs.
        threads.emplace_back([&made, i] {
            for (int k = 0; k < kEach; ++k) {
                made[i].push_back(DataHelper::UuidToString(DataHelper::GenerateTimeUuid()));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::string> all;
    for (const auto& list : made) {
        // Each thread sees its own values strictly increasing.
        for (size_t k = 1; k < list.size(); ++k) {
            EXPECT_GT(read_uuid(list[k]).t, read_uuid(list[k - 1]).t);
        }
        all.insert(list.begin(), list.end());
    }
    // The set drops duplicates, so 4 times 200 calls must leave 800 entries.
    EXPECT_EQ(all.size(), size_t{kThreads * kEach});
}

// ---- random integers and time ----

class DataHelperRandom : public ::testing::Test {
  protected:
    // The whole engine state is copied, so restoring it resumes the sequence as though the test
    // had drawn nothing.
    void SetUp() override { saved_ = mRandomEngine; }
    void TearDown() override { mRandomEngine = saved_; }
    std::mt19937 saved_;
};

TEST_F(DataHelperRandom, DrawsLow31BitsModuloN) {
    mRandomEngine.seed(12345);
    // The reference engine runs in step with the real one across all values of n, so a call that
    // drew twice, or skipped its draw for n = 1, would upset later results. A raw 0x80000005 loses
    // its top bit, becomes 5, and gives 5 for n = 7 and 1 for n = 2.
    std::mt19937 reference(12345);
    for (int n : {1, 2, 7, 62, 1000, INT_MAX}) {
        for (int k = 0; k < 50; ++k) {
            int expected = static_cast<int>((reference() & 0x7FFFFFFFu) % static_cast<unsigned>(n));
            EXPECT_EQ(DataHelper::RandomInt(n), expected) << "n=" << n;
        }
    }
}

TEST_F(DataHelperRandom, StaysInRangeAndCoversIt) {
    std::set<int> seen;
    // With 2000 draws over ten values, the chance of missing one is negligible, so the coverage
    // check below needs no fixed seed.
    for (int k = 0; k < 2000; ++k) {
        int value = DataHelper::RandomInt(10);
        ASSERT_GE(value, 0);
        ASSERT_LT(value, 10);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 10u);
    for (int k = 0; k < 100; ++k) EXPECT_EQ(DataHelper::RandomInt(1), 0);
}

TEST_F(DataHelperRandom, ConcurrentDrawsStayInRange) {
    std::vector<std::thread> threads;
    // The threads only count bad values, and the total is checked once they have all been joined.
    std::atomic<int> bad{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&bad] {
            for (int k = 0; k < 5000; ++k) {
                int value = DataHelper::RandomInt(62);
                if (value < 0 || value >= 62) ++bad;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(DataHelperTime, MillisAndLocalTime) {
    // Clock readings on both sides bracket the call, so the test needs no tolerance, provided the
    // system clock is not set back meanwhile.
    const int64_t before = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    const int64_t now = current_time_millis();
    const int64_t after = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    const std::string hms = local_time_hms();
    ASSERT_TRUE(has_shape(hms, "dd:dd:dd")) << hms;
    EXPECT_LE(std::stoi(hms.substr(0, 2)), 23);
    EXPECT_LE(std::stoi(hms.substr(3, 2)), 59);
    // Seconds may reach 60 because the C time structure leaves room for a leap second.
    EXPECT_LE(std::stoi(hms.substr(6, 2)), 60);
}

}  // namespace
