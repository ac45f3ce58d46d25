/*
 * Signs text with an RSA key held in PEM form for the whole process and returns the signature as
 * Base64. The key has to be set first; until then signing gives an empty string. Each call copies
 * the PEM under the lock and parses it afresh, so a key replaced during a signing affects only
 * later calls.
 */
#include "tools/secret/RSASign.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

std::mutex rsaPrivateKeyPemMutex;
std::string rsaPrivateKeyPem;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DigestFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

void setRsaPrivateKeyPem(std::string pem) {
    std::lock_guard<std::mutex> lock(rsaPrivateKeyPemMutex);
    rsaPrivateKeyPem = std::move(pem);
}

std::string getRsaPrivateKeyPem() {
    std::lock_guard<std::mutex> lock(rsaPrivateKeyPemMutex);
    return rsaPrivateKeyPem;
}

std::string RSASign(const std::string& data) {
    std::string pem = getRsaPrivateKeyPem();
    if (pem.empty()) return std::string();
    // The BIO reads from the string's own buffer without copying it, so the PEM copy must stay
    // alive and unchanged until the key is parsed.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return std::string();
    // The PKCS#1 "RSA PRIVATE KEY" form and PKCS#8 both read here; only RSA keys sign.
    std::unique_ptr<EVP_PKEY, KeyFree> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>("")));
    bio.reset();
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return std::string();

    std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
    size_t length = 0;
    // The null context argument leaves the RSA padding at its default. The last call, given no
    // buffer, only reports the largest signature size.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSignUpdate(ctx.get(), data.data(), data.size()) != 1 ||
        EVP_DigestSignFinal(ctx.get(), nullptr, &length) != 1) {
        return std::string();
    }
    std::vector<unsigned char> signature(length);
    if (EVP_DigestSignFinal(ctx.get(), signature.data(), &length) != 1) return std::string();
    signature.resize(length);

    // Base64 turns every 3 bytes, or part of 3, into 4 characters, and the encoder adds a
    // terminating zero. A 256-byte signature needs 4 * 86 + 1 = 345 bytes; the returned count of
    // 344 leaves the zero out.
    std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                  signature.data(), static_cast<int>(length));
    encoded.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return encoded;
}
