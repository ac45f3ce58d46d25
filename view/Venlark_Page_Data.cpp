/*
 * Reads fields from page data and prepares page data for the log by masking the values of listed
 * keys at any depth.
 */
#include "view/Venlark_Page_Data.h"

#include <array>
#include <string_view>

namespace {

constexpr std::wstring_view kHidden = L"******";
constexpr std::array<std::string_view, 5> kCredentialKeys = {"password", "oldPassword",
                                                             "newPassword", "verify_code", "token"};

// The match is exact, including case, so a key spelt differently needs its own entry in the list.
bool is_credential(const std::string& key) {
    for (std::string_view credential : kCredentialKeys) {
        if (key == credential) return true;
    }
    return false;
}

void hide_credentials(Json& value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // The value is replaced whole, even when it is an object or array; under other keys
            // the search goes deeper. {"a":{"token":"x"}} becomes {"a":{"token":"******"}}.
            if (is_credential(it.key())) {
                it.value() = "******";
            } else {
                hide_credentials(it.value());
            }
        }
    } else if (value.is_array()) {
        for (Json& element : value) hide_credentials(element);
    }
}

}  // namespace

std::wstring page_field_text(const Json& object, const char* key) {
    return VenlarkJson::converted_text(VenlarkJson::required_member(object, key));
}

std::wstring page_data_for_log(const std::wstring& text) noexcept {
    try {
        if (text.empty()) return text;
        Json parsed;
        // Text that does not parse has no keys to search by, so all of it is hidden.
        if (!VenlarkJson::try_parse(text, parsed)) return std::wstring(kHidden);
        hide_credentials(parsed);
        return VenlarkJson::dump_wide(parsed);
    } catch (...) {
        return std::wstring(kHidden);
    }
}
