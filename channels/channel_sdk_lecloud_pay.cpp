/*
 * Turns the pay parameters into the text that gets signed and the query that gets sent. Both go
 * through JoinParams: BuildSign drops empty values, sorts by name and joins the raw values, while
 * a predicate such as IsNotAccountKey makes the same join URL-encode them. Nothing is kept between
 * calls.
 */
#include "channels/channel_sdk_lecloud_pay.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "core/DataHelper.h"
#include "tools/secret/RSASign.h"

namespace {

wchar_t ascii_lower(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Only A to Z are folded, so the order does not depend on the process locale. When one name is the
// start of the other, the shorter one sorts first.
int compare_no_case(const std::wstring& a, const std::wstring& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const wchar_t x = ascii_lower(a[i]);
        const wchar_t y = ascii_lower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::wstring encode_keeping_star(const std::wstring& value) {
    const std::string encoded = DataHelper::UrlEncode(value);
    std::string out;
    out.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded.compare(i, 3, "%2A") == 0) {
            out += '*';
            // With the loop's own step this passes all three characters: a%2Ab comes out as a*b.
            i += 2;
        } else {
            out += encoded[i];
        }
    }
    return DataHelper::Utf8ToWide(out);
}

}  // namespace

bool CompareKeyNoCase(const PayParam& a, const PayParam& b) {
    return compare_no_case(a.name, b.name) < 0;
}

bool IsNotAccountKey(const std::wstring& name) {
    return compare_no_case(name, L"account") != 0;
}

std::wstring JoinParams(const PayParamList& list, PayParamPredicate predicate) {
    std::wstring out;
    for (const PayParam& param : list) {
        if (!out.empty()) out += L"&";
        out += param.name;
        out += L"=";
        if (predicate == nullptr) {
            out += param.value;
        } else if (predicate(param.name)) {
            out += DataHelper::Utf8ToWide(DataHelper::UrlEncode(param.value));
        } else {
            out += encode_keeping_star(param.value);
        }
    }
    return out;
}

std::wstring BuildSign(const PayParamList& list) {
    PayParamList signedParams;
    for (const PayParam& param : list) {
        if (!param.value.empty()) signedParams.push_back(param);
    }
    // Stable, so names that differ only in letter case keep their list order and the same list
    // gives the same signed text.
    std::stable_sort(signedParams.begin(), signedParams.end(), CompareKeyNoCase);
    const std::string signature =
        RSASign(DataHelper::WideToUtf8(JoinParams(signedParams, nullptr)));
    return DataHelper::Utf8ToWide(signature);
}

std::wstring TotalFeeText(const std::wstring& combinePrice) {
    if (combinePrice.empty()) return L"0";
    const std::string text = DataHelper::WideToUtf8(combinePrice);
    double cents = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), cents);
    // from_chars accepts inf and nan, hence the finite test; 12x parses as 12 but stops early and
    // fails the end test.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(cents)) {
        throw std::invalid_argument("combinePrice is not a number: " + text);
    }
    // 1250 gives 12.5 and 100 gives 1, without padding to two decimals.
    return fmt::format(L"{}", cents / 100.0);
}
