/*
 * Parses, writes and reads JSON, converting between the UTF-8 that the JSON library works on and
 * the wide text callers use. Both ways of parsing scan the nesting depth before the parser sees
 * the text; try_parse answers false on failure, while parse throws an error stripped of quoted
 * input. Writing goes through one recursive function that emits compact text with object keys in
 * UTF-16 order. The readers come in two kinds: some report an unsuitable value through their
 * result, others throw std::runtime_error, so the choice of reader decides how a bad reply
 * surfaces.
 */
#include "core/Venlark_Json.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/DataHelper.h"

namespace VenlarkJson {

namespace {

// The byte offset (1-based, as the parser counts) of the first bracket that opens a level
// deeper than kMaxDepth, or 0 when there is none. Brackets inside strings do not count; a
// malformed text may pass here and fails in the parser.
size_t too_deep_at(std::string_view utf8) {
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // If kMaxDepth were 2, "[[[" would raise depth to 3 at index 2 and give position 3.
            if (++depth > kMaxDepth) return i + 1;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return 0;
}

// The parser's message without what follows "; last read:": the bytes quoted there may be part
// of a password or a token.
std::string without_fragment(const std::string& message) {
    const size_t quoted = message.find("; last read:");
    return quoted == std::string::npos ? message : message.substr(0, quoted);
}

}  // namespace

// `out` is assigned only on success; after a false result it still holds its earlier value.
bool try_parse(std::string_view utf8, Json& out) {
    if (too_deep_at(utf8) != 0) return false;
    // With exceptions off, the parser marks a syntax error by returning a discarded value.
    Json parsed = Json::parse(utf8.begin(), utf8.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return false;
    out = std::move(parsed);
    return true;
}

bool try_parse(const std::wstring& text, Json& out) {
    return try_parse(DataHelper::WideToUtf8(text), out);
}

Json parse(const std::wstring& text) {
    const std::string utf8 = DataHelper::WideToUtf8(text);
    if (const size_t at = too_deep_at(utf8); at != 0) {
        // The same exception type and id as the parser's own syntax errors, so callers need one
        // handler for both.
        throw Json::parse_error::create(
            101, at, "syntax error - nesting deeper than " + std::to_string(kMaxDepth) + " levels",
            nullptr);
    }
    try {
        return Json::parse(utf8);
    } catch (const Json::parse_error& e) {
        // Rebuilt with the same id and position, the fault kept and the quoted bytes dropped.
        const std::string message = e.what();
        // The first ": " ends the parser's prefix with the error name and position. create()
        // writes a prefix again, so keeping the old one would double it.
        const size_t detail = message.find(": ");
        throw Json::parse_error::create(
            e.id, e.byte,
            without_fragment(detail == std::string::npos ? message : message.substr(detail + 2)),
            nullptr);
    }
}

namespace {

// Keys in UTF-16 code-unit order: UTF-8 byte order agrees with it except that characters
// above U+FFFF (surrogates, 0xD800..) sort below U+E000..U+FFFF in UTF-16.
bool utf16_less(const std::string& a, const std::string& b) {
    // Example: U+1F600 starts with byte F0 and U+FF01 with EF, so bytes put U+FF01 first; in
    // UTF-16 the units are D83D and FF01, which puts U+1F600 first.
    std::u16string ua = DataHelper::WideToUtf16(DataHelper::Utf8ToWide(a));
    std::u16string ub = DataHelper::WideToUtf16(DataHelper::Utf8ToWide(b));
    return ua < ub;
}

// U+E000 starts with byte EE and characters above U+FFFF with F0 or higher, while continuation
// bytes stay below C0. A key without such a byte therefore sorts alike in both encodings.
bool needs_utf16_sort(const std::string& key) {
    return std::any_of(key.begin(), key.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0xEE; });
}

// Recurses once per nesting level. The keys are held as pointers into `value`, which must not
// change during the call.
void dump_into(const Json& value, std::string& out) {
    if (value.is_object()) {
        std::vector<const std::string*> keys;
        bool special = false;
        for (auto it = value.begin(); it != value.end(); ++it) {
            keys.push_back(&it.key());
            special = special || needs_utf16_sort(it.key());
        }
        // One such key is enough to re-sort the whole object; otherwise the object's own iteration
        // order is kept and no key is converted.
        if (special) {
            std::stable_sort(
                keys.begin(), keys.end(),
                [](const std::string* a, const std::string* b) { return utf16_less(*a, *b); });
        }
        out.push_back('{');
        bool first = true;
        for (const std::string* key : keys) {
            if (!first) out.push_back(',');
            first = false;
            // Dumping the key as a JSON string adds quotes and escapes. The replace handler puts
            // U+FFFD in place of invalid UTF-8, where the default handler would throw.
            out += Json(*key).dump(-1, ' ', false, Json::error_handler_t::replace);
            out.push_back(':');
            dump_into(value.at(*key), out);
        }
        out.push_back('}');
    } else if (value.is_array()) {
        out.push_back('[');
        bool first = true;
        for (const auto& element : value) {
            if (!first) out.push_back(',');
            first = false;
            dump_into(element, out);
        }
        out.push_back(']');
    } else {
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

}  // namespace

std::string dump(const Json& value) {
    std::string out;
    dump_into(value, out);
    return out;
}

std::wstring dump_wide(const Json& value) {
    return DataHelper::Utf8ToWide(dump(value));
}

// Null counts as empty text and numbers keep their JSON spelling, so 5.0 gives "5.0". Booleans,
// arrays and objects give false and leave `out` untouched.
bool as_text(const Json& value, std::wstring& out) {
    if (value.is_string()) {
        out = DataHelper::Utf8ToWide(value.get_ref<const std::string&>());
        return true;
    }
    if (value.is_number()) {
        out = DataHelper::Utf8ToWide(value.dump());
        return true;
    }
    if (value.is_null()) {
        out.clear();
        return true;
    }
    return false;
}

// A member that is null yields an empty text, whereas a missing member or one that as_text refuses
// yields nullopt.
std::optional<std::wstring> member_text(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    std::wstring out;
    if (!as_text(*it, out)) return std::nullopt;
    return out;
}

// Booleans become 1 or 0 and fractions are cut toward zero, so -2.7 gives -2. Numeric strings are
// not converted; on false `out` is unchanged.
bool as_int(const Json& value, int64_t& out) {
    if (value.is_boolean()) {
        out = value.get<bool>() ? 1 : 0;
        return true;
    }
    if (value.is_number_unsigned()) {
        // Tested before is_number_integer(), which holds for unsigned values too; above the
        // signed range the cast would wrap to a negative number.
        uint64_t u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
        out = static_cast<int64_t>(u);
        return true;
    }
    if (value.is_number_integer()) {
        out = value.get<int64_t>();
        return true;
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // The limit lies a little below 2^63 (about 9.22e18), because casting a double outside the
        // int64_t range is undefined.
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return false;
        out = static_cast<int64_t>(std::trunc(d));
        return true;
    }
    return false;
}

Json text(const std::wstring& value) {
    return DataHelper::WideToUtf8(value);
}

}  // namespace VenlarkJson

namespace VenlarkJson {

// The reference points into `object` and is valid only while that lives and keeps the member.
const Json& required_member(const Json& object, const char* key) {
    if (!object.is_object()) throw std::runtime_error("operator[] called on a non-object object");
    auto it = object.find(key);
    if (it == object.end()) throw std::runtime_error("operator[] key out of range");
    return *it;
}

// Null means no such member or no object; a member whose value is JSON null still gives a valid
// pointer. The pointer has the same lifetime as the member.
const Json* optional_member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Converts nothing: numbers and null throw too. The message names the type but not the value.
std::wstring strict_text(const Json& value) {
    if (!value.is_string()) {
        throw std::runtime_error(std::string("json value type error: expected string, got ") +
                                 value.type_name());
    }
    return DataHelper::Utf8ToWide(value.get_ref<const std::string&>());
}

// Unlike as_text, throws for booleans, arrays and objects, and writes whole floats without a
// fraction.
std::wstring converted_text(const Json& value) {
    if (value.is_string()) return DataHelper::Utf8ToWide(value.get_ref<const std::string&>());
    if (value.is_null()) return std::wstring();
    // Unsigned first: is_number_integer() holds for unsigned values too.
    if (value.is_number_unsigned()) return std::to_wstring(value.get<uint64_t>());
    if (value.is_number_integer()) return std::to_wstring(value.get<int64_t>());
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 5.0 becomes "5"; 2.5 fails the trunc test and 1e19 the range test, so both keep their
        // JSON spelling. The bound keeps the cast within int64_t.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18) {
            return std::to_wstring(static_cast<int64_t>(d));
        }
        return DataHelper::Utf8ToWide(value.dump());
    }
    throw std::runtime_error(std::string("json value type error: cannot read ") +
                             value.type_name() + " as text");
}

}  // namespace VenlarkJson
