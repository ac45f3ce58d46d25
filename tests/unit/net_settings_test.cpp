// The platform client's settings: built-in defaults, and the values sdk.cfg gives.
#include <gtest/gtest.h>

#include <fstream>

#include "core/DataHelper.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Settings.h"
#include "net/Venlark_Net_Settings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"

namespace {

// One start-up's reading of `sdk` as sdk.cfg, beside a main file and a prop.cfg, into a scratch
// context: only the registry's sdk.cfg values are the process's.
void read_sdk_cfg(const std::string& sdk) {
    venlark_test::TempFolder folder;
    std::ofstream(folder.path() / "venlark.cfg") << "serviceId=1\n";
    std::ofstream(folder.path() / "prop.cfg") << "";
    std::ofstream(folder.path() / "sdk.cfg") << sdk;
    Venlark_SDK_Context context;
    get_cfg_value(context, (folder.path() / "venlark.cfg").wstring(),
                  folder.path().wstring() + L"/");
}

}  // namespace

TEST(NetSettings, DefaultsAreComplete) {
    Venlark_Net_Settings settings = defaultNetSettings();
    EXPECT_TRUE(settings.caFile.empty());  // the system's bundle
    EXPECT_EQ(settings.timeoutSeconds, 20);
    EXPECT_FALSE(settings.httpVerbose);
    // These lengths are the ones loadNetSettings demands of the keys in sdk.cfg, so the defaults
    // meet the same rule.
    EXPECT_EQ(settings.mBuiltinDesKey.size(), 8u);
    EXPECT_EQ(settings.envelopeMasterKey.size(), 16u);
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // test of the prefix.
    EXPECT_EQ(settings.agreementVersionUrl.rfind(L"https://", 0), 0u);
    EXPECT_NE(settings.agreementVersionUrl.find(L"/uservice/sdk/agreementVersion"),
              std::wstring::npos);
    EXPECT_NE(settings.testBillingUrl.find(L"/onlinetest2.0/billingcenter/gameClient/main.do"),
              std::wstring::npos);
    EXPECT_EQ(settings.defaultGameInfo.size(), 112u);
    // Lower-case hex digits would fail here as well as other characters.
    for (wchar_t c : settings.defaultGameInfo) {
        EXPECT_TRUE((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'));
    }
}

TEST(NetSettings, SdkCfgReplacesWhatItNames) {
    const venlark::settings::Saved saved;
    const Venlark_Net_Settings before = getNetSettings();
    read_sdk_cfg(
        "PlatformInterfaceVersion=1\nCaFile=/etc/venlark/ca.pem\nEnvelopeDesKey=ABCDEFGH\n"
        "EnvelopeMasterKey=\n");
    Venlark_Net_Settings after = getNetSettings();
    EXPECT_EQ(after.caFile, L"/etc/venlark/ca.pem");
    EXPECT_EQ(after.mBuiltinDesKey, "ABCDEFGH");
    EXPECT_EQ(after.envelopeMasterKey, before.envelopeMasterKey);  // empty keeps the value
    EXPECT_EQ(after.agreementVersionUrl, before.agreementVersionUrl);
    EXPECT_EQ(PlatformInterfaceVersion.get(), 1);
}

TEST(NetSettings, EnvelopeKeysOfTheWrongLengthAreRefusedAndNamed) {
    struct Case {
        std::string line;
        std::string logged;  // empty: taken
    } cases[] = {
        {"EnvelopeDesKey=SEVEN77", "[info]sdk.cfg EnvelopeDesKey must be 8 bytes long"},
        {"EnvelopeDesKey=NINE99999", "[info]sdk.cfg EnvelopeDesKey must be 8 bytes long"},
        {"EnvelopeMasterKey=fifteen-bytes15", "[info]sdk.cfg EnvelopeMasterKey must be 16 bytes"},
        {"EnvelopeMasterKey=seventeen-bytes17", "[info]sdk.cfg EnvelopeMasterKey must be 16 bytes"},
        {"envelopedeskey=EIGHT888", ""},
        {"EnvelopeMasterKey=sixteen-bytes-16", ""},
    };
    const Venlark_Net_Settings before = getNetSettings();
    for (const Case& c : cases) {
        const venlark::settings::Saved saved;
        // sdk.cfg values add up over start-ups: each file names both keys.
        std::string lower = c.line;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const std::string other = lower.rfind("envelopedeskey", 0) == 0
                                      ? "EnvelopeMasterKey=" + before.envelopeMasterKey
                                      : "EnvelopeDesKey=" + before.mBuiltinDesKey;
        LogCapture log;
        read_sdk_cfg(c.line + "\n" + other + "\n");
        const Venlark_Net_Settings after = getNetSettings();
        const std::string value = c.line.substr(c.line.find('=') + 1);
        if (c.logged.empty()) {
            EXPECT_TRUE(after.mBuiltinDesKey == value || after.envelopeMasterKey == value)
                << c.line;
            EXPECT_TRUE(log.matching("must be").empty()) << c.line;
        } else {
            auto lines = log.matching(c.logged);
            ASSERT_EQ(lines.size(), 1u) << c.line;
            EXPECT_EQ(lines[0].level, 0);
            EXPECT_EQ(lines[0].utf8.find(value), std::string::npos) << "the key is never logged";
            EXPECT_EQ(after.mBuiltinDesKey, before.mBuiltinDesKey) << c.line;
            EXPECT_EQ(after.envelopeMasterKey, before.envelopeMasterKey) << c.line;
        }
    }
}

// The Lenovo pay page carries the player's login ticket: a host that is not https is refused.
TEST(NetSettings, LenovoPayHostIsTakenOnlyOverHttps) {
    struct Case {
        std::string value;
        bool taken;
    } cases[] = {
        {"http://pay.lenovo.test", false},
        {"HTTP://pay.lenovo.test", false},
        {"ftp://pay.lenovo.test", false},
        {"pay.lenovo.test", false},
        {"https://", false},
        {"https:///front", false},
        {"https:pay.lenovo.test", false},
        {"https://pay.lenovo.test", true},
        {"HTTPS://Pay.Lenovo.Test/", true},
    };
    const Venlark_Net_Settings before = getNetSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const venlark::settings::Saved saved;
        LogCapture log;
        read_sdk_cfg("LenovoPayHost=" + c.value + "\n");
        const Venlark_Net_Settings after = getNetSettings();
        const auto lines = log.matching("LenovoPayHost must start with https://");
        if (c.taken) {
            EXPECT_EQ(after.lenovoPayHost, DataHelper::Utf8ToWide(c.value));
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_EQ(after.lenovoPayHost, before.lenovoPayHost);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, 0);
        }
    }
}
