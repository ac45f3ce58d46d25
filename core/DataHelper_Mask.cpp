// The library's one masking helper and its one list of secret keys. Every line that echoes JSON
// from the platform or from the game goes through here, so a new secret is added once.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "core/DataHelper.h"

namespace {

constexpr std::wstring_view kHidden = L"******";

enum class Shown { Ends, Nothing };

struct SecretKey {
    std::string_view lowerName;
    Shown shown;
};

// Lower-case names; compared with the key lower-cased. Passwords, codes typed by the user,
// names, ID numbers and private keys show nothing at all.
constexpr std::array<SecretKey, 31> kSecretKeys = {{
    {"token", Shown::Ends},
    {"tokenid", Shown::Ends},
    {"accesstoken", Shown::Ends},
    {"sessionid", Shown::Ends},
    {"password", Shown::Nothing},
    {"passwd", Shown::Nothing},
    {"pwd", Shown::Nothing},
    {"userpwd", Shown::Nothing},
    {"newpwd", Shown::Nothing},
    {"oldpwd", Shown::Nothing},
    {"verify_code", Shown::Nothing},
    {"verifycode", Shown::Nothing},
    {"phoneverifycode", Shown::Nothing},
    {"activatecode", Shown::Nothing},
    {"openkey", Shown::Ends},
    {"pfkey", Shown::Ends},
    {"key", Shown::Ends},
    {"privatekey", Shown::Nothing},
    {"idcard", Shown::Nothing},
    {"id_card", Shown::Nothing},
    {"idnum", Shown::Nothing},
    {"idnumber", Shown::Nothing},
    {"realname", Shown::Nothing},
    {"deviceuniqueid", Shown::Ends},
    {"origdeviceuniqueid", Shown::Ends},
    {"deviceid", Shown::Ends},
    {"mac", Shown::Ends},
    {"newmac", Shown::Ends},
    {"tgt", Shown::Ends},
    {"authorization", Shown::Nothing},
    {"cookie", Shown::Nothing},
}};

// Nesting of JSON inside texts that is still looked into; deeper texts are hidden whole.
constexpr int kInnerJsonLevels = 4;

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// nullopt: not a secret.
std::optional<Shown> secret_kind(std::string_view key, unsigned options) {
    const std::string lower = lower_ascii(key);
    for (const SecretKey& secret : kSecretKeys) {
        if (lower == secret.lowerName) return secret.shown;
    }
    if (lower.find("password") != std::string::npos || ends_with(lower, "pwd")) {
        return Shown::Nothing;
    }
    // loginToken, bindTokenId, activateTokenId, refresh_token ...
    if (ends_with(lower, "token") || ends_with(lower, "tokenid")) return Shown::Ends;
    if ((options & DataHelper::kMaskWebAuthCode) != 0 && lower == "code") return Shown::Ends;
    return std::nullopt;
}

bool looks_like_url(std::string_view text) {
    const std::string head = lower_ascii(text.substr(0, 8));
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

void mask_value(Json& value, Shown shown) {
    if (value.is_null() || value.is_boolean()) return;
    if (shown == Shown::Nothing || value.is_object() || value.is_array()) {
        value = DataHelper::WideToUtf8(kHidden);
        return;
    }
    std::wstring text;
    if (!VenlarkJson::as_text(value, text)) text = VenlarkJson::dump_wide(value);
    value = DataHelper::WideToUtf8(DataHelper::MaskText(text));
}

void mask_tree(Json& value, unsigned options, int innerLevels);

// A text member that is not a secret by its name may still carry one: a URL with a query, or
// JSON written into a text.
void mask_inner_text(Json& value, unsigned options, int innerLevels) {
    const std::string& text = value.get_ref<const std::string&>();
    if (looks_like_url(text)) {
        value = DataHelper::WideToUtf8(DataHelper::MaskUrlForLog(DataHelper::Utf8ToWide(text)));
        return;
    }
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || (text[first] != '{' && text[first] != '[')) return;
    Json inner;
    if (!VenlarkJson::try_parse(std::string_view(text), inner)) return;
    if (innerLevels <= 0) {
        value = DataHelper::WideToUtf8(kHidden);
        return;
    }
    const Json before = inner;
    mask_tree(inner, options, innerLevels - 1);
    if (inner != before) value = VenlarkJson::dump(inner);
}

void mask_tree(Json& value, unsigned options, int innerLevels) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (auto shown = secret_kind(it.key(), options)) {
                mask_value(it.value(), *shown);
            } else {
                mask_tree(it.value(), options, innerLevels);
            }
        }
    } else if (value.is_array()) {
        for (Json& element : value) mask_tree(element, options, innerLevels);
    } else if (value.is_string()) {
        mask_inner_text(value, options, innerLevels);
    }
}

