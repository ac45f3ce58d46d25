#include "tests/support/TestPlatform.h"

#include "core/Venlark_Settings.h"

namespace venlark_test {
namespace {
// Copies char by char without decoding, so the text must be ASCII.
std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}
}  // namespace

TestPlatform::TestPlatform(int timeoutSeconds)
    : keys_{"t3stDesK", "testMasterKey-16"}, trusted_(folder_.path(), "trusted") {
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

    namespace settings = venlark::settings;
    settings::CaFile.set(wide(trusted_.caFile()));
    settings::TimeoutSeconds.set(timeoutSeconds);
    settings::EnvelopeDesKey.set(keys_.desKey);
    settings::EnvelopeMasterKey.set(keys_.masterKey);
    settings::AgreementVersionUrl.set(wide(https_->baseUrl()) + L"/uservice/sdk/agreementVersion");
    settings::TestBillingUrl.set(wide(http_->baseUrl()) +
                                 L"/onlinetest2.0/billingcenter/gameClient/main.do");
}

TestPlatform::~TestPlatform() {
    https_->stop();
    http_->stop();
}

PemFiles TestPlatform::untrustedServerCert() {
    // The second CA is made on first use; later calls reuse it but overwrite the same certificate
    // and key files.
    if (!untrusted_) untrusted_ = std::make_unique<TestPki>(folder_.path(), "untrusted");
    return untrusted_->issueServerCert("untrusted-server");
}

}  // namespace venlark_test
