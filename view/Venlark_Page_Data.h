// Reading the account pages' data: the text of a field, and the page data as it may be logged.
#pragma once

#include <string>

#include "core/Venlark_Json.h"

// The text of `object`'s member `key`: a string unchanged, an integer in decimal, a floating
// number without a fraction as its integer, null as "". Throws std::runtime_error when the key
// is missing, `object` is not an object, or the value is a boolean, an array or an object.
std::wstring page_field_text(const Json& object, const char* key);

// The page's data for a log line, by the library's one masking rule
// (DataHelper::MaskJsonForLog). Any thread; never throws.
std::wstring page_data_for_log(const std::wstring& text) noexcept;
