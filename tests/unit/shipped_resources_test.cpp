// The localised strings that ship with the SDK (the top-level resources folder, installed to
// share/venlark-sdk/resources): each language the library picks finds its file, and the file
// parses without a failure line.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/DataHelper.h"
#include "core/LocaleRes.h"
#include "core/Venlark_Globals.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"

namespace {

class ShippedResources : public ::testing::Test {
  protected:
    void SetUp() override {
        venlark_testing::reset_locale_res();
        // As a game lays them out: <resource folder>/resources/<locale folder>/...
        std::filesystem::copy(std::filesystem::path(VENLARK_TEST_SOURCE_DIR) / ".." / "resources",
                              folder_.path() / "resources",
                              std::filesystem::copy_options::recursive);
        mResourcePath = folder_.wide();
    }
    void TearDown() override { venlark_testing::reset_locale_res(); }

    venlark_test::TempFolder folder_{"venlark-shipped-resources"};
};

}  // namespace

TEST_F(ShippedResources, EveryLanguageFindsItsTexts) {
    struct Case {
        const wchar_t* language;
        const wchar_t* text1000;
        const wchar_t* text18start;
    };
    const Case cases[] = {
        {L"zh_cn", L"\u6210\u529F", L"\u4E0EQQ\u5927\u5385"},
        {L"zh_hk", L"\u6210\u529F", L"\u8207QQ\u5927\u5EF3"},
        {L"zh_tw", L"\u6210\u529F", L"\u8207QQ\u5927\u5EF3"},
        {L"en_gb", L"Success", L"The connection to the QQ game hall was lost"},
        {L"ja_jp", L"Success", L"The connection to the QQ game hall was lost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DataHelper::WideToUtf8(c.language));
        venlark_testing::reset_locale_res();
        LogCapture log;
        LocaleRes::setLanguage(c.language);
        EXPECT_EQ(LocaleRes::getErrorCodeText(L"1000", L"-"), c.text1000);
        EXPECT_EQ(LocaleRes::getErrorCodeText(L"18", L"-").rfind(c.text18start, 0), 0u);
        EXPECT_EQ(log.matching("load LocaleRes file.ret=XML_SUCCESS").size(), 1u);
        for (const auto& line : log.lines()) EXPECT_NE(line.level, 0) << line.utf8;
    }
}
