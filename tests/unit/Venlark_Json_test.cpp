/*
 * Fixes the exact text the JSON helpers write and the values they accept when reading. The writing
 * tests compare whole output strings, so key order, spacing and escaping all count. The reading
 * tests follow text through the parser, which either throws or returns false, and then through the
 * readers that turn a parsed value into wide text or a 64-bit integer. Where a read is refused,
 * several tests start from a marker value to show that the caller's variable was not touched.
 */
#include "core/Venlark_Json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// ---- writing ----

TEST(VenlarkJsonDump, CompactWithSortedKeysWhateverTheOrderOfSetting) {
    Json value;
    value["zeta"] = 1;
    value["alpha"] = Json::array({true, nullptr, 2.5, -3});
    value["mid"] = {{"y", "2"}, {"x", "1"}};
    value["Beta"] = Json::object();
    // Upper case sorts before lower case, so Beta (0x42) comes ahead of alpha (0x61). Nested
    // objects are sorted too: x before y although y was set first.
    EXPECT_EQ(VenlarkJson::dump(value),
              "{\"Beta\":{},\"alpha\":[true,null,2.5,-3],\"mid\":{\"x\":\"1\",\"y\":\"2\"},"
              "\"zeta\":1}");
}

TEST(VenlarkJsonDump, SettingAKeyAgainReplacesItsValue) {
    Json value;
    value["k"] = "first";
    value["k"] = "second";
    EXPECT_EQ(VenlarkJson::dump(value), "{\"k\":\"second\"}");
}

TEST(VenlarkJsonDump, KeysSortAsUtf16CodeUnits) {
    // U+E000 and U+FFFD sort above a character outside the BMP in UTF-16 (its first unit is a
    // surrogate, 0xD800..0xDBFF), though below it in UTF-8 and in code points.
    const std::string privateUse = "\xEE\x80\x80";   // U+E000
    const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD
    const std::string emoji = "\xF0\x9F\x98\x80";    // U+1F600
    const std::string han = "\xE4\xB8\xAD";          // U+4E2D
    Json value;
    value[privateUse] = 1;
    value[replacement] = 2;
    value[emoji] = 3;
    value[han] = 4;
    value["a"] = 5;
    // By first UTF-16 unit the order is a (0x0061), U+4E2D, U+1F600 (0xD83D), U+E000, U+FFFD. A
    // byte comparison would put the emoji last, since its UTF-8 starts with 0xF0 against 0xEE and
    // 0xEF.
    EXPECT_EQ(VenlarkJson::dump(value), "{\"a\":5,\"" + han + "\":4,\"" + emoji + "\":3,\"" +
                                            privateUse + "\":1,\"" + replacement + "\":2}");

    // Keys that share a prefix: the shorter first, and the order holds in nested objects.
    Json nested;
    nested["o"][emoji + "b"] = 1;
    nested["o"][emoji] = 2;
    nested["o"][privateUse] = 3;
    EXPECT_EQ(VenlarkJson::dump(nested),
              "{\"o\":{\"" + emoji + "\":2,\"" + emoji + "b\":1,\"" + privateUse + "\":3}}");
}

TEST(VenlarkJsonDump, EscapesOnlyQuoteBackslashAndControlCharacters) {
    // Slash, 0x7F and non-ASCII text must come out unchanged. The rows with \x01 and \0 give their
    // length, since a std::string built from a bare literal would stop at the zero byte.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"l1\nl2\tx\r", "\"l1\\nl2\\tx\\r\""},
        {std::string("\x01\x1F", 2), "\"\\u0001\\u001f\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {"/path/x", "\"/path/x\""},
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80\xC3\xA9", "\"\xE4\xB8\xAD\xF0\x9F\x98\x80\xC3\xA9\""},
        {"\x7F", "\"\x7F\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VenlarkJson::dump(Json(c.in)), c.out);
        // The same text is also used as a key, because keys must be escaped by the same rules as
        // values.
        EXPECT_EQ(VenlarkJson::dump(Json{{c.in, 0}}), "{" + c.out + ":0}");
    }
}

