// The platform's side of the request envelopes, written on its own over OpenSSL so that a
// mistake shared with the library's Crypto++ code cannot pass unseen. DES-ECB comes from the
// legacy provider, loaded into a private library context.
#pragma once

#include <optional>
#include <string>

namespace venlark_test {

struct EnvelopeKeys {
    std::string desKey;     // 8 bytes: encrypts the session key into "dk"
    std::string masterKey;  // 16 bytes: carries the request and reply keys
};

enum class EnvelopeKind { None, Des, Aes };

// ECB with zero padding on encryption; decryption keeps the padding and needs whole blocks.
std::optional<std::string> desEcb(bool encrypt, const std::string& key, const std::string& data);
std::optional<std::string> aesEcb(bool encrypt, const std::string& key, const std::string& data);
std::string toHex(const std::string& bytes);                  // upper case
std::optional<std::string> fromHex(const std::string& text);  // strict: pairs of hex digits

struct OpenedRequest {
    EnvelopeKind kind = EnvelopeKind::None;
    bool ok = false;         // the envelope opened under the server's keys
    std::string body;        // decrypted body, padding zeros kept
    std::string sessionKey;  // DES form: the key "dk" carried
    std::string requestKey;  // AES form: the key of the body and time parts
    std::string timeText;    // AES form: the decrypted time part, zeros stripped
    std::string error;
};

// Recognises "jsonStr=..&dk=.." and "2.P1.P2.P3"; anything else is kind None.
OpenedRequest openRequest(const std::string& formBody, const EnvelopeKeys& keys);

// A reply in the form the request came in: DES hex under the session key, or
// "2.<reply key under master>.<body under reply key>". `replyKey` (AES) is 16 bytes.
std::string sealDesReply(const std::string& plain, const std::string& sessionKey);
std::string sealAesReply(const std::string& plain, const std::string& replyKey,
                         const std::string& masterKey);

// The body without the zero bytes that padded its last block.
std::string stripZeros(std::string text);

}  // namespace venlark_test
