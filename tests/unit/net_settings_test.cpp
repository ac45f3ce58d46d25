// The platform client's settings: built-in defaults, and the values sdk.cfg gives.
#include <gtest/gtest.h>

#include <fstream>

#include "core/Venlark_Config.h"
#include "core/Venlark_Globals.h"
#include "net/Venlark_Net_Settings.h"
#include "tests/support/TempFolder.h"

TEST(NetSettings, DefaultsAreComplete) {
    Venlark_Net_Settings settings = defaultNetSettings();
    EXPECT_TRUE(settings.caFile.empty());  // the system's bundle
    EXPECT_EQ(settings.timeoutSeconds, 20);
    EXPECT_FALSE(settings.httpVerbose);
    EXPECT_EQ(settings.mBuiltinDesKey.size(), 8u);
    EXPECT_EQ(settings.envelopeMasterKey.size(), 16u);
    EXPECT_EQ(settings.agreementVersionUrl.rfind(L"https://", 0), 0u);
    EXPECT_NE(settings.agreementVersionUrl.find(L"/uservice/sdk/agreementVersion"),
              std::wstring::npos);
    EXPECT_NE(settings.testBillingUrl.find(L"/onlinetest2.0/billingcenter/gameClient/main.do"),
              std::wstring::npos);
    EXPECT_EQ(settings.defaultGameInfo.size(), 112u);
    for (wchar_t c : settings.defaultGameInfo) {
        EXPECT_TRUE((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'));
    }
}

TEST(NetSettings, SdkCfgReplacesWhatItNames) {
    venlark_test::TempFolder folder;
    std::ofstream(folder.path() / "sdk.cfg") << "PlatformInterfaceVersion=1\n"
                                             << "CaFile=/etc/venlark/ca.pem\n"
                                             << "EnvelopeDesKey=ABCDEFGH\n"
                                             << "EnvelopeMasterKey=\n";
    const Venlark_Net_Settings before = getNetSettings();
    get_cfg_value(mSdkContext, (folder.path() / "missing.cfg").wstring(),
                  folder.path().wstring() + L"/");
    Venlark_Net_Settings after = getNetSettings();
    EXPECT_EQ(after.caFile, L"/etc/venlark/ca.pem");
    EXPECT_EQ(after.mBuiltinDesKey, "ABCDEFGH");
    EXPECT_EQ(after.envelopeMasterKey, before.envelopeMasterKey);  // empty keeps the value
    EXPECT_EQ(after.agreementVersionUrl, before.agreementVersionUrl);
    EXPECT_EQ(PlatformInterfaceVersion, 1);
    setNetSettings(before);
    PlatformInterfaceVersion = 2;
}
