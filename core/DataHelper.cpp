#include "core/DataHelper.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "platform/Platform.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Guards mLastUuidTime, so that reading the clock, comparing and storing happen as one step.
std::mutex g_uuidLock;

// Appends one code point as one to four bytes. Surrogates and values above 0x10FFFF are replaced
// first, so the output stays valid UTF-8. For example, U+4E2D takes the three-byte branch and
// gives E4 B8 AD.
void append_utf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes UTF-8; every malformed sequence becomes one replacement character.
std::wstring decode_utf8(std::string_view in) {
    // One character per byte at most: the text is written in place, without growing it.
    std::wstring out(in.size(), L'\0');
    // `to` never gets ahead of `i`: each step consumes at least as many bytes as it writes
    // characters. That is what keeps the unchecked writes below inside the buffer.
    wchar_t* to = out.data();
    size_t i = 0;
    while (i < in.size()) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            *to++ = static_cast<wchar_t>(c);
            ++i;
#if defined(__SSE2__)
            // ASCII, the bulk of what the library converts, goes on 16 bytes at a time.
            while (i + 16 <= in.size()) {
                const __m128i block =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + i));
                // A set bit marks a byte of 0x80 or more. The block is then left to the byte loop,
                // which tries a block again after its next ASCII byte.
                if (_mm_movemask_epi8(block) != 0) break;
                const __m128i zero = _mm_setzero_si128();
                const __m128i low = _mm_unpacklo_epi8(block, zero);
                const __m128i high = _mm_unpackhi_epi8(block, zero);
                auto* out16 = reinterpret_cast<__m128i*>(to);
                // Interleaving with zero widens the bytes to 16 bits, which is enough for a 2-byte
                // wchar_t. A 4-byte one needs a second round, so 16 bytes fill four registers
                // instead of two. The unaligned stores matter because `to` can point at any
                // character.
                if constexpr (sizeof(wchar_t) == 2) {
                    _mm_storeu_si128(out16, low);
                    _mm_storeu_si128(out16 + 1, high);
                } else {
                    _mm_storeu_si128(out16, _mm_unpacklo_epi16(low, zero));
                    _mm_storeu_si128(out16 + 1, _mm_unpackhi_epi16(low, zero));
                    _mm_storeu_si128(out16 + 2, _mm_unpacklo_epi16(high, zero));
                    _mm_storeu_si128(out16 + 3, _mm_unpackhi_epi16(high, zero));
                }
                to += 16;
                i += 16;
            }
#endif
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        // The smallest code point that needs this sequence length. Anything below it is an
        // overlong form: C0 80 decodes to 0, which is under 0x80, and is replaced.
        char32_t min = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, min = 0x10000;
        } else {
            *to++ = static_cast<wchar_t>(kReplacement);
            ++i;
            continue;
        }
        const size_t available = in.size() - i - 1;
        bool ok = true;
        size_t j = 1;
        // Each continuation byte adds six bits: E4 B8 AD starts at 4, becomes 0x138 and ends at
        // 0x4E2D. On a failure `j` stays at the offending or missing byte; after a full run it is
        // extra + 1.
        for (; j <= static_cast<size_t>(extra); ++j) {
            if (j > available) {
                ok = false;
                break;
            }
            unsigned char cc = static_cast<unsigned char>(in[i + j]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            *to++ = static_cast<wchar_t>(kReplacement);
            // Skips the lead byte and the continuation bytes accepted so far, but not the byte
            // that broke the sequence. E4 B8 41 therefore gives one replacement character followed
            // by 'A'.
            i += j;
            continue;
        }
        *to++ = static_cast<wchar_t>(cp);
        i += extra + 1;
    }
    // Multi-byte sequences produce fewer characters than bytes, so the unused tail is cut off.
    out.resize(static_cast<size_t>(to - out.data()));
    return out;
}

std::wstring cut_at_nul(std::wstring text) {
    size_t pos = text.find(L'\0');
    if (pos != std::wstring::npos) text.resize(pos);
    return text;
}

std::string cut_at_nul(std::string text) {
    size_t pos = text.find('\0');
    if (pos != std::string::npos) text.resize(pos);
    return text;
}

