// The request envelopes: the DES form under the session key and the dotted AES text under a
// fresh request key. Key material comes from OpenSSL's random source.
#include <fmt/format.h>
#include <openssl/rand.h>

#include "core/DataHelper.h"
#include "core/Venlark_Globals.h"
#include "net/GetHttpData.h"
#include "net/Venlark_Net_Settings.h"
#include "tools/secret/DK_CreateSecret.h"

namespace {

constexpr std::string_view sessionKeyAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456";
constexpr std::string_view requestKeyAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqr";

static_assert(sessionKeyAlphabet.size() == 29);
static_assert(requestKeyAlphabet.size() == 44);

// `count` characters drawn uniformly from `alphabet`; "" when the random source fails.
std::string drawKey(std::string_view alphabet, size_t count) {
    const unsigned limit = 256 - 256 % alphabet.size();
    std::string key;
    while (key.size() < count) {
        unsigned char bytes[32];
        if (RAND_bytes(bytes, sizeof bytes) != 1) return std::string();
        for (unsigned char byte : bytes) {
            if (byte >= limit || key.size() == count) continue;
            key.push_back(alphabet[byte % alphabet.size()]);
        }
    }
    return key;
}

}  // namespace

std::string GetHttpData::aesEncryptHex(const std::string& plain, const std::string& key,
                                       const std::string& iv) {
    return DK_CreateSecret::HexEncode(DK_CreateSecret::EncryptByAESFromKey(key, iv, plain));
}

std::string GetHttpData::aesDecryptHex(const std::string& hex, const std::string& key,
                                       const std::string& iv) {
    return DK_CreateSecret::DecryptByAESFromKey(key, iv, DK_CreateSecret::HexDecode(hex));
}

std::string GetHttpData::createRequestKey() {
    return drawKey(requestKeyAlphabet, 16);
}

std::string GetHttpData::createSessionKey() {
    return drawKey(sessionKeyAlphabet, 8);
}

std::string GetHttpData::createMasterKey() {
    return getNetSettings().envelopeMasterKey;
}

std::string GetHttpData::wrapDesForm(const std::string& utf8Body, const SessionKeyPair& keys) {
    std::string json = DK_CreateSecret::EncryptByDESFromKey(utf8Body, keys.sessionKey);
    if (json.empty() != utf8Body.empty() || keys.sessionKeyDk.empty()) return std::string();
    return fmt::format("jsonStr={}&dk={}", json, keys.sessionKeyDk);
}

std::string GetHttpData::wrapAesV2(const std::string& utf8Body, const std::string& timeMillis) {
    const std::string requestKey = createRequestKey();
    const std::string masterKey = createMasterKey();
    if (requestKey.size() != 16) return std::string();
    std::string p1 = aesEncryptHex(requestKey, masterKey, std::string());
    std::string p2 = aesEncryptHex(utf8Body, requestKey, std::string());
    std::string p3 = aesEncryptHex(timeMillis, requestKey, std::string());
    if (p1.empty() || p3.empty() || p2.empty() != utf8Body.empty()) return std::string();
    return fmt::format("2.{}.{}.{}", p1, p2, p3);
}

std::wstring GetHttpData::unwrapDes(const std::wstring& reply, const SessionKeyPair& keys) {
    return DK_CreateSecret::DecryptByDESFromKey(reply, keys.sessionKey);
}

std::wstring GetHttpData::unwrapAesV2(const std::wstring& reply) {
    std::vector<std::string> parts = DataHelper::Split(DataHelper::WideToUtf8(reply), ".\\");
    if (parts.size() < 3) return std::wstring();
    std::string replyKey = aesDecryptHex(parts[1], createMasterKey(), std::string());
    if (replyKey.empty()) return std::wstring();
    return DataHelper::Utf8ToWide(aesDecryptHex(parts[2], replyKey, std::string()));
}

void venlark_draw_session_key() {
    SessionKeyPair keys;
    keys.sessionKey = GetHttpData::createSessionKey();
    keys.sessionKeyDk =
        DK_CreateSecret::EncryptByDESFromKey(keys.sessionKey, getNetSettings().mBuiltinDesKey);
    set_session_keys(std::move(keys));
}
