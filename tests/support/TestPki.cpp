/*
 * Builds a throwaway certificate authority and issues server certificates signed by it, writing
 * the results as PEM files. The constructor generates a P-256 key and a self-signed root, and both
 * stay in Impl for later signing. issueServerCert then makes a fresh key, has makeCert sign a
 * certificate for it with the root key, and saves the pair. Failures that check catches surface as
 * std::runtime_error.
 */
#include "tests/support/TestPki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace venlark_test {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test pki: ") + what);
}

KeyPtr makeKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// The context names both certificates because some values are computed from them: "hash" digests
// the subject's public key, and "keyid" takes the issuer's subject key identifier. X509_add_ext
// stores a copy, so the local extension is freed afterwards.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed CA certificate, and the caller then passes the subject's own
// key as issuerKey. Otherwise the result is a server certificate.
CertPtr makeCert(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
                 long serial) {
    CertPtr cert(X509_new());
    check(cert != nullptr, "certificate");
    // X.509 versions count from zero, so 2 means version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starting an hour in the past tolerates small clock differences; the end is seven days from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (issuer == nullptr) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    }
    // The signature covers the fields and extensions set above, so signing comes last.
    check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signing");
    return cert;
}

void writeCert(const std::string& path, X509* cert) {
    FILE* file = std::fopen(path.c_str(), "w");
    check(file != nullptr, "open certificate file");
    bool ok = PEM_write_X509(file, cert) == 1;
    // Closed before the result is checked, because check may throw.
    std::fclose(file);
    check(ok, "write certificate");
}

void writeKey(const std::string& path, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    check(file != nullptr, "open key file");
    bool ok = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(file);
    check(ok, "write key");
}

}  // namespace

struct TestPki::Impl {
    KeyPtr key;
    CertPtr cert;
    std::string name;
    // Serial 1 goes to the CA. Mutable because the const issueServerCert advances it, giving its
    // certificates 2, 3 and so on.
    mutable long nextSerial = 2;
};

TestPki::TestPki(const std::filesystem::path& folder, const std::string& name)
    : folder_(folder), impl_(std::make_unique<Impl>()) {
    std::filesystem::create_directories(folder_);
    impl_->name = name;
    impl_->key = makeKey();
    impl_->cert = makeCert(impl_->key.get(), name + " test CA", nullptr, impl_->key.get(), 1);
    caFile_ = (folder_ / (name + "-ca.pem")).string();
    writeCert(caFile_, impl_->cert.get());
}

TestPki::~TestPki() = default;

PemFiles TestPki::issueServerCert(const std::string& stem) const {
    KeyPtr key = makeKey();
    CertPtr cert =
        makeCert(key.get(), "127.0.0.1", impl_->cert.get(), impl_->key.get(), impl_->nextSerial++);
    PemFiles files{(folder_ / (stem + "-cert.pem")).string(),
                   (folder_ / (stem + "-key.pem")).string()};
    writeCert(files.certFile, cert.get());
    writeKey(files.keyFile, key.get());
    return files;
}

}  // namespace venlark_test
