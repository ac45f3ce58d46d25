// The request envelopes: the DES form under the session key and the dotted AES text under a
// fresh request key. Key material comes from OpenSSL's random source.
#include <fmt/format.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "core/DataHelper.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "net/GetHttpData.h"
#include "net/Venlark_Net_Settings.h"
#include "tools/secret/DK_CreateSecret.h"

namespace {

constexpr std::string_view sessionKeyAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456";
constexpr std::string_view requestKeyAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqr";

// A changed alphabet stops the build here until its new length is confirmed.
static_assert(sessionKeyAlphabet.size() == 29);
static_assert(requestKeyAlphabet.size() == 44);

// `count` characters drawn uniformly from `alphabet`; "" when the random source fails.
std::string drawKey(std::string_view alphabet, size_t count) {
    // Bytes from the limit upwards are thrown away because 256 is not a multiple of the alphabet
    // size. For 29 characters the limit is 232, eight full rounds; without it the first 24
    // characters would turn up nine times in 256 instead of eight. For 44 it is 220. The alphabet
    // must hold 1 to 256 characters: a longer one makes the limit 0 and the loop would never end.
    const unsigned limit = 256 - 256 % alphabet.size();
    std::string key;
    while (key.size() < count) {
        unsigned char bytes[32];
        if (RAND_bytes(bytes, sizeof bytes) != 1) return std::string();
        for (unsigned char byte : bytes) {
            // Rejected bytes may leave the key short after one block, in which case the outer loop
            // draws another; bytes left over once the key is full are ignored.
            if (byte >= limit || key.size() == count) continue;
            key.push_back(alphabet[byte % alphabet.size()]);
        }
    }
    return key;
}

}  // namespace

std::string GetHttpData::aesEncryptHex(const std::string& plain, const std::string& key,
                                       const std::string& iv) {
    // The argument order changes here: this wrapper takes the plain text first, DK_CreateSecret
    // takes it last. All are strings, so a swap would still compile.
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
    // An empty ciphertext is accepted only for an empty body; for any other body it means that
    // encryption failed. A missing dk also gives up, since the form would lack the value sent
    // along with the session key's ciphertext.
    if (json.empty() != utf8Body.empty() || keys.sessionKeyDk.empty()) return std::string();
    return fmt::format("jsonStr={}&dk={}", json, keys.sessionKeyDk);
}

// The master key encrypts only the fresh request key; the body and the time are encrypted under
// that request key. The receiver therefore has to open the first part before the other two.
std::string GetHttpData::wrapAesV2(const std::string& utf8Body, const std::string& timeMillis) {
    const std::string requestKey = createRequestKey();
    const std::string masterKey = createMasterKey();
    // drawKey returns an empty string on failure, so the length check stops the work before
    // anything is encrypted under a missing key.
    if (requestKey.size() != 16) return std::string();
    std::string p1 = aesEncryptHex(requestKey, masterKey, std::string());
    std::string p2 = aesEncryptHex(utf8Body, requestKey, std::string());
    std::string p3 = aesEncryptHex(timeMillis, requestKey, std::string());
    if (p1.empty() || p3.empty() || p2.empty() != utf8Body.empty()) return std::string();
    return fmt::format("2.{}.{}.{}", p1, p2, p3);
}

std::wstring GetHttpData::unwrapDes(const std::wstring& reply, const SessionKeyPair& keys) {
    return opened(DK_CreateSecret::DecryptByDESFromKey(reply, keys.sessionKey));
}

std::wstring GetHttpData::unwrapAesV2(const std::wstring& reply) {
    // "2.<key>.<body>[.<time>...]": a dot or a backslash separates. A part that is there must
    // not be empty, or the parts would shift and the time would be read as the body.
    std::array<std::wstring_view, 3> parts;
    const std::wstring_view text(reply);
    size_t start = 0;
    for (size_t n = 0;; ++n) {
        size_t end = text.find_first_of(L".\\", start);
        if (end == std::wstring_view::npos) end = text.size();
        const std::wstring_view part = text.substr(start, end - start);
        if (part.empty()) return std::wstring();
        if (n < parts.size()) parts[n] = part;
        if (end == text.size()) {
            if (n + 1 < parts.size()) return std::wstring();
            break;
        }
        start = end + 1;
    }
    // Stray characters inside a part (line ends, blanks) are skipped by the decoder.
    const std::string keyCipher = DK_CreateSecret::HexDecode(parts[1]);
    const std::string bodyCipher = DK_CreateSecret::HexDecode(parts[2]);
    if (keyCipher.empty() || bodyCipher.empty()) return std::wstring();
    std::string replyKey =
        DK_CreateSecret::DecryptByAESFromKey(createMasterKey(), std::string(), keyCipher);
    if (replyKey.empty()) return std::wstring();
    return opened(DataHelper::Utf8ToWide(
        DK_CreateSecret::DecryptByAESFromKey(replyKey, std::string(), bodyCipher)));
}

std::wstring GetHttpData::opened(std::wstring text) {
    // The zero bytes that filled the cipher's last block are no part of the reply.
    const size_t end = text.find_last_not_of(L'\0');
    text.erase(end == std::wstring::npos ? 0 : end + 1);
    // Under a key the platform does not share, the blocks decrypt to noise: bytes that are no
    // UTF-8 or zero bytes inside the text. What decrypted is passed on as before.
    const bool noise = text.empty() || text.find(L'\0') != std::wstring::npos ||
                       text.find(static_cast<wchar_t>(0xFFFD)) != std::wstring::npos;
    if (noise) {
        Log(kLogError, L"venlark_http",
            L"The platform's reply could not be opened: it does not decrypt to text under this "
            L"library's envelope keys. The envelope keys in sdk.cfg (EnvelopeDesKey, "
            L"EnvelopeMasterKey) must match the platform's.");
    }
    return text;
}

void venlark_draw_session_key() {
    SessionKeyPair keys;
    keys.sessionKey = GetHttpData::createSessionKey();
    // The dk is the session key encrypted under the built-in key, so the session key has to be
    // drawn first. The pair is completed locally and then handed over in one call.
    keys.sessionKeyDk =
        DK_CreateSecret::EncryptByDESFromKey(keys.sessionKey, getNetSettings().mBuiltinDesKey);
    set_session_keys(std::move(keys));
}