bool is_high_surrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// One "name=value" pair of a query, the value masked as its name asks.
std::wstring masked_pair(std::wstring_view pair) {
    const size_t equals = pair.find(L'=');
    if (equals == std::wstring_view::npos) return DataHelper::MaskText(std::wstring(pair));
    const std::wstring_view name = pair.substr(0, equals);
    const std::wstring value(pair.substr(equals + 1));
    const auto shown = secret_kind(DataHelper::WideToUtf8(name), DataHelper::kMaskWebAuthCode);
    std::wstring out(name);
    out += L'=';
    out += shown == Shown::Nothing ? std::wstring(kHidden) : DataHelper::MaskText(value);
    return out;
}

// True when a word of the text (a run of letters, digits and "_") is a secret key's name.
bool names_a_secret(const std::wstring& text, unsigned options) {
    std::string word;
    auto ends_word = [&] {
        const bool secret = !word.empty() && secret_kind(word, options).has_value();
        word.clear();
        return secret;
    };
    for (wchar_t c : text) {
        const bool part = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                          (c >= L'0' && c <= L'9') || c == L'_';
        if (part) {
            word.push_back(static_cast<char>(c));
        } else if (ends_word()) {
            return true;
        }
    }
    return ends_word();
}

}  // namespace

std::wstring DataHelper::MaskText(const std::wstring& text) {
    const std::u16string units = WideToUtf16(text);
    const size_t n = units.size();
    const size_t shown = std::min<size_t>(4, n / 4);
    size_t head = (shown + 1) / 2;
    size_t tail = shown / 2;
    // Half a surrogate pair is no character: show one unit less instead.
    if (head > 0 && is_high_surrogate(units[head - 1])) --head;
    if (tail > 0 && is_low_surrogate(units[n - tail])) --tail;
    const std::u16string_view view(units);
    return Utf16ToWide(view.substr(0, head)) + std::wstring(kHidden) +
           Utf16ToWide(view.substr(n - tail));
}

bool DataHelper::IsSecretKey(std::string_view key, unsigned options) {
    return secret_kind(key, options).has_value();
}

void DataHelper::MaskSecrets(Json& value, unsigned options) {
    mask_tree(value, options, kInnerJsonLevels);
}

std::wstring DataHelper::MaskJsonForLog(const std::wstring& text, unsigned options) noexcept {
    try {
        if (text.empty()) return text;
        Json parsed;
        // Not JSON, or nested too deeply to walk.
        if (!VenlarkJson::try_parse(text, parsed)) {
            if ((options & kMaskNonJsonWhole) != 0) return MaskText(text);
            return names_a_secret(text, options) ? std::wstring(kHidden) : CutForLog(text);
        }
        // A platform's text that is a JSON string alone is as opaque as one that is no JSON.
        if ((options & kMaskNonJsonWhole) != 0 && parsed.is_string()) return MaskText(text);
        const Json original = parsed;
        MaskSecrets(parsed, options);
        // A text with nothing to mask shows as it came, not as the library would write it.
        if (parsed == original) return CutForLog(text);
        return CutForLog(VenlarkJson::dump_wide(parsed));
    } catch (...) {
        return std::wstring(kHidden);
    }
}

std::wstring DataHelper::MaskUrlForLog(const std::wstring& url) noexcept {
    try {
        const size_t query = url.find_first_of(L"?#");
        if (query == std::wstring::npos) return CutForLog(url);
        std::wstring out = url.substr(0, query + 1);
        size_t start = query + 1;
        while (start <= url.size()) {
            size_t end = url.find_first_of(L"&#", start);
            if (end == std::wstring::npos) end = url.size();
            if (end > start) out += masked_pair(std::wstring_view(url).substr(start, end - start));
            if (end == url.size()) break;
            out += url[end];
            start = end + 1;
        }
        return CutForLog(std::move(out));
    } catch (...) {
        return std::wstring(kHidden);
    }
}

std::wstring DataHelper::CutForLog(std::wstring text) {
    size_t bytes = 0;
    size_t cut = std::wstring::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<char32_t>(text[i]);  // a code point, not a byte
        const size_t width = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (cut == std::wstring::npos && bytes + width > kLogEchoBytes) cut = i;
        bytes += width;
    }
    if (cut == std::wstring::npos) return text;
    const size_t kept = WideToUtf8(std::wstring_view(text).substr(0, cut)).size();
    text.resize(cut);
    text += L"...(" + std::to_wstring(bytes - kept) + L" more bytes)";
    return text;
}
