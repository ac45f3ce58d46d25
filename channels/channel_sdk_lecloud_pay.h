// The Lenovo pay page's parameter list: its parameters, their order, their signature and the
// query they become. Stateless; any thread.
#pragma once

#include <string>
#include <vector>

struct PayParam {
    PayParam(std::wstring name, std::wstring value)
        : name(std::move(name)), value(std::move(value)) {}

    static PayParam totalFee(std::wstring value) { return {L"totalFee", std::move(value)}; }
    static PayParam extraCommonParam(std::wstring value) {
        return {L"extraCommonParam", std::move(value)};
    }
    static PayParam server(std::wstring value) { return {L"server", std::move(value)}; }
    static PayParam tgt(std::wstring value) { return {L"tgt", std::move(value)}; }
    static PayParam sign_type() { return {L"sign_type", L"RSA2"}; }

    std::wstring name;
    std::wstring value;
};

using PayParamList = std::vector<PayParam>;
// True when a value is URL-encoded in full; a name it refuses keeps its "*" (the masked
// account name reads as the page expects it).
using PayParamPredicate = bool (*)(const std::wstring& name);

// a's name sorts before b's, letter case ignored.
bool CompareKeyNoCase(const PayParam& a, const PayParam& b);
// Every name but "account" (letter case ignored).
bool IsNotAccountKey(const std::wstring& name);
// "name=value" joined with "&", in list order. Without a predicate the values stand as they
// are (the signed text); with one, every value is URL-encoded, those the predicate refuses
// keeping "*".
std::wstring JoinParams(const PayParamList& list, PayParamPredicate predicate);
// The non-empty parameters, sorted ignoring case, joined unencoded, in UTF-8, signed with the
// channel's key (SHA-256 with RSA, Base64); empty when signing fails.
std::wstring BuildSign(const PayParamList& list);
// combinePrice (in cents: decimal digits with at most one point and an optional exponent, no
// sign or blank) / 100, computed on the decimal digits and written exactly in the shortest
// plain form ("650" gives "6.5", "1.005" gives "0.01005"). Throws std::invalid_argument for
// any other text, and for a price that is not above 0 and at most 10^9 (or is finer than
// 10^-18 of the currency).
std::wstring TotalFeeText(const std::wstring& combinePrice);
