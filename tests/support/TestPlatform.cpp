/*
 * Starts one HTTPS and one HTTP server with shared envelope keys, then points the client's
 * settings at them. The constructor saves the old settings first, and the destructor stops both
 * servers before restoring them.
 */
#include "tests/support/TestPlatform.h"

namespace venlark_test {
namespace {
// Copies char by char without decoding, so the text must be ASCII.
std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}
}  // namespace

TestPlatform::TestPlatform(int timeoutSeconds)
    : keys_{"t3stDesK", "testMasterKey-16"},
      trusted_(folder_.path(), "trusted"),
      saved_(getNetSettings()) {
    PemFiles cert = trusted_.issueServerCert("platform");
    PlatformTestServer::Options secure;
    secure.tls = true;
    secure.certFile = cert.certFile;
    secure.keyFile = cert.keyFile;
    secure.keys = keys_;
    https_ = std::make_unique<PlatformTestServer>(secure);
    PlatformTestServer::Options plain;
    plain.tls = false;
    plain.keys = keys_;
    http_ = std::make_unique<PlatformTestServer>(plain);

    // Starting from the saved settings keeps the fields not assigned below.
    Venlark_Net_Settings settings = saved_;
    settings.caFile = wide(trusted_.caFile());
    settings.timeoutSeconds = timeoutSeconds;
    settings.mBuiltinDesKey = keys_.desKey;
    settings.envelopeMasterKey = keys_.masterKey;
    settings.agreementVersionUrl = wide(https_->baseUrl()) + L"/uservice/sdk/agreementVersion";
    settings.testBillingUrl =
        wide(http_->baseUrl()) + L"/onlinetest2.0/billingcenter/gameClient/main.do";
    setNetSettings(settings);
}

TestPlatform::~TestPlatform() {
    https_->stop();
    http_->stop();
    setNetSettings(saved_);
}

PemFiles TestPlatform::untrustedServerCert() {
    // The second CA is made on first use; later calls reuse it but overwrite the same certificate
    // and key files.
    if (!untrusted_) untrusted_ = std::make_unique<TestPki>(folder_.path(), "untrusted");
    return untrusted_->issueServerCert("untrusted-server");
}

}  // namespace venlark_test
