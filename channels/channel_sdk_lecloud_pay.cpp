#include "channels/channel_sdk_lecloud_pay.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "core/DataHelper.h"
#include "tools/secret/RSASign.h"

namespace {

// A price is at most 10^9 cents: 10 digits before the point.
constexpr int64_t kMaxCombinePriceDigits = 10;
// Below 10^-18 of the currency a price is no price; the cap also keeps "1e-999999" from
// writing a million zeros.
constexpr int64_t kMaxTotalFeeDecimals = 18;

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
    // Read as decimal digits, never through a binary float: "1.005" is 0.01005, not the
    // nearest double's 0.010049999999999998.
    const std::string text = DataHelper::WideToUtf8(combinePrice);
    auto not_a_number = [&text] {
        return std::invalid_argument("combinePrice is not a number: " + text);
    };
    // An order without a price is no free order.
    if (text.empty()) throw std::invalid_argument("combinePrice is empty");
    size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    std::string digits;  // every digit of the mantissa, the point left out
    int64_t exponent = 0;
    bool anyDigit = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, anyDigit = true) {
        digits += text[i];
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, anyDigit = true) {
            digits += text[i];
            --exponent;
        }
    }
    if (!anyDigit) throw not_a_number();
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool down = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) down = text[i++] == '-';
        int64_t power = 0;
        bool powerDigit = false;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, powerDigit = true) {
            // Past this the value is out of range either way; the cap keeps the sum exact.
            power = std::min<int64_t>(power * 10 + (text[i] - '0'), 1000000);
        }
        if (!powerDigit) throw not_a_number();
        exponent += down ? -power : power;
    }
    if (i != text.size()) throw not_a_number();

    // The value is digits x 10^exponent cents, digits without leading or trailing zeros.
    const size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? std::string() : digits.substr(first);
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    const int64_t magnitude = static_cast<int64_t>(digits.size()) + exponent;  // digits before
    const bool tooLarge = magnitude > kMaxCombinePriceDigits ||
                          (magnitude == kMaxCombinePriceDigits && digits != "1");
    const int64_t feeDecimals = 2 - exponent;
    if (negative || digits.empty() || tooLarge || feeDecimals > kMaxTotalFeeDecimals) {
        throw std::invalid_argument("combinePrice is not an amount above 0 and up to 1e9: " + text);
    }
    // The fee is the cents / 100: the point moves two places to the left.
    const int64_t point = magnitude - 2;
    std::string fee;
    if (point <= 0) {
        fee = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int64_t>(digits.size())) {
        fee = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        fee = digits.substr(0, static_cast<size_t>(point)) + "." +
              digits.substr(static_cast<size_t>(point));
    }
    return DataHelper::Utf8ToWide(fee);
}