// Treats each character of `delimiters` as a separator of its own, not the whole string as one.
// "a,,b" split at "," gives "a", "", "b", or just "a", "b" with skipEmpty. Empty delimiters throw
// std::out_of_range, so callers must pass at least one character.
template <typename String>
std::vector<String> split_impl(const String& text, const String& delimiters, bool skipEmpty) {
    if (delimiters.empty()) throw std::out_of_range("invalid string position");
    std::vector<String> tokens;
    auto isDelimiter = [&](auto ch) {
        for (auto d : delimiters) {
            if (d == ch) return true;
        }
        return false;
    };
    size_t start = 0;
    // Runs one step past the last character so that the end of the text closes the final token. An
    // empty text thus yields one empty token unless skipEmpty is set.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isDelimiter(text[i])) continue;
        if (!skipEmpty || i > start) tokens.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return tokens;
}

}  // namespace

// Returns a value from 0 to n - 1, or 0 when n is not positive. The spin lock covers only the
// engine step, since the engine's state is shared between threads; the mask keeps 31 bits.
int DataHelper::RandomInt(int n) {
    while (mRandomSpinLock.test_and_set(std::memory_order_acquire)) {
    }
    uint32_t value = mRandomEngine() & 0x7FFFFFFFu;
    mRandomSpinLock.clear(std::memory_order_release);
    if (n <= 0) return 0;
    return static_cast<int>(value % static_cast<uint32_t>(n));
}

uint64_t mLastUuidTime = 0;

// Builds an id from the time in 100-nanosecond units since the system clock's epoch, the process
// id and the MAC address. The last two tell apart processes and machines that draw the same time.
TimeUuid DataHelper::GenerateTimeUuid() {
    uint64_t t;
    {
        std::lock_guard<std::mutex> lock(g_uuidLock);
        auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
        t = static_cast<uint64_t>(micros) * 10;
        // The clock can repeat a value or be set back. Taking the last value plus one keeps times
        // strictly rising within the process: if 1000 was just used and the clock gives 1000
        // again, the id gets 1001.
        if (mLastUuidTime >= t) t = mLastUuidTime + 1;
        mLastUuidTime = t;
    }
    TimeUuid uuid;
    // Puts the low 32 bits of the time first, then the middle 16, then the top 12. A time of
    // 0x0123456789ABCDEF prints as 89abcdef-4567-0123.
    uuid.timeWord =
        ((t & 0xFFFFFFFFull) << 32) | (((t >> 32) & 0xFFFFull) << 16) | ((t >> 48) & 0x0FFFull);
    // The process id fills the top 16 bits and is cut to fit; the address fills the lower 48. The
    // mask stops stray high bits of the address from mixing with the process id.
    uuid.nodeWord = ((static_cast<uint64_t>(getpid()) & 0xFFFFull) << 48) |
                    (GetMacAddress() & 0xFFFFFFFFFFFFull);
    return uuid;
}

uint64_t DataHelper::GetMacAddress() {
    return venlark::platform::first_ethernet_mac();
}

std::string DataHelper::UuidToString(const TimeUuid& uuid) {
    // Room for 32 digits and the terminator. The zero padding in the format keeps each word at 16
    // digits, which the fixed cuts at 8, 12, 16 and 20 rely on.
    char digits[33];
    std::snprintf(digits, sizeof digits, "%016llx%016llx",
                  static_cast<unsigned long long>(uuid.timeWord),
                  static_cast<unsigned long long>(uuid.nodeWord));
    std::string s(digits, 32);
    return s.substr(0, 8) + "-" + s.substr(8, 4) + "-" + s.substr(12, 4) + "-" + s.substr(16, 4) +
           "-" + s.substr(20, 12);
}

std::vector<std::string> DataHelper::Split(const std::string& text, const std::string& delimiters) {
    return split_impl(text, delimiters, true);
}

std::vector<std::wstring> DataHelper::SplitW(const std::wstring& text,
                                             const std::wstring& delimiters, bool skipEmpty) {
    return split_impl(text, delimiters, skipEmpty);
}

// Decodes as UTF-8, whatever the system's locale, and drops everything from the first NUL on. Use
// Utf8ToWide where embedded NULs must survive.
std::wstring DataHelper::AnsiToWide(const std::string& text) {
    return cut_at_nul(decode_utf8(text));
}

std::wstring DataHelper::AnsiBufferToWide(const char* data, size_t length) {
    if (data == nullptr || length == 0) return {};
    return cut_at_nul(decode_utf8(std::string_view(data, length)));
}

std::string DataHelper::WideToAnsi(const std::wstring& text) {
    return cut_at_nul(WideToUtf8(text));
}

std::string DataHelper::WideBufferToAnsi(const wchar_t* data, size_t length) {
    if (data == nullptr || length == 0) return {};
    return cut_at_nul(WideToUtf8(std::wstring_view(data, length)));
}