TEST(VenlarkJsonDump, InvalidUtf8IsReplacedInsteadOfThrowing) {
    // The literal is split because a hex escape takes every hex digit that follows: "\xFFb" would
    // be read as one escape, not as 0xFF and then b.
    Json value = {{"k", std::string("a\xFF"
                                    "b")}};
    std::string out;
    // The JSON library's default dump() throws on invalid UTF-8. Here the bad byte becomes U+FFFD
    // and the text around it survives.
    ASSERT_NO_THROW(out = VenlarkJson::dump(value));
    EXPECT_EQ(out,
              "{\"k\":\"a\xEF\xBF\xBD"
              "b\"}");
    Json badKey;
    // 0xC3 opens a two-byte sequence that never ends, so the truncated key becomes a single
    // U+FFFD.
    badKey[std::string("\xC3")] = 1;
    ASSERT_NO_THROW(out = VenlarkJson::dump(badKey));
    EXPECT_EQ(out, "{\"\xEF\xBF\xBD\":1}");
}

TEST(VenlarkJsonDump, ScalarsAndWideText) {
    EXPECT_EQ(VenlarkJson::dump(Json()), "null");
    EXPECT_EQ(VenlarkJson::dump(Json(-12)), "-12");
    // The largest unsigned value must not pass through a signed type, where it would print as -1.
    EXPECT_EQ(VenlarkJson::dump(Json(std::numeric_limits<uint64_t>::max())),
              "18446744073709551615");
    EXPECT_EQ(VenlarkJson::dump(Json::array()), "[]");

    // text() takes wide text into a value and dump_wide() gives wide text back, so this is a round
    // trip. U+1F600 checks a character beyond the 16-bit range.
    Json value = {{"text", VenlarkJson::text(L"\u4e2d\U0001F600")}};
    EXPECT_EQ(VenlarkJson::dump_wide(value), L"{\"text\":\"\u4e2d\U0001F600\"}");
}

// ---- reading ----

TEST(VenlarkJsonParse, TryParseReportsFailureAndLeavesTheValue) {
    // In turn: empty, blank, unclosed, trailing comma, text after a complete value, single quotes,
    // and a literal cut short.
    for (const char* text : {"", " ", "{", "[1,]", "{\"a\":1} x", "{'a':1}", "nul"}) {
        Json out = {{"kept", true}};
        EXPECT_FALSE(VenlarkJson::try_parse(std::string_view(text), out)) << text;
        EXPECT_EQ(out, (Json{{"kept", true}})) << text;
    }
    Json out;
    ASSERT_TRUE(VenlarkJson::try_parse(std::string_view(" {\"a\":[1,\"x\"]} "), out));
    EXPECT_EQ(out, (Json{{"a", {1, "x"}}}));
}

// Builds text with the given number of levels, arrays and objects in turn: nested(3) is
// [{"a":[1]}]. The second loop closes from the innermost level outwards and picks the bracket by
// the same parity. It counts down to 1 and uses i - 1, because an unsigned i never drops below
// zero.
std::string nested(size_t levels, const std::string& inner = "1") {
    std::string text;
    for (size_t i = 0; i < levels; ++i) text += i % 2 == 0 ? "[" : "{\"a\":";
    text += inner;
    for (size_t i = levels; i > 0; --i) text += (i - 1) % 2 == 0 ? "]" : "}";
    return text;
}

