// The language setting and the localised texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/DataHelper.h"
#include "core/LocaleRes.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_Globals.h"
#include "entry/Venlark_Entry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"

using TempDir = venlark_test::TempFolder;

namespace {

// Every lookup in text() passes this as the default, so a code with no text can be told from one
// whose text is empty: in ElementRules "unknown" gives this marker, while "empty" gives L"".
const std::wstring kMissing = L"<default>";

std::wstring text(const std::wstring& code) {
    return LocaleRes::getErrorCodeText(code, kMissing);
}

// Sets the locale id by way of the config reader: a one-line venlark.cfg is written to a temporary
// folder and read into mSdkContext before that folder object goes out of scope.
void set_locale_id(const std::wstring& localeId) {
    TempDir dir;
    dir.write("venlark.cfg", "localeId=" + DataHelper::WideToUtf8(localeId) + "\n");
    get_cfg_value(mSdkContext, dir.wide() + L"/venlark.cfg", dir.wide() + L"/");
}

// Gives each test its own copy of the locale fixtures, so a test may overwrite or delete language
// files. The language, the loaded texts and mResourcePath are globals, which is why the state is
// reset on both sides of a test.
class LocaleResTest : public ::testing::Test {
  protected:
    void SetUp() override {
        venlark_testing::reset_locale_res();
        std::filesystem::copy(std::filesystem::path(VENLARK_TEST_SOURCE_DIR) / "fixtures/locale",
                              resources.path(), std::filesystem::copy_options::recursive);
        // Must be set before the first SetLanguage, because the language files are looked for
        // below this folder.
        mResourcePath = resources.wide();
        // An empty id clears what an earlier test may have left in mSdkContext.
        set_locale_id(L"");
    }
    void TearDown() override { venlark_testing::reset_locale_res(); }

    TempDir resources;
};

TEST_F(LocaleResTest, LocaleIdChoosesTheLanguageAndFolder) {
    struct Case {
        std::wstring localeId;
        std::wstring name;
        std::wstring text1000;
    };
    // Several ids share a language: "15", "11", the empty id and the unknown "99" all end at
    // en_gb. "03" keeps its own name ja_jp, yet its text is the default one and not that of en_gb.
    const std::vector<Case> cases = {
        {L"01", L"zh_cn", L"\u6210\u529F"},
        {L"03", L"ja_jp", L"Success (default)"},
        {L"15", L"en_gb", L"Success"},
        {L"11", L"en_gb", L"Success"},
        {L"08", L"zh_hk", L"\u6210\u529F(\u7E41)"},
        {L"", L"en_gb", L"Success"},
        {L"99", L"en_gb", L"Success"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DataHelper::WideToUtf8(c.localeId));
        // Loaded texts outlive a language change, so without this reset a case could pass on what
        // the case before it had loaded.
        venlark_testing::reset_locale_res();
        set_locale_id(c.localeId);
        // A null name leaves the choice to the configured locale id.
        Venlark_Entry::SetLanguage(nullptr);
        EXPECT_EQ(mLocaleName.get(), c.name);
        EXPECT_EQ(text(L"1000"), c.text1000);
    }
}

TEST_F(LocaleResTest, GameLanguageIsLoweredAndItsLines) {
    LogCapture log;
    Venlark_Entry::SetLanguage(L"ZH_TW");
    EXPECT_EQ(mLocaleName.get(), L"zh_tw");
    EXPECT_EQ(text(L"1000"), L"\u6210\u529F(\u7E41)");
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].utf8, "[trace]SetLanguage locale_name=zh_tw");
    EXPECT_EQ(lines[1].utf8, "[trace]SetLanguage new locale_name=zh_tw");
    EXPECT_EQ(lines[2].utf8, "[info]load LocaleRes file.ret=XML_SUCCESS");
    // A load that works is logged at level 2 like the two lines before it; a failed load is logged
    // at level 0, as the missing file test shows.
    for (const auto& line : lines) EXPECT_EQ(line.level, 2);
}

TEST_F(LocaleResTest, SameLanguageReadsItsFileOnce) {
    Venlark_Entry::SetLanguage(L"zh_cn");
    // Rewritten after the first load, so a second read would show up as "new" and as a third log
    // line.
    resources.write("resources/values-zh-rCN/venlark_us_ui_values.xml",
                    "<r><string name=\"venlark_us_ui_string_errorcode_1000\">new</string></r>");
    LogCapture log;
    Venlark_Entry::SetLanguage(L"zh_CN");
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"[trace]SetLanguage locale_name=zh_cn",
                                                     "[trace]SetLanguage new locale_name=zh_cn"}));
    EXPECT_EQ(text(L"1000"), L"\u6210\u529F");
}

TEST_F(LocaleResTest, LaterLanguageAddsOverEarlierTexts) {
    Venlark_Entry::SetLanguage(L"zh_cn");
    // The texts of en_gb are laid over those of zh_cn. Code 1000 is in both and takes the later
    // text, while zh_only is in the first alone and stays.
    Venlark_Entry::SetLanguage(L"en_gb");
    EXPECT_EQ(mLocaleName.get(), L"en_gb");
    EXPECT_EQ(text(L"1000"), L"Success");
    EXPECT_EQ(text(L"zh_only"), L"\u4EC5\u4E2D\u6587");
    EXPECT_EQ(text(L"en_only"), L"English only");
}