std::string DataHelper::WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    // ASCII runs are copied straight; the rest is encoded character by character.
    size_t i = 0;
    out.resize(text.size());
    for (; i < text.size() && static_cast<char32_t>(text[i]) < 0x80; ++i) {
        out[i] = static_cast<char>(text[i]);
    }
    // Drops the unfilled tail before appending, or the encoded characters would land after a run
    // of NULs. For "aé" the size goes from 2 to 1, and then C3 A9 is added.
    out.resize(i);
    for (; i < text.size(); ++i) append_utf8(out, static_cast<char32_t>(text[i]));
    return out;
}

std::wstring DataHelper::Utf8ToWide(std::string_view text) {
    return decode_utf8(text);
}

std::u16string DataHelper::WideToUtf16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t ch : text) {
        char32_t cp = static_cast<char32_t>(ch);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
        if (cp >= 0x10000) {
            // Splits the remaining 20 bits over a surrogate pair: U+1F600 becomes 0xF600, giving
            // D83D from the upper ten bits and DE00 from the lower ten.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::wstring DataHelper::Utf16ToWide(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        // A high surrogate counts only when a low one follows directly; the bounds test must come
        // before text[i + 1] is read. D83D DE00 gives U+1F600, and a surrogate without its partner
        // becomes U+FFFD.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            out.push_back(
                static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back(static_cast<wchar_t>(kReplacement));
        } else {
            out.push_back(static_cast<wchar_t>(u));
        }
    }
    return out;
}

std::wstring DataHelper::FromGameText(const char16_t* text) {
    if (text == nullptr) return {};
    return Utf16ToWide(std::u16string_view(text));
}

bool DataHelper::TryParseJson(const std::wstring& text, Json& out) {
    if (text.empty()) return true;
    return run_guarded("info", "DataHelper::TryParseJson,e={}",
                       [&] { out = VenlarkJson::parse(text); });
}

// Changes the text in place and returns it. Spaces go first and quotes second, one pass each, so
// spaces outside the quotes are removed while those just inside them stay.
std::wstring& DataHelper::Trim(std::wstring& text) {
    for (wchar_t ch : {L' ', L'"'}) {
        size_t start = text.find_first_not_of(ch);
        if (start == std::wstring::npos) {
            text.clear();
            continue;
        }
        text.erase(0, start);
        size_t end = text.find_last_not_of(ch);
        // `end` is always a real position here, since the search above found a character other
        // than `ch`.
        text.erase(end + 1);
    }
    return text;
}

// Only A to Z change; other letters, accented ones included, pass through whatever the locale.
std::wstring DataHelper::ToLower(const std::wstring& text) {
    std::wstring out = text;
    for (wchar_t& ch : out) {
        if (ch >= L'A' && ch <= L'Z') ch = static_cast<wchar_t>(ch - L'A' + L'a');
    }
    return out;
}

// Encodes the UTF-8 bytes, not the characters, so "é" becomes %C3%A9. A space becomes '+', the
// form style, which suits query values but not URL paths.
std::string DataHelper::UrlEncode(const std::wstring& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : WideToUtf8(text)) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

std::string DataHelper::Base64Encode(const unsigned char* data, size_t length) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    if (data == nullptr) return out;
    out.reserve((length + 2) / 3 * 4);
    for (size_t i = 0; i < length; i += 3) {
        // Packs up to three bytes into 24 bits, leaving missing ones zero, and reads them back as
        // four 6-bit indexes. "Ma" gives 0x4D6100, indexes 19, 22 and 4, and so "TWE=" with one
        // pad.
        uint32_t chunk = static_cast<uint32_t>(data[i]) << 16;
        if (i + 1 < length) chunk |= static_cast<uint32_t>(data[i + 1]) << 8;
        if (i + 2 < length) chunk |= data[i + 2];
        out.push_back(alphabet[(chunk >> 18) & 0x3F]);
        out.push_back(alphabet[(chunk >> 12) & 0x3F]);
        out.push_back(i + 1 < length ? alphabet[(chunk >> 6) & 0x3F] : '=');
        out.push_back(i + 2 < length ? alphabet[chunk & 0x3F] : '=');
    }
    return out;
}

Json DataHelper::MapToJson(const std::map<std::wstring, std::wstring>& map) {
    Json object = Json::object();
    for (const auto& [key, value] : map) object[WideToUtf8(key)] = WideToUtf8(value);
    return object;
}

// Wall-clock time, which can jump when the system clock is set; differences between two calls may
// be negative.
int64_t current_time_millis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string local_time_hms() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct, so concurrent calls do not overwrite each other
    // as they could with localtime's shared buffer.
    localtime_r(&now, &local);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
    return buffer;
}
