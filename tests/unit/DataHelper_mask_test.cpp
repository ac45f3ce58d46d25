// The one masking helper: its key list, JSON and URL masking, and the cut of long echoes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataHelper.h"

namespace {

// True when `shown` holds 5 or more consecutive characters of `secret`.
bool shows_more_than_four(const std::wstring& shown, const std::wstring& secret) {
    for (size_t i = 0; i + 5 <= secret.size(); ++i) {
        if (shown.find(secret.substr(i, 5)) != std::wstring::npos) return true;
    }
    return false;
}

TEST(MaskKeys, TheOneListInAnyLetterCase) {
    const struct {
        const char* key;
        unsigned options;
        bool secret;
    } cases[] = {
        {"token", 0, true},
        {"tokenId", 0, true},
        {"TOKENID", 0, true},
        {"accessToken", 0, true},
        {"loginToken", 0, true},
        {"refresh_token", 0, true},
        {"bindTokenId", 0, true},
        {"activateTokenId", 0, true},
        {"sessionId", 0, true},
        {"SessionID", 0, true},
        {"password", 0, true},
        {"oldPassword", 0, true},
        {"newPassword", 0, true},
        {"userPwd", 0, true},
        {"newPwd", 0, true},
        {"verify_code", 0, true},
        {"verifyCode", 0, true},
        {"phoneVerifyCode", 0, true},
        {"openkey", 0, true},
        {"pfkey", 0, true},
        {"key", 0, true},
        {"privateKey", 0, true},
        {"idCard", 0, true},
        {"idNum", 0, true},
        {"realName", 0, true},
        {"deviceUniqueId", 0, true},
        {"deviceUniqueID", 0, true},
        {"OrigDeviceUniqueId", 0, true},
        {"mac", 0, true},
        {"tgt", 0, true},
        {"Authorization", 0, true},
        {"code", DataHelper::kMaskWebAuthCode, true},
        // Result codes and ordinary members stay readable.
        {"code", 0, false},
        {"errorCode", DataHelper::kMaskWebAuthCode, false},
        {"status", 0, false},
        {"userName", 0, false},
        {"monkey", 0, false},
        {"tokens", 0, false},
        {"", 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DataHelper::IsSecretKey(c.key, c.options), c.secret) << c.key;
    }
}

TEST(MaskJson, SecretsAreMaskedWhereverTheyStand) {
    const struct {
        const char* name;
        std::wstring in;
        unsigned options;
        std::wstring out;
    } cases[] = {
        {"nested object and array",
         LR"({"data":{"list":[{"tokenId":"tok-0123456789-secret","name":"n"}]},"status":"1"})", 0,
         LR"({"data":{"list":[{"name":"n","tokenId":"to******et"}]},"status":"1"})"},
        {"passwords, names and ID numbers show nothing",
         LR"({"idNum":"110101199001011234","password":"hunter2-long-pass","realName":"张三丰"})", 0,
         LR"({"idNum":"******","password":"******","realName":"******"})"},
        {"a number and an object under a secret key",
         LR"({"key":{"a":"b"},"sessionId":123456789012})", 0,
         LR"({"key":"******","sessionId":"12******2"})"},
        {"null and booleans carry nothing", LR"({"token":null,"mac":true})", 0,
         LR"({"token":null,"mac":true})"},
        {"JSON inside a text", LR"({"extend":"{\"openkey\":\"OPENKEY-0123456789\"}"})", 0,
         LR"({"extend":"{\"openkey\":\"OP******89\"}"})"},
        {"a URL with a query", LR"({"link":"https://auth.test/p?code=CODE-0123456789&lang=zh"})", 0,
         LR"({"link":"https://auth.test/p?code=CO******9&lang=******"})"},
        {"the web authorisation's code", LR"({"code":"CODE-0123456789","status":"1"})",
         DataHelper::kMaskWebAuthCode, LR"({"code":"CO******9","status":"1"})"},
        {"a result code elsewhere", LR"({"code":"1001","status":"0"})", 0,
         LR"({"code":"1001","status":"0"})"},
        {"nothing to mask keeps its form", L"{ \"b\": 1, \"a\": [1, 2] }", 0,
         L"{ \"b\": 1, \"a\": [1, 2] }"},
        {"nor JSON without a secret inside a text", LR"({"b":"{ \"x\": 1 }","a":1})", 0,
         LR"({"b":"{ \"x\": 1 }","a":1})"},
        {"not JSON, no secret named", L"{broken", 0, L"{broken"},
        {"not JSON naming a secret", LR"({"password":"PW-SECRET-0001")", 0, L"******"},
        {"not JSON, form naming a secret", L"a=1&userPwd=secret", 0, L"******"},
        {"a reply that is not JSON", L"SESSION-SECRET-4711", DataHelper::kMaskNonJsonWhole,
         L"SE******11"},
        {"empty", L"", 0, L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DataHelper::MaskJsonForLog(c.in, c.options), c.out) << c.name;
    }
}

