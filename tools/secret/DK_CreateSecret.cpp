#include "tools/secret/DK_CreateSecret.h"

#include <cryptopp/aes.h>
#include <cryptopp/des.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>

#include <iostream>

#include "core/DataHelper.h"
#include "core/Venlark_Log.h"

namespace {

const CryptoPP::byte* bytesOf(std::string_view text) {
    return reinterpret_cast<const CryptoPP::byte*>(text.data());
}

// ECB through Crypto++'s filter with zero padding: the form the platform speaks.
template <typename Mode>
std::string transform(Mode& mode, std::string_view input) {
    std::string output;
    CryptoPP::StringSource source(
        bytesOf(input), input.size(), true,
        new CryptoPP::StreamTransformationFilter(
            mode, new CryptoPP::StringSink(output),
            CryptoPP::BlockPaddingSchemeDef::ZEROS_PADDING));
    return output;
}

// Decrypts whole blocks only; a ragged tail is refused after the whole blocks are done.
template <typename Mode>
std::string decryptWholeBlocks(Mode& mode, std::string_view cipher, size_t blockSize,
                               bool& ragged) {
    size_t whole = cipher.size() - cipher.size() % blockSize;
    ragged = whole != cipher.size();
    std::string output(whole, '\0');
    if (whole > 0) {
        mode.ProcessData(reinterpret_cast<CryptoPP::byte*>(output.data()), bytesOf(cipher),
                         whole);
    }
    return output;
}

}  // namespace

std::string DK_CreateSecret::HexEncode(std::string_view bytes) {
    std::string out;
    CryptoPP::StringSource source(bytesOf(bytes), bytes.size(), true,
                                  new CryptoPP::HexEncoder(new CryptoPP::StringSink(out), true));
    return out;
}

std::string DK_CreateSecret::HexDecode(std::string_view hex) {
    // Crypto++'s decoder skips what is not a hexadecimal digit.
    std::string out;
    CryptoPP::StringSource source(bytesOf(hex), hex.size(), true,
                                  new CryptoPP::HexDecoder(new CryptoPP::StringSink(out)));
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
