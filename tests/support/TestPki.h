// A certificate authority and server certificates made for one test run, written as PEM files
// into a temporary folder. The client trusts the CA through the CA-file setting.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace venlark_test {

struct PemFiles {
    std::string certFile;
    std::string keyFile;
};

class TestPki {
  public:
    // Makes a fresh CA in `folder` (created when missing) named `name`. Throws on failure.
    TestPki(const std::filesystem::path& folder, const std::string& name);
    ~TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    const std::string& caFile() const { return caFile_; }
    // A server certificate for 127.0.0.1 and localhost, signed by this CA.
    PemFiles issueServerCert(const std::string& stem) const;

  private:
    struct Impl;
    std::filesystem::path folder_;
    std::string caFile_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace venlark_test
