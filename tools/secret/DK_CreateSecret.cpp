#include "tools/secret/DK_CreateSecret.h"

#include <cryptopp/aes.h>
#include <cryptopp/des.h>
#include <cryptopp/modes.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>
#include <iostream>
#include <type_traits>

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
    // For ECB this is the cipher's own block size, 8 for DES and 16 for AES. A 10-byte text under
    // DES gets 6 zeros; a 16-byte one gets none. The count of zeros is not recorded, so decryption
    // cannot tell them from zeros that ended the text.
    const size_t block = mode.MandatoryBlockSize();
    std::string output(input);
    if (output.size() % block != 0) output.append(block - output.size() % block, '\0');
    if (!output.empty()) {
        auto* bytes = reinterpret_cast<CryptoPP::byte*>(output.data());
        // Input and output are the same buffer, so the padded copy is encrypted in place. The
        // length must be a multiple of the block size here, which the padding above ensures.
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
    // The cast matters where char is signed: a byte of 0x80 or more would otherwise be a negative
    // index, before the start of the table.
    return kHex.value[static_cast<unsigned char>(c)];
}

// Decrypts whole blocks only; a ragged tail is refused after the whole blocks are done.
template <typename Mode>
std::string decryptWholeBlocks(Mode& mode, std::string_view cipher, size_t blockSize,
                               bool& ragged) {
    // With 8-byte blocks, 20 bytes of cipher text give 16 here and set the flag for the 4 left
    // over. The caller decides what a ragged tail means: the DES method keeps the decrypted
    // blocks, the AES method discards them.
    size_t whole = cipher.size() - cipher.size() % blockSize;
    ragged = whole != cipher.size();
    std::string output(whole, '\0');
    if (whole > 0) {
        mode.ProcessData(reinterpret_cast<CryptoPP::byte*>(output.data()), bytesOf(cipher), whole);
    }
    return output;
}

}  // namespace

namespace {

// The two upper-case digits of each byte, so that a byte costs one load and one store.
struct HexPairs {
    // Two characters with no terminator, so they must be copied by length. Byte 0xAF holds 'A'
    // from its upper four bits and 'F' from its lower four.
    char pair[256][2];
    constexpr HexPairs() : pair() {
        constexpr char digits[] = "0123456789ABCDEF";
        for (int byte = 0; byte < 256; ++byte) {
            pair[byte][0] = digits[byte >> 4];
            pair[byte][1] = digits[byte & 15];
        }
    }
};
constexpr HexPairs kHexPairs;

#if defined(__SSE2__)
// Hexadecimal texts are the bulk of every envelope; 16 bytes or digits go at a time.
constexpr size_t kBlock = 16;

// 16 characters as bytes; a character beyond one byte becomes a byte that is no digit.
template <typename Char>
__m128i loadDigits(const Char* text) {
    // The wider cases narrow by saturation instead of cutting off high bits, so a character such
    // as U+0141 becomes 0xFF and cannot pass for 'A' (0x41). Values with the top bit set count as
    // negative and become 0, which is no digit either.
    if constexpr (sizeof(Char) == 1) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    } else if constexpr (sizeof(Char) == 2) {
        const auto* words = reinterpret_cast<const __m128i*>(text);
        return _mm_packus_epi16(_mm_loadu_si128(words), _mm_loadu_si128(words + 1));
    } else {
        const auto* units = reinterpret_cast<const __m128i*>(text);
        __m128i low = _mm_packs_epi32(_mm_loadu_si128(units), _mm_loadu_si128(units + 1));
        __m128i high = _mm_packs_epi32(_mm_loadu_si128(units + 2), _mm_loadu_si128(units + 3));
        return _mm_packus_epi16(low, high);
    }
}

