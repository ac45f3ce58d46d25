// DES and AES in ECB mode with zero padding, and upper-case hexadecimal: the ciphers of the
// request envelopes. Narrow strings carry bytes. Every operation builds its own cipher objects
// and keeps no state, so any thread may call any of them at any time. None throws.
#pragma once

#include <string>
#include <string_view>

class DK_CreateSecret {
  public:
    static std::string HexEncode(std::string_view bytes);
    // Each two hexadecimal digits (either case) make one byte; other characters are skipped.
    static std::string HexDecode(std::string_view hex);
    // The same read straight from wide text (a reply as it arrives), without a narrow copy.
    static std::string HexDecode(std::wstring_view hex);

    // Upper-case hex of the DES-ECB encryption, the last block filled with zeros; a text that
    // fills whole blocks (the empty one too) gets no extra block. Empty when the key is not
    // 8 bytes.
    static std::string EncryptByDESFromKey(std::string_view plain, std::string_view key);
    // The hex decoded and DES-ECB decrypted, padding zeros kept, read as UTF-8. A cipher text
    // that is not whole blocks gives the blocks before the ragged end.
    static std::wstring DecryptByDESFromKey(const std::wstring& hex, std::string_view key);
    // The raw bytes of the same decryption.
    static std::string DecryptBytesByDESFromKey(std::string_view cipher, std::string_view key);

    // Raw AES-ECB bytes, zero padding; key of 16, 24 or 32 bytes. The IV takes no part in ECB.
    static std::string EncryptByAESFromKey(std::string_view key, std::string_view iv,
                                           std::string_view plain);
    // Raw plain bytes, padding kept; empty on any failure (logged).
    static std::string DecryptByAESFromKey(std::string_view key, std::string_view iv,
                                           std::string_view cipher);
};
