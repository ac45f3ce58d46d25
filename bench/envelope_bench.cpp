// Envelope wrap + unwrap of a 4 KiB body against raw Crypto++ ECB encryption and decryption of
// the same bytes, for both envelope forms. Prints throughputs and their ratio.
#include <cryptopp/aes.h>
#include <cryptopp/des.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/DataHelper.h"
#include "core/Venlark_Globals.h"
#include "net/GetHttpData.h"
#include "net/Venlark_Net_Settings.h"
#include "tools/secret/DK_CreateSecret.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Returns decimal megabytes per second, counting the body size once per call. A body that wraps
// and unwraps 4096 bytes therefore counts as 4096 bytes, not 8192, and the envelope and raw
// figures compare like with like.
template <typename Body>
double megabytesPerSecond(size_t bytes, Body&& body) {
    // Warm up, then run for about half a second.
    for (int i = 0; i < 50; ++i) body();
    size_t rounds = 0;
    const auto start = clock_type::now();
    auto elapsed = clock_type::duration::zero();
    while (elapsed < std::chrono::milliseconds(500)) {
        // The clock is read once per 100 calls, so its cost hardly shows in the result. The last
        // batch may overrun the 500 ms; the division uses the time really elapsed, so the overrun
        // does not distort the rate.
        for (int i = 0; i < 100; ++i) body();
        rounds += 100;
        elapsed = clock_type::now() - start;
    }
    return static_cast<double>(bytes * rounds) / 1e6 /
           std::chrono::duration<double>(elapsed).count();
}

// A write to a volatile object has to be kept by the compiler, so each measured body ends by
// storing a result size here.
volatile size_t sink;

}  // namespace