// Decodes 16 digits into 8 bytes; false (nothing written) when any of them is no digit.
bool decodeBlock(__m128i digits, char* out) {
    const __m128i zero = _mm_setzero_si128();
    // Range checks by unsigned wrap-around: a character below '0' wraps to a large value, so only
    // '0' to '9' come out as 0 to 9. Setting bit 0x20 first folds 'A' to 'F' onto 'a' to 'f',
    // which then give 0 to 5.
    const __m128i decimal = _mm_sub_epi8(digits, _mm_set1_epi8('0'));
    const __m128i letter =
        _mm_sub_epi8(_mm_or_si128(digits, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    // The saturating subtraction leaves zero exactly for values up to the limit, standing in for
    // the unsigned comparison that SSE2 lacks.
    const __m128i isDecimal = _mm_cmpeq_epi8(_mm_subs_epu8(decimal, _mm_set1_epi8(9)), zero);
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_subs_epu8(letter, _mm_set1_epi8(5)), zero);
    if (_mm_movemask_epi8(_mm_or_si128(isDecimal, isLetter)) != 0xFFFF) return false;
    const __m128i value =
        _mm_or_si128(_mm_and_si128(isDecimal, decimal),
                     _mm_andnot_si128(isDecimal, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    // The first digit of each pair sits in the low byte of its 16-bit lane. For "4F" the lane is
    // 0x0F04: the low byte shifted left gives 0x40, the high byte moved down gives 0x0F, and
    // together they make 0x4F. Each lane then fits one byte, so the pack loses nothing.
    const __m128i high = _mm_slli_epi16(_mm_and_si128(value, _mm_set1_epi16(0x00FF)), 4);
    const __m128i bytes = _mm_or_si128(high, _mm_srli_epi16(value, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(bytes, zero));
    return true;
}

__m128i asciiDigits(__m128i nibbles) {
    // Takes values 0 to 15 only. Those above 9 get 7 more to jump the gap between '9' and 'A': 11
    // becomes 11 + 48 + 7 = 66, which is 'B'.
    const __m128i letters = _mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')),
                        _mm_and_si128(letters, _mm_set1_epi8('A' - '0' - 10)));
}
#endif

}  // namespace

std::string DK_CreateSecret::HexEncode(std::string_view bytes) {
    std::string out(bytes.size() * 2, '\0');
    char* to = out.data();
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t at = 0;
#if defined(__SSE2__)
    for (; at + kBlock <= bytes.size(); at += kBlock, to += 2 * kBlock) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
        const __m128i low4 = _mm_set1_epi8(0x0F);
        // The shift works on 16-bit lanes, so bits of the neighbouring byte slide in; the mask
        // removes them. Interleaving high and low digits then puts each pair in reading order, the
        // first 8 bytes in the first store and the last 8 in the second.
        const __m128i high = asciiDigits(_mm_and_si128(_mm_srli_epi16(block, 4), low4));
        const __m128i low = asciiDigits(_mm_and_si128(block, low4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(high, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + kBlock), _mm_unpackhi_epi8(high, low));
    }
#endif
    // Finishes the tail of fewer than 16 bytes, or the whole input when the SSE2 loop is not
    // built.
    for (; at < bytes.size(); ++at, to += 2) std::memcpy(to, kHexPairs.pair[from[at]], 2);
    return out;
}

namespace {

// Like Crypto++'s decoder: what is not a hexadecimal digit is skipped, and a lone last digit is
// dropped. A wide character beyond one byte is no digit.
template <typename Char>
std::string hexDecode(std::basic_string_view<Char> hex) {
    // A wide character is read as its code point, a narrow one as a byte.
    using Unsigned = std::conditional_t<sizeof(Char) == 1, unsigned char, char32_t>;
    auto digit = [](Char c) {
        const auto code = static_cast<Unsigned>(c);
        return code < 256 ? hexValue(static_cast<char>(code)) : -1;
    };
    std::string out(hex.size() / 2, '\0');
    char* to = out.data();
    size_t at = 0;
#if defined(__SSE2__)
    // Runs of digits, as a reply is made of, go a block at a time.
    for (; at + kBlock <= hex.size(); at += kBlock, to += kBlock / 2) {
        if (!decodeBlock(loadDigits(hex.data() + at), to)) break;
    }
#endif
    for (; at + 1 < hex.size(); at += 2) {
        const int high = digit(hex[at]);
        const int low = digit(hex[at + 1]);
        if ((high | low) < 0) break;
        *to++ = static_cast<char>(high * 16 + low);
    }
    size_t written = static_cast<size_t>(to - out.data());
    int high = -1;
    for (Char c : hex.substr(at)) {
        int value = digit(c);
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

}  // namespace

std::string DK_CreateSecret::HexDecode(std::string_view hex) {
    return hexDecode(hex);
}

std::string DK_CreateSecret::HexDecode(std::wstring_view hex) {
    return hexDecode(hex);
}

std::string DK_CreateSecret::EncryptByDESFromKey(std::string_view plain, std::string_view key) {
    try {
        CryptoPP::ECB_Mode<CryptoPP::DES>::Encryption mode;
        // Crypto++ throws on a key length the cipher does not accept, which ends in the handler
        // below and an empty result.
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
    // Characters outside ASCII become UTF-8 bytes of 0x80 and above, none of them a hex digit, so
    // the decoder skips them.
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
            // Thrown to reach the handler just below, so a ragged length is logged like any other
            // failure and the blocks already decrypted are dropped.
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
