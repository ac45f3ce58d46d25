// RSASign against `openssl dgst -sha256 -sign` for a key made by the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/TempFolder.h"
#include "tools/secret/RSASign.h"

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

class RsaSignTest : public testing::Test {
  protected:
    void SetUp() override {
        keyFile_ = folder_.path() / "key.pem";
        // -traditional: the PKCS#1 "RSA PRIVATE KEY" form the channel stores.
        std::string command =
            "openssl genrsa -traditional -out " + keyFile_.string() + " 2048 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        setRsaPrivateKeyPem(readFile(keyFile_));
    }
    void TearDown() override { setRsaPrivateKeyPem(std::string()); }

    std::string opensslSignature(const std::string& data) {
        std::ofstream(folder_.path() / "data", std::ios::binary) << data;
        std::string command = "openssl dgst -sha256 -sign " + keyFile_.string() + " " +
                              (folder_.path() / "data").string() + " | base64 -w0 > " +
                              (folder_.path() / "sig").string();
        if (std::system(command.c_str()) != 0) return "openssl failed";
        return readFile(folder_.path() / "sig");
    }

    venlark_test::TempFolder folder_{"venlark-rsa"};
    std::filesystem::path keyFile_;
};

}  // namespace

TEST_F(RsaSignTest, MatchesOpensslAndIsStable) {
    for (std::string data : {std::string("amount=1&orderId=A1&sign_type=RSA"),
                             std::string("\xE4\xB8\xAD\xE6\x96\x87=1"), std::string()}) {
        SCOPED_TRACE(data);
        std::string signature = RSASign(data);
        EXPECT_EQ(signature, opensslSignature(data));
        EXPECT_EQ(signature.size(), 344u);
        EXPECT_EQ(signature.back(), '=');
        EXPECT_EQ(RSASign(data), signature);
    }
}

TEST_F(RsaSignTest, NoUsableKeyGivesEmptyText) {
    setRsaPrivateKeyPem(std::string());
    EXPECT_EQ(RSASign("data"), "");
    setRsaPrivateKeyPem(
        "-----BEGIN RSA PRIVATE KEY-----\nnot a key\n-----END RSA PRIVATE KEY-----");
    EXPECT_EQ(RSASign("data"), "");
    // An encrypted key is refused without asking for a password.
    std::string command = "openssl genrsa -aes128 -passout pass:secret -out " +
                          (folder_.path() / "enc.pem").string() + " 1024 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    setRsaPrivateKeyPem(readFile(folder_.path() / "enc.pem"));
    EXPECT_EQ(RSASign("data"), "");
}
