// The envelope ciphers against the openssl command line as an independent source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"
#include "tools/secret/DK_CreateSecret.h"

namespace {

using venlark_test::TempFolder;

// Binary mode keeps the cipher bytes as they are on disk. A file that cannot be opened gives an
// empty string, not an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The loop variable is unsigned so that bytes from 0x80 up index the table correctly: 0xAD gives
// 10 and 13, thus "AD".
std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// `openssl enc` of the input padded with zeros to the block, as upper-case hex.
std::string opensslEncrypt(const std::string& cipher, const std::string& key,
                           const std::string& plain, size_t block) {
    TempFolder folder("venlark-cipher");
    std::string padded = plain;
    // With a block of 8, 9 bytes leave a remainder of 1 and get 7 zeros, making 16. Aligned and
    // empty input stays unchanged.
    if (padded.size() % block != 0) padded.append(block - padded.size() % block, '\0');
    { std::ofstream(folder.path() / "in", std::ios::binary) << padded; }
    // OpenSSL 3 keeps single DES in its legacy provider, and naming one provider stops the default
    // one from loading by itself, so both are named.
    std::string provider = cipher == "des-ecb" ? "-provider legacy -provider default " : "";
    // Without -nopad openssl would add its own padding, even a whole extra block to aligned input.
    // -K expects the key as hex digits.
    std::string command = "openssl enc " + provider + "-" + cipher + " -nopad -K " + hexOf(key) +
                          " -in " + (folder.path() / "in").string() + " -out " +
                          (folder.path() / "out").string() + " 2>/dev/null";
    // This text is not hex, so a failed run cannot equal a real result. The command discards its
    // error output.
    if (std::system(command.c_str()) != 0) return "openssl failed";
    return hexOf(readFile(folder.path() / "out"));
}

// DES takes exactly 8 key bytes and AES-128 exactly 16. The AES key is used as 16 characters, not
// as hex for 8 bytes.
const std::string kDesKey = "k3Y!8bQz";
const std::string kAesKey = "0123456789ABCDEF";

}  // namespace

TEST(SecretCiphers, DesMatchesOpensslForAlignedRaggedAndEmpty) {
    for (std::string plain : {std::string(""), std::string("12345678"), std::string("123456789"),
                              std::string("{\"a\":\"\xE4\xB8\xAD\"}"), std::string(37, 'x')}) {
        SCOPED_TRACE(plain);
        std::string ours = DK_CreateSecret::EncryptByDESFromKey(plain, kDesKey);
        EXPECT_EQ(ours,
                  plain.empty() ? std::string() : opensslEncrypt("des-ecb", kDesKey, plain, 8));
        // Each started block of 8 bytes becomes 16 hex digits: 9 bytes give 2 blocks and 32
        // digits, 37 bytes give 5 blocks and 80.
        EXPECT_EQ(ours.size(), (plain.size() + 7) / 8 * 16);
    }
}

TEST(SecretCiphers, AesMatchesOpensslForAlignedRaggedAndEmpty) {
    for (std::string plain : {std::string(""), std::string(16, 'a'), std::string(17, 'b'),
                              std::string("1735000000000"), std::string(100, 'z')}) {
        SCOPED_TRACE(plain);
        // The AES function returns raw bytes, unlike the DES one, which already returns hex.
        std::string ours =
            DK_CreateSecret::HexEncode(DK_CreateSecret::EncryptByAESFromKey(kAesKey, "", plain));
        EXPECT_EQ(ours, plain.empty() ? std::string()
                                      : opensslEncrypt("aes-128-ecb", kAesKey, plain, 16));
        // Here a block is 16 bytes or 32 digits: 17 bytes give 64 digits, 100 bytes give 7 blocks
        // and 224.
        EXPECT_EQ(ours.size(), (plain.size() + 15) / 16 * 32);
    }
}

TEST(SecretCiphers, DecryptionKeepsTheZeroPadding) {
    std::string json = "{\"status\":\"1\"}";  // 14 bytes
    std::string des = DK_CreateSecret::EncryptByDESFromKey(json, kDesKey);
    std::wstring desPlain =
        DK_CreateSecret::DecryptByDESFromKey(std::wstring(des.begin(), des.end()), kDesKey);
    // Both ciphers fill 14 bytes up to 16, so two zeros come back and the caller has to expect
    // them. They are built by count because a literal would end at the first zero.
    EXPECT_EQ(desPlain, std::wstring(L"{\"status\":\"1\"}") + std::wstring(2, L'\0'));

    std::string aes = DK_CreateSecret::EncryptByAESFromKey(kAesKey, "", json);
    EXPECT_EQ(DK_CreateSecret::DecryptByAESFromKey(kAesKey, "", aes), json + std::string(2, '\0'));
}