TEST_F(LocaleResTest, ElementRules) {
    Venlark_Entry::SetLanguage(L"zh_cn");
    // Two outcomes are easy to mix up here: "child" is found with an empty text, but "nested" is
    // not found at all and gives the default. For "dup" the later entry wins, and the blanks
    // around "kept" are not trimmed.
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"2001", L"\u8D26\u53F7\u4E0D\u5B58\u5728"},
        {L"empty", L""},
        {L"dup", L"second"},
        {L"nested", kMissing},
        {L"comment", L"after comment"},
        {L"cdata", L"a < b"},
        {L"child", L""},
        {L"entity", L"Tom & Jerry"},
        {L"spaces", L"  kept  "},
        {L"unknown", kMissing},
    };
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(text(code), expected) << DataHelper::WideToUtf8(code);
    }
}

TEST_F(LocaleResTest, MissingFileKeepsEarlierTextsAndIsNotRetried) {
    Venlark_Entry::SetLanguage(L"zh_cn");
    std::filesystem::remove_all(resources.path() / "resources/values-en");
    {
        LogCapture log;
        Venlark_Entry::SetLanguage(L"en_gb");
        auto lines = log.take();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[2].utf8, "[info]load xml file failed.ret=XML_ERROR_FILE_NOT_FOUND");
        EXPECT_EQ(lines[2].level, 0);
    }
    // The name changes even though the load failed, so name and texts can belong to different
    // languages.
    EXPECT_EQ(mLocaleName.get(), L"en_gb");
    EXPECT_EQ(text(L"1000"), L"\u6210\u529F");

    // The file turns up too late: the failed attempt already counts as the one read of en_gb, so
    // "late" must not appear.
    resources.write("resources/values-en/venlark_us_ui_values.xml",
                    "<r><string name=\"venlark_us_ui_string_errorcode_1000\">late</string></r>");
    Venlark_Entry::SetLanguage(L"en_gb");
    EXPECT_EQ(text(L"1000"), L"\u6210\u529F");
}

TEST_F(LocaleResTest, BrokenFileIsLoggedWithItsErrorName) {
    resources.write("resources/values-en/venlark_us_ui_values.xml", "<r><string name=\"x\">");
    LogCapture log;
    Venlark_Entry::SetLanguage(L"en_gb");
    auto lines = log.texts();
    ASSERT_EQ(lines.size(), 3u);
    // rfind with position 0 is a "starts with" test; the exact parse error is left open.
    EXPECT_EQ(lines[2].rfind("[info]load xml file failed.ret=XML_ERROR_", 0), 0u) << lines[2];
    EXPECT_EQ(text(L"1000"), kMissing);
}

TEST_F(LocaleResTest, RejectedNamesChangeNothing) {
    Venlark_Entry::SetLanguage(L"zh_cn");
    // A refused name must leave both the name and the texts of zh_cn in place, and must stop
    // before any load, hence two log lines and not three.
    for (const std::wstring& name :
         {std::wstring(L""), std::wstring(L"zh cn"), std::wstring(L"\u4E2D\u6587"),
          std::wstring(L"../en_gb"), std::wstring(L"_x"), std::wstring(100, L'a')}) {
        LogCapture log;
        Venlark_Entry::SetLanguage(name.c_str());
        auto lines = log.take();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1].utf8, "[info]SetLanguage exception,locale_name=" +
                                     DataHelper::WideToUtf8(name) + ",e=bad locale name");
        EXPECT_EQ(lines[1].level, 0);
        EXPECT_EQ(mLocaleName.get(), L"zh_cn");
        EXPECT_EQ(text(L"1000"), L"\u6210\u529F");
    }
}

TEST_F(LocaleResTest, NamesTheRuntimeMayRejectAreTaken) {
    // Only the stored name is checked: it is lowered and otherwise kept, so pt-BR becomes pt-br
    // with its hyphen.
    for (const wchar_t* name : {L"zh_cn", L"en_gb", L"pt-BR", L"english", L"de_DE"}) {
        Venlark_Entry::SetLanguage(name);
        EXPECT_EQ(mLocaleName.get(), DataHelper::ToLower(name));
    }
}

TEST_F(LocaleResTest, ReadersOnOtherThreadsWhileLanguagesChange) {
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!done) {
                std::wstring t = text(L"1000");
                // Holds from the first pass on, because a lookup made before any language is
                // loaded returns the non-empty default.
                EXPECT_FALSE(t.empty());
                (void)mLocaleName.get();
            }
        });
    }
    // Round 0 picks zh_cn and round 19, the last, picks en_gb, which is why the final text is
    // "Success".
    for (int i = 0; i < 20; ++i) Venlark_Entry::SetLanguage(i % 2 ? L"en_gb" : L"zh_cn");
    // Must come before the joins, since the readers loop until they see it.
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(text(L"1000"), L"Success");
}

}  // namespace
