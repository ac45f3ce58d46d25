// Text, JSON and small utilities used by every subsystem. Stateless but for the random
// generator and the UUID clock; every operation may run on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/Venlark_Json.h"

struct TimeUuid {
    uint64_t timeWord = 0;
    uint64_t nodeWord = 0;
};

class DataHelper {
  public:
    // 0 to n-1 from the process-wide Mersenne Twister; not for key material.
    static int RandomInt(int n);

    static TimeUuid GenerateTimeUuid();
    static uint64_t GetMacAddress();
    static std::string UuidToString(const TimeUuid& uuid);

    // Throw std::out_of_range("invalid string position") on an empty delimiter set.
    static std::vector<std::string> Split(const std::string& text, const std::string& delimiters);
    static std::vector<std::wstring> SplitW(const std::wstring& text,
                                            const std::wstring& delimiters, bool skipEmpty);

    // The "ANSI code page" is UTF-8 on this platform; results end at the first NUL.
    static std::wstring AnsiToWide(const std::string& text);
    static std::wstring AnsiBufferToWide(const char* data, size_t length);
    static std::string WideToAnsi(const std::wstring& text);
    static std::string WideBufferToAnsi(const wchar_t* data, size_t length);
    static std::string WideToUtf8(std::wstring_view text);
    static std::wstring Utf8ToWide(std::string_view text);

    // The game boundary: UTF-16 with lengths in code units.
    static std::u16string WideToUtf16(std::wstring_view text);
    static std::wstring Utf16ToWide(std::u16string_view text);
    // A zero-terminated UTF-16 text from the game; null reads as empty.
    static std::wstring FromGameText(const char16_t* text);

    // Empty text: true, out unchanged. Malformed: logs, false, out unchanged.
    static bool TryParseJson(const std::wstring& text, Json& out);

    // Secrets in log lines (DataHelper_Mask.cpp): one key list, one rule. A masked value shows
    // at most 4 of its characters (its first 2 and last 2 from 16 UTF-16 units on, fewer when
    // shorter, none under 4), then or around "******".
    static std::wstring MaskText(const std::wstring& text);
    enum MaskOptions : unsigned {
        kMaskDefault = 0,
        // "code" is a secret too (the web authorisation's); elsewhere it is a result code.
        kMaskWebAuthCode = 1,
        // A text that is not JSON, or a JSON string alone, is masked whole by MaskText
        // (platform replies, which may hold a secret in a form we cannot find). Without it such
        // a text shows, cut, unless one of its words names a secret key: then it is hidden.
        kMaskNonJsonWhole = 2,
    };
    // A member name whose value never reaches a log line in the clear, in any letter case.
    static bool IsSecretKey(std::string_view key, unsigned options = kMaskDefault);
    // Masks in place the value of every secret key at any depth, query values of URL texts, and
    // secrets inside texts that hold JSON. Passwords, names and ID numbers are hidden whole.
    static void MaskSecrets(Json& value, unsigned options = kMaskDefault);
    // A JSON text from outside or from the game for a log line: secrets masked, cut at 4 KiB; a
    // text that is not JSON as the options say. Never throws.
    static std::wstring MaskJsonForLog(const std::wstring& text,
                                       unsigned options = kMaskDefault) noexcept;
    // A URL for a log line: every query and fragment value masked. Never throws.
    static std::wstring MaskUrlForLog(const std::wstring& url) noexcept;
    // A text echoed into a log line, cut after kLogEchoBytes UTF-8 bytes with
    // "...(N more bytes)".
    static constexpr size_t kLogEchoBytes = 4096;
    static std::wstring CutForLog(std::wstring text);
    static std::wstring& Trim(std::wstring& text);
    static std::wstring ToLower(const std::wstring& text);
    static std::string UrlEncode(const std::wstring& text);
    // Standard Base64 on one line: its users put it into headers and form fields.
    static std::string Base64Encode(const unsigned char* data, size_t length);
    static Json MapToJson(const std::map<std::wstring, std::wstring>& map);
};

// Time value (100-ns units since 1970) of the last UUID made; read and written under the
// UUID lock, so that UUIDs made at the same time differ.
extern uint64_t mLastUuidTime;

// Milliseconds since 1970-01-01 UTC on the system clock.
int64_t current_time_millis();
// Local time of day as "HH:MM:SS".
std::string local_time_hms();