TEST(SecretCiphers, DesDecryptionOfUnicodeReadsUtf8) {
    std::string json = "{\"desc\":\"\xE6\x88\x90\xE5\x8A\x9F\"}";
    std::string des = DK_CreateSecret::EncryptByDESFromKey(json, kDesKey);
    std::wstring plain =
        DK_CreateSecret::DecryptByDESFromKey(std::wstring(des.begin(), des.end()), kDesKey);
    // The 17 bytes are 13 characters, as each Chinese one takes three bytes. Cutting there leaves
    // out the zeros that filled the third block.
    EXPECT_EQ(plain.substr(0, 13), L"{\"desc\":\"\u6210\u529f\"}");
}

TEST(SecretCiphers, RaggedDesCipherTextGivesTheWholeBlocksBeforeIt) {
    std::string des = DK_CreateSecret::EncryptByDESFromKey("ABCDEFGHIJKLMNOP", kDesKey);
    std::string ragged = des.substr(0, 16 + 6);  // one block and three bytes
    testing::internal::CaptureStdout();
    std::wstring plain =
        DK_CreateSecret::DecryptByDESFromKey(std::wstring(ragged.begin(), ragged.end()), kDesKey);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(plain, L"ABCDEFGH");
    EXPECT_FALSE(printed.empty());
}

TEST(SecretCiphers, RefusedKeysGiveEmptyResults) {
    LogCapture log;
    testing::internal::CaptureStdout();
    EXPECT_EQ(DK_CreateSecret::EncryptByDESFromKey("data", "short"), "");
    // The cipher text is two whole blocks, so only the 10-byte key can be the reason for refusal.
    EXPECT_EQ(
        DK_CreateSecret::DecryptByDESFromKey(L"00112233445566778899AABBCCDDEEFF", "toolongkey"),
        L"");
    EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
    EXPECT_EQ(DK_CreateSecret::EncryptByAESFromKey("15-byte-key-xxx", "", "data"), "");
    EXPECT_EQ(DK_CreateSecret::DecryptByAESFromKey("15-byte-key-xxx", "", std::string(16, 'x')),
              "");
    // Checked before the ragged cipher text below is tried, so the line must come from the wrong
    // key.
    EXPECT_TRUE(!log.matching("DK_CreateSecret::DecryptByAESFromKey exception e = ").empty());
    // A cipher text that is not whole blocks is refused too.
    EXPECT_EQ(DK_CreateSecret::DecryptByAESFromKey(kAesKey, "", std::string(17, 'x')), "");
}

TEST(SecretCiphers, HexDecodeSkipsWhatIsNotHex) {
    EXPECT_EQ(DK_CreateSecret::HexDecode("0a1B"), std::string("\x0a\x1b"));
    EXPECT_EQ(DK_CreateSecret::HexDecode("0A\r\n 1b"), std::string("\x0a\x1b"));
    EXPECT_EQ(DK_CreateSecret::HexDecode("xyz-"), "");
    // The explicit length is needed because the first byte is zero and would otherwise end the
    // string.
    EXPECT_EQ(DK_CreateSecret::HexEncode(std::string("\x00\xff\x10", 3)), "00FF10");
}

TEST(SecretCiphers, LongHexTextsDecodeAlikeWhereverTheStrayCharactersAre) {
    std::string bytes;
    // The values wrap at 256, and since 7 is odd the first 256 steps produce every byte value
    // once.
    for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>(i * 7));
    const std::string hex = DK_CreateSecret::HexEncode(bytes);
    ASSERT_EQ(hex.size(), 600u);
    std::string lower = hex;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(DK_CreateSecret::HexDecode(hex), bytes);
    EXPECT_EQ(DK_CreateSecret::HexDecode(lower), bytes);
    // Odd positions put the stray between the two digits of one byte, even ones between bytes.
    for (size_t at : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 299u, 598u, 599u}) {
        for (const std::string stray : {"\r\n", " ", "G", "\xC3\xA9"}) {
            std::string text = hex;
            text.insert(at, stray);
            EXPECT_EQ(DK_CreateSecret::HexDecode(text), bytes) << at;
            // Each byte is widened by itself, so the two-byte stray becomes two wide characters.
            std::wstring wide(text.begin(), text.end());
            EXPECT_EQ(DK_CreateSecret::HexDecode(wide), bytes) << at;
        }
        std::wstring wide(hex.begin(), hex.end());
        wide.insert(at, 1, L'\u4e2d');
        EXPECT_EQ(DK_CreateSecret::HexDecode(wide), bytes) << at;
        // A lone digit pairs with the next one, and the last is dropped.
        std::string odd = hex;
        odd.insert(at, "A");
        // 601 digits make 300 pairs. Only the size is compared, because the pairs from the
        // insertion onwards are shifted by one digit.
        EXPECT_EQ(DK_CreateSecret::HexDecode(odd).size(), 300u) << at;
    }
}