int main() {
    // Has to come before current_session_keys() below, which supplies the key for the DES half.
    venlark_draw_session_key();
    const std::string body = [] {
        std::string text = "{\"data\":\"";
        while (text.size() < 4096 - 2) text += "abcdefghijklmnopqrstuvwxyz0123456789";
        // The 9-character prefix grows by 36 characters a step to 4113, is cut to 4094, and the
        // two closing characters make it exactly 4096. That is a multiple of both 16 and 8, which
        // the raw ECB runs need because they do not pad.
        text.resize(4096 - 2);
        return text + "\"}";
    }();
    const std::string masterKey = getNetSettings().envelopeMasterKey;
    const std::string replyKey = "0123456789abcdef";
    // The reply has three parts joined by dots: the form number, the reply key encrypted under the
    // master key, and the body encrypted under the reply key. It is built once outside the timer,
    // so only its unwrapping is measured.
    const std::wstring aesReply =
        L"2." +
        std::wstring(DataHelper::Utf8ToWide(GetHttpData::aesEncryptHex(replyKey, masterKey, ""))) +
        L"." + DataHelper::Utf8ToWide(GetHttpData::aesEncryptHex(body, replyKey, ""));
    const SessionKeyPair keys = current_session_keys();
    // A reference into keys, which must outlive it. The prepared DES reply and the measured calls
    // all use this one pair, so the reply can be opened with it.
    const std::string& sessionKey = keys.sessionKey;
    const std::string desHex = DK_CreateSecret::EncryptByDESFromKey(body, sessionKey);
    const std::wstring desReply = DataHelper::Utf8ToWide(desHex);

    const double aesEnvelope = megabytesPerSecond(body.size(), [&] {
        sink = GetHttpData::wrapAesV2(body, "1735000000000").size() +
               GetHttpData::unwrapAesV2(aesReply).size();
    });
    // Only the presence of the variable counts, not its value. The run then prints the bare AES
    // figure and skips the other measurements.
    if (getenv("ONLY_AES")) {
        std::printf("%f\n", aesEnvelope);
        return 0;
    }
    const double aesRaw = megabytesPerSecond(body.size(), [&] {
        // Both cipher objects are built inside the measured body, so each round pays for an
        // encryption and a decryption key schedule as well as for the data.
        CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption enc(
            reinterpret_cast<const CryptoPP::byte*>(replyKey.data()), 16);
        CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption dec(
            reinterpret_cast<const CryptoPP::byte*>(replyKey.data()), 16);
        std::string out(body.size(), '\0');
        std::string back(body.size(), '\0');
        // ECB's ProcessData takes whole blocks only; 4096 bytes are 256 AES blocks.
        enc.ProcessData(reinterpret_cast<CryptoPP::byte*>(out.data()),
                        reinterpret_cast<const CryptoPP::byte*>(body.data()), body.size());
        dec.ProcessData(reinterpret_cast<CryptoPP::byte*>(back.data()),
                        reinterpret_cast<const CryptoPP::byte*>(out.data()), out.size());
        sink = back.size();
    });
    // The same ECB work through Crypto++'s source, filter and sink pipeline.
    const double aesPipeline = megabytesPerSecond(body.size(), [&] {
        CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption enc(
            reinterpret_cast<const CryptoPP::byte*>(replyKey.data()), 16);
        CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption dec(
            reinterpret_cast<const CryptoPP::byte*>(replyKey.data()), 16);
        std::string out;
        std::string back;
        // With true as second argument the source pumps all its input within the constructor, so
        // out is complete after this statement. Each object made with new is owned by the one it
        // is attached to and is freed with it. Zero padding adds nothing here, as 4096 is already
        // a multiple of 16.
        CryptoPP::StringSource(body, true,
                               new CryptoPP::StreamTransformationFilter(
                                   enc, new CryptoPP::StringSink(out),
                                   CryptoPP::BlockPaddingSchemeDef::ZEROS_PADDING));
        CryptoPP::StringSource(
            out, true,
            new CryptoPP::StreamTransformationFilter(dec, new CryptoPP::StringSink(back),
                                                     CryptoPP::BlockPaddingSchemeDef::NO_PADDING));
        sink = back.size();
    });
    const double desEnvelope = megabytesPerSecond(body.size(), [&] {
        sink = GetHttpData::wrapDesForm(body, keys).size() +
               GetHttpData::unwrapDes(desReply, keys).size();
    });
    const double desRaw = megabytesPerSecond(body.size(), [&] {
        // Reads the first 8 bytes of the session key, so the key must be at least that long. The
        // body makes 512 DES blocks.
        CryptoPP::ECB_Mode<CryptoPP::DES>::Encryption enc(
            reinterpret_cast<const CryptoPP::byte*>(sessionKey.data()), 8);
        CryptoPP::ECB_Mode<CryptoPP::DES>::Decryption dec(
            reinterpret_cast<const CryptoPP::byte*>(sessionKey.data()), 8);
        std::string out(body.size(), '\0');
        std::string back(body.size(), '\0');
        enc.ProcessData(reinterpret_cast<CryptoPP::byte*>(out.data()),
                        reinterpret_cast<const CryptoPP::byte*>(body.data()), body.size());
        dec.ProcessData(reinterpret_cast<CryptoPP::byte*>(back.data()),
                        reinterpret_cast<const CryptoPP::byte*>(out.data()), out.size());
        sink = back.size();
    });
    std::printf(
        "4 KiB body, wrap + unwrap against raw ECB encrypt + decrypt (target >= 0.3 for AES)\n");
    // The ratio is envelope speed over raw speed: 150 MB/s against 500 MB/s prints 0.30. The
    // target is only printed, and the exit code does not depend on it.
    std::printf("  AES envelope %8.1f MB/s, raw AES-ECB %8.1f MB/s, ratio %.2f\n", aesEnvelope,
                aesRaw, aesEnvelope / aesRaw);
    std::printf("  AES envelope against the Crypto++ filter pipeline %8.1f MB/s: ratio %.2f\n",
                aesPipeline, aesEnvelope / aesPipeline);
    std::printf("  DES envelope %8.1f MB/s, raw DES-ECB %8.1f MB/s, ratio %.2f\n", desEnvelope,
                desRaw, desEnvelope / desRaw);
    return 0;
}
