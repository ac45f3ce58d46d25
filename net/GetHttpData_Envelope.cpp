// The request envelopes: the DES form under the session key and the dotted AES text under a
// fresh request key. Key material comes from OpenSSL's random source.
#include <fmt/format.h>
#include <openssl/rand.h>

#include <algorithm>

#include "core/DataHelper.h"
#include "core/Venlark_Globals.h"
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

// The keys are passed in, not fetched here, so a session key drawn in the meantime does not affect
// this reply.
std::wstring GetHttpData::unwrapDes(const std::wstring& reply, const SessionKeyPair& keys) {
    return DK_CreateSecret::DecryptByDESFromKey(reply, keys.sessionKey);
}

// The reply brings its own key: the second part, opened with the master key, yields the key for
// the third. Two routes lead there, a direct one for plain dotted replies and the split for
// everything else, and both must pick the same parts.
std::wstring GetHttpData::unwrapAesV2(const std::wstring& reply) {
    auto open = [](std::string_view keyHex, std::string_view bodyHex) {
        std::string replyKey = aesDecryptHex(std::string(keyHex), createMasterKey(), std::string());
        if (replyKey.empty()) return std::wstring();
        return DataHelper::Utf8ToWide(aesDecryptHex(std::string(bodyHex), replyKey, std::string()));
    };
    // Parts that are empty are skipped when the text is split, so such a reply takes the split.
    auto bySplit = [&] {
        std::vector<std::string> parts = DataHelper::Split(DataHelper::WideToUtf8(reply), ".\\");
        // The first part is not examined, and parts after the third are ignored.
        if (parts.size() < 3) return std::wstring();
        return open(parts[1], parts[2]);
    };
    // Otherwise the parts are read in place from the wide reply: no narrow copy, no split.
    const std::wstring_view text(reply);
    const size_t first = text.find(L'.');
    // A backslash separates parts too. In "2\AB.CD" the split finds AB as the key part, while
    // counting dots alone would take CD, so such a reply must not go on here.
    if (first == std::wstring_view::npos || first == 0 ||
        text.substr(0, first).find(L'\\') != std::wstring_view::npos) {
        return bySplit();
    }
    const size_t second = text.find(L'.', first + 1);
    if (second == std::wstring_view::npos) return bySplit();
    // With no third dot, find returns npos, and min turns that into the end of the text. For
    // "2.AB.CD" the dots are at 1 and 4 and third is 7, giving key part "AB" and body part "CD".
    const size_t third = std::min(text.find(L'.', second + 1), text.size());
    const std::wstring_view keyPart = text.substr(first + 1, second - first - 1);
    const std::wstring_view bodyPart = text.substr(second + 1, third - second - 1);
    // A part made of digits only holds no other separator; anything else takes the split.
    std::string keyCipher = DK_CreateSecret::HexDecode(keyPart);
    std::string bodyCipher = DK_CreateSecret::HexDecode(bodyPart);
    // Two digits make one byte, so a part of odd length can never match and goes to the split as
    // well.
    if (keyPart.empty() || bodyPart.empty() || keyCipher.size() * 2 != keyPart.size() ||
        bodyCipher.size() * 2 != bodyPart.size()) {
        return bySplit();
    }
    std::string replyKey =
        DK_CreateSecret::DecryptByAESFromKey(createMasterKey(), std::string(), keyCipher);
    if (replyKey.empty()) return std::wstring();
    return DataHelper::Utf8ToWide(
        DK_CreateSecret::DecryptByAESFromKey(replyKey, std::string(), bodyCipher));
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