TEST(MaskJson, NoSecretShowsMoreThanFourCharactersAtAnyLength) {
    for (size_t length : {1u, 3u, 4u, 5u, 8u, 12u, 16u, 21u, 64u, 300u}) {
        std::wstring secret;
        for (size_t i = 0; i < length; ++i) secret.push_back(static_cast<wchar_t>(L'A' + i % 26));
        for (const char* key : {"tokenId", "openkey", "deviceUniqueId", "mac", "pfkey"}) {
            const std::wstring json = L"{\"" + DataHelper::Utf8ToWide(key) + L"\":\"" + secret +
                                      L"\",\"u\":\"https://x.test/?t=" + secret + L"\"}";
            const std::wstring shown = DataHelper::MaskJsonForLog(json);
            EXPECT_FALSE(shows_more_than_four(shown, secret)) << key << " " << length;
            EXPECT_FALSE(shows_more_than_four(DataHelper::MaskText(secret), secret)) << length;
        }
    }
}

TEST(MaskUrl, QueryAndFragmentValuesAreMasked) {
    const struct {
        std::wstring in;
        std::wstring out;
    } cases[] = {
        {L"https://pay.test/page", L"https://pay.test/page"},
        {L"https://pay.test/page?orderId=ORDER-0123456789&tgt=TGT-SECRET-0001",
         L"https://pay.test/page?orderId=OR******89&tgt=TG******1"},
        {L"https://pay.test/?password=hunter2-long&x", L"https://pay.test/?password=******&******"},
        {L"https://a.test/p?a=&b=12345678#frag=ABCDEFGHIJKLMNOP",
         L"https://a.test/p?a=******&b=1******8#frag=AB******OP"},
        {L"https://a.test/p?", L"https://a.test/p?"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DataHelper::MaskUrlForLog(c.in), c.out) << DataHelper::WideToUtf8(c.in);
    }
}

TEST(CutForLog, LongEchoesEndAtFourKibibytesWithTheCountOfTheRest) {
    const size_t limit = DataHelper::kLogEchoBytes;
    EXPECT_EQ(DataHelper::CutForLog(std::wstring(limit, L'a')), std::wstring(limit, L'a'));
    EXPECT_EQ(DataHelper::CutForLog(std::wstring(limit + 1, L'a')),
              std::wstring(limit, L'a') + L"...(1 more bytes)");
    // A character of three UTF-8 bytes is never split: 1365 fit in 4095 bytes.
    const std::wstring wide(2000, L'中');
    EXPECT_EQ(DataHelper::CutForLog(wide), std::wstring(1365, L'中') + L"...(1905 more bytes)");
    // A megabyte of game JSON gives a line of about 4 KiB.
    const std::wstring big = L"{\"a\":\"" + std::wstring(1 << 20, L'x') + L"\"}";
    const std::wstring shown = DataHelper::MaskJsonForLog(big);
    EXPECT_LT(shown.size(), limit + 40);
    EXPECT_NE(shown.find(L"...(" + std::to_wstring(big.size() - limit) + L" more bytes)"),
              std::wstring::npos);
}

}  // namespace
