#include "tools/secret/DK_CreateSecret.h"

#include <cryptopp/aes.h>
#include <cryptopp/des.h>
#include <cryptopp/modes.h>

#include <iostream>

#include "core/DataHelper.h"
#include "core/Venlark_Log.h"

namespace {

const CryptoPP::byte* bytesOf(std::string_view text) {
    return reinterpret_cast<const CryptoPP::byte*>(text.data());
}

// ECB with zero padding, as Crypto++'s StreamTransformationFilter with ZEROS_PADDING does it:
// the last block filled with zeros, nothing added to a text of whole blocks. Done in one call
// on the whole buffer, which is much faster than the filter pipeline.
template <typename Mode>
std::string transform(Mode& mode, std::string_view input) {
    const size_t block = mode.MandatoryBlockSize();
    std::string output(input);
    if (output.size() % block != 0) output.append(block - output.size() % block, '\0');
    if (!output.empty()) {
        auto* bytes = reinterpret_cast<CryptoPP::byte*>(output.data());
        mode.ProcessData(bytes, bytes, output.size());
    }
    return output;
}

// Digit values by byte; -1 for what is not a hexadecimal digit.
struct HexTable {
    signed char value[256];
    constexpr HexTable() : value() {
        for (int c = 0; c < 256; ++c) {
            value[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
                       : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                       : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                                              : static_cast<signed char>(-1);
        }
    }
};
constexpr HexTable kHex;

int hexValue(char c) {
    return kHex.value[static_cast<unsigned char>(c)];
}

// Decrypts whole blocks only; a ragged tail is refused after the whole blocks are done.
template <typename Mode>
std::string decryptWholeBlocks(Mode& mode, std::string_view cipher, size_t blockSize,
                               bool& ragged) {
    size_t whole = cipher.size() - cipher.size() % blockSize;
    ragged = whole != cipher.size();
    std::string output(whole, '\0');
    if (whole > 0) {
        mode.ProcessData(reinterpret_cast<CryptoPP::byte*>(output.data()), bytesOf(cipher), whole);
    }
    return output;
}

}  // namespace

std::string DK_CreateSecret::HexEncode(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out(bytes.size() * 2, '\0');
    char* at = out.data();
    for (unsigned char byte : bytes) {
        *at++ = digits[byte >> 4];
        *at++ = digits[byte & 15];
    }
    return out;
}

std::string DK_CreateSecret::HexDecode(std::string_view hex) {
    // Like Crypto++'s decoder: what is not a hexadecimal digit is skipped, and a lone last
    // digit is dropped.
    std::string out(hex.size() / 2, '\0');
    size_t written = 0;
    int high = -1;
    for (char c : hex) {
        int value = hexValue(c);
        if (value < 0) continue;
        if (high < 0) {
            high = value;
        } else {
            out[written++] = static_cast<char>(high * 16 + value);
            high = -1;
        }
    }
    out.resize(written);
    return out;
}

std::string DK_CreateSecret::EncryptByDESFromKey(std::string_view plain, std::string_view key) {
    try {
        CryptoPP::ECB_Mode<CryptoPP::DES>::Encryption mode;
        mode.SetKey(bytesOf(key), key.size());
        return HexEncode(transform(mode, plain));
    } catch (const CryptoPP::Exception& e) {
        std::cout << e.what() << std::endl;
        return std::string();
    }
}

std::string DK_CreateSecret::DecryptBytesByDESFromKey(std::string_view cipher,
                                                      std::string_view key) {
    try {
        CryptoPP::ECB_Mode<CryptoPP::DES>::Decryption mode;
        mode.SetKey(bytesOf(key), key.size());
        bool ragged = false;
        std::string plain = decryptWholeBlocks(mode, cipher, CryptoPP::DES::BLOCKSIZE, ragged);
        if (ragged) {
            std::cout << "StreamTransformationFilter: ciphertext length is not a multiple of "
                         "block size"
                      << std::endl;
        }
        return plain;
    } catch (const CryptoPP::Exception& e) {
        std::cout << e.what() << std::endl;
        return std::string();
    }
}

std::wstring DK_CreateSecret::DecryptByDESFromKey(const std::wstring& hex, std::string_view key) {
    std::string plain = DecryptBytesByDESFromKey(HexDecode(DataHelper::WideToUtf8(hex)), key);
    return DataHelper::Utf8ToWide(plain);
}

std::string DK_CreateSecret::EncryptByAESFromKey(std::string_view key, std::string_view iv,
                                                 std::string_view plain) {
    try {
        CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption mode;
        if (iv.empty()) {
            mode.SetKey(bytesOf(key), key.size());
        } else {
            mode.SetKeyWithIV(bytesOf(key), key.size(), bytesOf(iv), iv.size());
        }
        return transform(mode, plain);
    } catch (const std::exception& e) {
        LogA(kLogError, "info", "DK_CreateSecret::EncryptByAESFromKey exception e = {}",
             std::string(e.what()));
        return std::string();
    }
}

std::string DK_CreateSecret::DecryptByAESFromKey(std::string_view key, std::string_view iv,
                                                 std::string_view cipher) {
    try {
        CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption mode;
        if (iv.empty()) {
            mode.SetKey(bytesOf(key), key.size());
        } else {
            mode.SetKeyWithIV(bytesOf(key), key.size(), bytesOf(iv), iv.size());
        }
        bool ragged = false;
        std::string plain = decryptWholeBlocks(mode, cipher, CryptoPP::AES::BLOCKSIZE, ragged);
        if (ragged) {
            throw CryptoPP::InvalidCiphertext(
                "StreamTransformationFilter: ciphertext length is not a multiple of block size");
        }
        return plain;
    } catch (const std::exception& e) {
        LogA(kLogError, "info", "DK_CreateSecret::DecryptByAESFromKey exception e = {}",
             std::string(e.what()));
        return std::string();
    }
}
