// Everything a test needs to talk to a local platform: a CA made for the run, an HTTPS server
// with a certificate from it, a plain-HTTP server, and the client's settings pointed at them
// (trusted CA, envelope keys, time-out). Every setting comes back at destruction.
#pragma once

#include <memory>

#include "core/Venlark_Settings.h"
#include "net/Venlark_Net_Settings.h"
#include "tests/support/PlatformTestServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPki.h"

namespace venlark_test {

class TestPlatform {
  public:
    explicit TestPlatform(int timeoutSeconds = 5);
    ~TestPlatform();

    PlatformTestServer& https() { return *https_; }
    PlatformTestServer& http() { return *http_; }
    const EnvelopeKeys& keys() const { return keys_; }
    const std::filesystem::path& folder() const { return folder_.path(); }
    // A second CA that the client does not trust, for servers that must be refused.
    PemFiles untrustedServerCert();

  private:
    // First: built before the settings change, and put back after the servers stopped.
    venlark::settings::Saved saved_;
    TempFolder folder_{"venlark-platform"};
    EnvelopeKeys keys_;
    TestPki trusted_;
    std::unique_ptr<TestPki> untrusted_;
    std::unique_ptr<PlatformTestServer> https_;
    std::unique_ptr<PlatformTestServer> http_;
};

}  // namespace venlark_test
