// The library's one JSON helper. Values are nlohmann::json holding UTF-8 strings; objects keep
// their keys sorted. Texts the library writes are compact, with object members in ascending
// order of their keys compared as UTF-16 code units, non-ASCII characters unescaped.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

using Json = nlohmann::json;

namespace VenlarkJson {

// The deepest nesting of arrays and objects any parse accepts. Copying, comparing and writing
// out a value recurse once per level, so a text from outside that nests deeper would exhaust
// the stack; it is read as malformed instead.
inline constexpr size_t kMaxDepth = 256;

// Parses UTF-8 JSON; false (out untouched) on malformed input or nesting deeper than kMaxDepth.
// Never throws.
bool try_parse(std::string_view utf8, Json& out);
// Parses wide JSON text; false (out untouched) on malformed input. Never throws.
bool try_parse(const std::wstring& text, Json& out);
// Parses and throws nlohmann::json::parse_error on malformed input or nesting deeper than
// kMaxDepth. The error's text gives the position and the fault, never the bytes read there.
Json parse(const std::wstring& text);

// Compact UTF-8 text in the library's key order. Invalid UTF-8 inside strings is replaced.
std::string dump(const Json& value);
std::wstring dump_wide(const Json& value);

// A value read as text: a string unchanged, a number as its decimal text, null as empty.
// Booleans, arrays and objects cannot be read as text: false.
bool as_text(const Json& value, std::wstring& out);
// A member read as text; absent members are nullopt; unreadable ones too.
std::optional<std::wstring> member_text(const Json& object, const char* key);
// A number as integer (fractions cut toward zero), or a boolean as 0/1; others: false.
bool as_int(const Json& value, int64_t& out);

// A wide string as a JSON string, and a JSON string member back as wide text.
Json text(const std::wstring& value);

}  // namespace VenlarkJson

// Strict readers for the platform's replies. Their failures throw std::runtime_error with the
// texts the library logs: "operator[] called on a non-object object" when `object` is not an
// object, "operator[] key out of range" when a required key is missing.
namespace VenlarkJson {

const Json& required_member(const Json& object, const char* key);
// The member, or null when `object` is not an object or has no such key. Never throws.
const Json* optional_member(const Json& object, const char* key);
// The value must be a JSON string; anything else throws a type error.
std::wstring strict_text(const Json& value);
// A string as it stands, an integer as its digits, a floating-point number without a fraction
// as that integer, any other number as the library writes it, null as empty; booleans, arrays
// and objects throw a type error.
std::wstring converted_text(const Json& value);

}  // namespace VenlarkJson