TEST(VenlarkJsonParse, NestingDeeperThanTheLimitIsMalformed) {
    struct Case {
        std::string text;
        bool parses;
    };
    // The limit is inclusive: exactly kMaxDepth levels parse and one more fails. The 100000-level
    // rows must fail as ordinary parse errors rather than exhaust the stack. In the last row two
    // siblings of kMaxDepth - 1 levels share one outer array, which parses only if the depth falls
    // again as brackets close.
    const std::vector<Case> cases = {
        {nested(VenlarkJson::kMaxDepth), true},
        {nested(VenlarkJson::kMaxDepth, "\"]]]}}}\""), true},
        {nested(VenlarkJson::kMaxDepth + 1), false},
        {nested(100000), false},
        {std::string(100000, '['), false},
        {std::string(100000, '{'), false},
        // Brackets inside strings, escaped quotes included, are text, not levels.
        {"[\"" + std::string(100000, '[') + "\"]", true},
        {"[\"\\\"" + std::string(1000, '{') + "\"]", true},
        {"[" + nested(VenlarkJson::kMaxDepth - 1) + "," + nested(VenlarkJson::kMaxDepth - 1) + "]",
         true},
    };
    for (const Case& c : cases) {
        // Only the first 40 characters go into the trace, since some inputs are 100000 bytes long.
        SCOPED_TRACE(c.text.substr(0, 40) + " (" + std::to_string(c.text.size()) + " bytes)");
        Json out = "kept";
        EXPECT_EQ(VenlarkJson::try_parse(std::string_view(c.text), out), c.parses);
        if (!c.parses) {
            EXPECT_EQ(out, "kept");
        }
        // Copying byte by byte into wide characters is correct only because every case is plain
        // ASCII. The wide parse() must agree with try_parse(), but reports failure by throwing.
        const std::wstring wide(c.text.begin(), c.text.end());
        if (c.parses) {
            EXPECT_NO_THROW(VenlarkJson::parse(wide));
        } else {
            EXPECT_THROW(VenlarkJson::parse(wide), Json::parse_error);
        }
    }
}

TEST(VenlarkJsonParse, ErrorTextsGiveThePlaceAndTheFaultButNeverTheBytesRead) {
    // Each text is broken in a different place: an unclosed string, a bare word as a value, a bad
    // escape, a bare word alone, and 301 arrays left open. SECRET marks input that must not reach
    // the message, because messages may end up in logs.
    const std::vector<std::wstring> texts = {
        LR"({"userPwd":"SECRET)",
        LR"({"token":SECRETVALUE})",
        LR"({"k":"SECRET\q"})",
        LR"(SECRET)",
        L"[" + std::wstring(300, L'[') + L"\"SECRET\"",
    };
    for (const std::wstring& text : texts) {
        SCOPED_TRACE(std::string(text.begin(), text.begin() + std::min<size_t>(text.size(), 30)));
        try {
            VenlarkJson::parse(text);
            // Reached only if parse() returned without throwing.
            ADD_FAILURE() << "parsed";
        } catch (const Json::parse_error& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.find("SECRET"), std::string::npos) << message;
            // The JSON library's own messages quote the last token after "last read", so that part
            // must be absent while the position and the syntax error text stay.
            EXPECT_EQ(message.find("last read"), std::string::npos) << message;
            EXPECT_NE(message.find("parse error at byte "), std::string::npos) << message;
            EXPECT_NE(message.find("syntax error"), std::string::npos) << message;
            EXPECT_GT(e.byte, 0u);
        }
    }
}

