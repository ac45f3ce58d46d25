/*
 * Opens the two encrypted request forms and seals replies in the same forms, on top of a single
 * ECB routine that both ciphers share. openRequest tells the form by its leading text, unwraps the
 * key carried in the message with a server key, then decrypts the rest with that unwrapped key.
 * The seal functions go the other way, from plain text to cipher to upper-case hex. Failures
 * travel as an empty optional inside, and come out as an error text from openRequest or an empty
 * string from the seal functions.
 */
#include "tests/support/ServerEnvelope.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <mutex>
#include <vector>

namespace venlark_test {
namespace {

// Built once, on first use, and kept for the life of the process; the static's initialisation is
// thread-safe, so overlapping connection threads can call this.
OSSL_LIB_CTX* cipherContext() {
    static OSSL_LIB_CTX* context = [] {
        OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
        OSSL_PROVIDER_load(ctx, "legacy");
        // Loading a provider explicitly switches off the automatic fallback to the default one in
        // this context, so AES needs this line.
        OSSL_PROVIDER_load(ctx, "default");
        return ctx;
    }();
    return context;
}

// The key must have exactly the cipher's length, otherwise the result is empty. `block` has to
// match the algorithm, since the padding is computed from it.
std::optional<std::string> ecb(const char* algorithm, size_t block, bool encrypt,
                               const std::string& key, const std::string& data) {
    std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(
        EVP_CIPHER_fetch(cipherContext(), algorithm, nullptr), &EVP_CIPHER_free);
    if (!cipher || static_cast<size_t>(EVP_CIPHER_get_key_length(cipher.get())) != key.size()) {
        return std::nullopt;
    }
    std::string input = data;
    if (encrypt) {
        // With block 8, 13 bytes grow by 8 - 13 % 8 = 3 zeros to 16, while 16 bytes stay as they
        // are and gain no extra block.
        if (input.size() % block != 0) input.append(block - input.size() % block, '\0');
    } else if (input.size() % block != 0) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.data());
    if (EVP_CipherInit_ex2(ctx.get(), cipher.get(), keyBytes, nullptr, encrypt ? 1 : 0, nullptr) !=
        1) {
        return std::nullopt;
    }
    // Without this OpenSSL would add its own padding when encrypting, and check and remove such
    // padding when decrypting, which zero-padded data does not carry.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // The spare block is room OpenSSL may ask for during the update; the resize below cuts the
    // string to what was written.
    std::string out(input.size() + block, '\0');
    int written = 0;
    int last = 0;
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), outBytes, &written,
                         reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), outBytes + written, &last) != 1) {
        return std::nullopt;
    }
    out.resize(static_cast<size_t>(written + last));
    return out;
}

// Keeps empty parts, so n separators give n + 1 parts: "2.A..B" yields four, the third one empty.
// openRequest relies on this count.
std::vector<std::string> splitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t at = text.find(separator, start);
        parts.push_back(
            text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

}  // namespace

std::optional<std::string> desEcb(bool encrypt, const std::string& key, const std::string& data) {
    return ecb("DES-ECB", 8, encrypt, key, data);
}

std::optional<std::string> aesEcb(bool encrypt, const std::string& key, const std::string& data) {
    return ecb("AES-128-ECB", 16, encrypt, key, data);
}

std::string toHex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The unsigned type keeps bytes from 0x80 up from becoming negative indexes: 0xAF gives 10 and
    // 15, hence "AF".
    for (unsigned char byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

std::optional<std::string> fromHex(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = value(text[i]);
        int low = value(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "4f" gives 4 * 16 + 15 = 79.
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return out;
}

// Zeros that belonged to the text's own end go too, as they cannot be told from padding.
std::string stripZeros(std::string text) {
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// `kind` is set before anything is decrypted, so a request that fails to open still shows which
// form it had, along with any key already unwrapped.
OpenedRequest openRequest(const std::string& formBody, const EnvelopeKeys& keys) {
    OpenedRequest opened;
    if (formBody.rfind("jsonStr=", 0) == 0) {
        opened.kind = EnvelopeKind::Des;
        std::string json;
        std::string dk;
        // "jsonStr" has to come first to be recognised, but "dk" may stand anywhere after it. If a
        // name is repeated, the last value wins.
        for (const std::string& field : splitOn(formBody, '&')) {
            size_t eq = field.find('=');
            if (eq == std::string::npos) continue;
            if (field.substr(0, eq) == "jsonStr") json = field.substr(eq + 1);
            if (field.substr(0, eq) == "dk") dk = field.substr(eq + 1);
        }
        auto dkBytes = fromHex(dk);
        auto sessionKey = dkBytes ? desEcb(false, keys.desKey, *dkBytes) : std::nullopt;
        // A DES key is one block, so "dk" must be 16 hex digits. A missing "dk" ends here too, as
        // it cannot yield 8 bytes.
        if (!sessionKey || sessionKey->size() != 8) {
            opened.error = "dk does not open";
            return opened;
        }
        opened.sessionKey = *sessionKey;
        auto jsonBytes = fromHex(json);
        auto body = jsonBytes ? desEcb(false, opened.sessionKey, *jsonBytes) : std::nullopt;
        if (!body) {
            opened.error = "jsonStr does not open";
            return opened;
        }
        opened.body = *body;
        opened.ok = true;
        return opened;
    }
    if (formBody.rfind("2.", 0) == 0) {
        opened.kind = EnvelopeKind::Aes;
        std::vector<std::string> parts = splitOn(formBody, '.');
        // The leading "2" counts as a part: "2.P1.P2.P3" splits into four.
        if (parts.size() != 4) {
            opened.error = "not four parts";
            return opened;
        }
        auto p1 = fromHex(parts[1]);
        auto requestKey = p1 ? aesEcb(false, keys.masterKey, *p1) : std::nullopt;
        if (!requestKey || requestKey->size() != 16) {
            opened.error = "request key does not open";
            return opened;
        }
        opened.requestKey = *requestKey;
        auto p2 = fromHex(parts[2]);
        auto body = p2 ? aesEcb(false, opened.requestKey, *p2) : std::nullopt;
        auto p3 = fromHex(parts[3]);
        auto time = p3 ? aesEcb(false, opened.requestKey, *p3) : std::nullopt;
        if (!body || !time) {
            opened.error = "body or time does not open";
            return opened;
        }
        opened.body = *body;
        opened.timeText = stripZeros(*time);
        opened.ok = true;
        return opened;
    }
    // A plain request is a success, not an error: the body is passed on untouched and `kind` stays
    // None.
    opened.body = formBody;
    opened.ok = true;
    return opened;
}

std::string sealDesReply(const std::string& plain, const std::string& sessionKey) {
    auto sealed = desEcb(true, sessionKey, plain);
    return sealed ? toHex(*sealed) : std::string();
}

// The reply has three parts, without the request's time part. A 5-byte text pads to 16 bytes, so
// the result is "2.", 32 hex digits, a dot and 32 more. A key of the wrong length gives an empty
// string.
std::string sealAesReply(const std::string& plain, const std::string& replyKey,
                         const std::string& masterKey) {
    auto key = aesEcb(true, masterKey, replyKey);
    auto body = aesEcb(true, replyKey, plain);
    if (!key || !body) return std::string();
    return "2." + toHex(*key) + "." + toHex(*body);
}

}  // namespace venlark_test