TEST(VenlarkJsonParse, WideTextIsReadAsUtf8) {
    Json out;
    ASSERT_TRUE(VenlarkJson::try_parse(std::wstring(L"{\"k\":\"\u00e9\U0001F600\"}"), out));
    // U+00E9 becomes two UTF-8 bytes and U+1F600 four, whatever the width of wchar_t.
    EXPECT_EQ(out["k"], "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_FALSE(VenlarkJson::try_parse(std::wstring(L"{"), out));
    EXPECT_EQ(VenlarkJson::parse(L"[1]"), Json::array({1}));
    EXPECT_THROW(VenlarkJson::parse(L"{"), Json::parse_error);
}

TEST(VenlarkJsonRead, AsText) {
    // Strings and numbers can be read as text, and null reads as empty text. Booleans, arrays and
    // objects are refused.
    const struct {
        Json value;
        bool readable;
        std::wstring text;
    } cases[] = {
        {Json("abc"), true, L"abc"},
        {Json("\xE4\xB8\xAD"), true, L"\u4e2d"},
        {Json(""), true, L""},
        {Json(42), true, L"42"},
        {Json(-7), true, L"-7"},
        {Json(std::numeric_limits<uint64_t>::max()), true, L"18446744073709551615"},
        {Json(1.5), true, L"1.5"},
        {Json(nullptr), true, L""},
        {Json(true), false, L""},
        {Json::array({1}), false, L""},
        {Json::object(), false, L""},
    };
    for (const auto& c : cases) {
        std::wstring out = L"before";
        EXPECT_EQ(VenlarkJson::as_text(c.value, out), c.readable) << c.value.dump();
        // On refusal the output is not compared, so callers should go by the return value and not
        // by what is left in out.
        if (c.readable) {
            EXPECT_EQ(out, c.text) << c.value.dump();
        }
    }
}

TEST(VenlarkJsonRead, MemberText) {
    Json object = {{"s", "v"}, {"n", 3}, {"z", nullptr}, {"b", false}, {"o", {{"x", 1}}}};
    EXPECT_EQ(VenlarkJson::member_text(object, "s"), std::optional<std::wstring>(L"v"));
    EXPECT_EQ(VenlarkJson::member_text(object, "n"), std::optional<std::wstring>(L"3"));
    // A null member gives empty text, while an absent one gives nullopt, so a caller can tell the
    // two apart.
    EXPECT_EQ(VenlarkJson::member_text(object, "z"), std::optional<std::wstring>(L""));
    EXPECT_EQ(VenlarkJson::member_text(object, "b"), std::nullopt);
    EXPECT_EQ(VenlarkJson::member_text(object, "o"), std::nullopt);
    EXPECT_EQ(VenlarkJson::member_text(object, "absent"), std::nullopt);
    // A subject that is not an object gives nullopt instead of throwing, even when it holds the
    // text being looked up.
    EXPECT_EQ(VenlarkJson::member_text(Json::array({"s"}), "s"), std::nullopt);
    EXPECT_EQ(VenlarkJson::member_text(Json("s"), "s"), std::nullopt);
}

TEST(VenlarkJsonRead, AsInt) {
    // Fractions are cut toward zero, so -2.9 gives -2 and not -3. The upper edge is exact: the
    // largest int64_t passes even when stored unsigned, and 1 << 63, one higher, is refused. A
    // number in quotes is not converted.
    const struct {
        Json value;
        bool readable;
        int64_t number;
    } cases[] = {
        {Json(5), true, 5},
        {Json(-5), true, -5},
        {Json(std::numeric_limits<int64_t>::min()), true, std::numeric_limits<int64_t>::min()},
        {Json(static_cast<uint64_t>(std::numeric_limits<int64_t>::max())), true,
         std::numeric_limits<int64_t>::max()},
        {Json(2.9), true, 2},
        {Json(-2.9), true, -2},
        {Json(true), true, 1},
        {Json(false), true, 0},
        // Out of range: not a number this side can hold.
        {Json(std::numeric_limits<uint64_t>::max()), false, 0},
        {Json(uint64_t{1} << 63), false, 0},
        {Json(1e30), false, 0},
        {Json(-1e30), false, 0},
        {Json("5"), false, 0},
        {Json(nullptr), false, 0},
        {Json::array({5}), false, 0},
    };
    for (const auto& c : cases) {
        int64_t out = 99;
        EXPECT_EQ(VenlarkJson::as_int(c.value, out), c.readable) << c.value.dump();
        // A refused value must leave 99 in place, so a caller can preset a default.
        EXPECT_EQ(out, c.readable ? c.number : 99) << c.value.dump();
    }
}

}  // namespace
