// The configuration files: the main file, prop.cfg and sdk.cfg read into a context.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

#include "core/DataHelper.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Settings.h"
#include "net/Venlark_Net_Settings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"
#include "view/Venlark_View_Settings.h"

using TempDir = venlark_test::TempFolder;

namespace {

using Urls = std::vector<std::wstring>;

void reset_sdk_globals() {
    venlark::settings::reset(venlark::settings::File::Sdk);
}

// An absent optional means that the file does not exist, which is different from a file without
// content: only the former makes the reader log a failed load.
struct Files {
    std::optional<std::string> main;
    std::optional<std::string> prop;
    std::optional<std::string> sdk;
};

// Folder and context live across several read() calls, so a second read() acts as a later start on
// the same context. The log holds only the lines of the latest one.
struct ConfigRun {
    TempDir dir;
    Venlark_SDK_Context context;
    std::vector<CapturedLine> log;

    std::wstring folder() const { return dir.wide() + L"/"; }

    // Writes or deletes all three files on each call, so no file of an earlier call stays on disk;
    // whatever persists does so in the context or the globals.
    void read(const Files& files) {
        dir.write("venlark.cfg", files.main.value_or(""));
        // Written first and then deleted, which also gets rid of a main file left by the previous
        // read().
        if (!files.main) std::filesystem::remove(dir.path() / "venlark.cfg");
        for (auto [name, content] : {std::pair{"prop.cfg", &files.prop}, {"sdk.cfg", &files.sdk}}) {
            if (*content) {
                dir.write(name, **content);
            } else {
                // Removing a file that is not there is no error, so this also works on the first
                // call.
                std::filesystem::remove(dir.path() / name);
            }
        }
        // Created after the files are in place and gone when read() returns, so it covers little
        // more than get_cfg_value.
        LogCapture capture;
        get_cfg_value(context, dir.wide() + L"/venlark.cfg", folder());
        log = capture.take();
    }

    // Compares the whole line and its level; a line that merely contains the text does not count.
    bool logged(const std::string& text, int level = 0) const {
        for (const auto& line : log) {
            if (line.utf8 == text && line.level == level) return true;
        }
        return false;
    }
};

struct MainCase {
    const char* name;
    std::string content;
    Urls urls;
    std::wstring serviceId;
    std::wstring channelId;
    std::vector<std::string> notices = {};  // what the start-up logs of the file
};

class MainFileTest : public ::testing::TestWithParam<MainCase> {};

TEST_P(MainFileTest, ReadsFieldsAndUrlList) {
    reset_sdk_globals();
    ConfigRun run;
    run.read({GetParam().content, "", ""});
    const Venlark_Init_Config config = current_init_config(run.context);
    EXPECT_EQ(config.initUrls, GetParam().urls);
    EXPECT_EQ(config.serviceId, GetParam().serviceId);
    EXPECT_EQ(config.channelId, GetParam().channelId);
    std::vector<std::string> logged;
    for (const auto& line : run.log) {
        EXPECT_EQ(line.level, 1) << line.utf8;
        logged.push_back(line.utf8);
    }
    EXPECT_EQ(logged, GetParam().notices);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainFileTest,
    ::testing::Values(
        MainCase{"bar",
                 "initUrl=https://a.example/i|https://b.example/i\nserviceId=7\nchannelId=9\n",
                 {L"https://a.example/i", L"https://b.example/i"},
                 L"7",
                 L"9"},
        MainCase{"backslash",
                 "initUrl=https://a.example\\https://b.example\n",
                 {L"https://a.example", L"https://b.example"},
                 L"",
                 L""},
        MainCase{"empty_pieces",
                 "initUrl=|https://a.example||https://b.example|\n",
                 {L"https://a.example", L"https://b.example"},
                 L"",
                 L""},
        MainCase{"pieces_not_trimmed",
                 "initUrl=https://a.example | https://b.example\n",
                 {L"https://a.example ", L" https://b.example"},
                 L"",
                 L""},
        MainCase{"empty_url", "initUrl=\nserviceId=7\n", {}, L"7", L""},
        MainCase{"no_channel_id", "serviceId=7\n", {}, L"7", L""},
        MainCase{"key_case", "ServiceID=8\nCHANNELID=3\n", {}, L"8", L"3"},
        MainCase{"after_section", "channelId=1\n[other]\nserviceId=8\n", {}, L"", L"1"},
        MainCase{"later_line_wins", "serviceId=1\nserviceId=2\n", {}, L"2", L""},
        MainCase{"unknown_keys",
                 "colour=blue\nserviceId=5\n",
                 {},
                 L"5",
                 L"",
                 {"[info]venlark.cfg gives the key colour, which the library does not read: "
                  "ignored"}},
        MainCase{"bom",
                 "\xEF\xBB\xBFserviceId=6\nchannelId=\xE6\xB8\xA0\xE9\x81\x93\n",
                 {},
                 L"6",
                 L"\u6E20\u9053"},
        MainCase{"crlf_and_comments",
                 "; note\r\nserviceId = 4 \r\n# other\r\nchannelId=2\r\n",
                 {},
                 L"4",
                 L"2"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each key gets a value of its own, so two swapped fields would show. localeId stays text: "01"
// keeps its leading zero.
TEST(ConfigFiles, AllNineFieldsOfTheMainFile) {
    reset_sdk_globals();
    ConfigRun run;
    run.read(
        {"initUrl=https://i.example\nserviceId=s\nchannelId=c\ndeviceGroupId=d\n"
         "channelName=n\nlocaleId=01\ninitStatisticsUrl=https://st.example\n"
         "initGscUrl=https://gsc.example\nvpid=v\n",
         "", ""});
    const Venlark_Init_Config c = current_init_config(run.context);
    EXPECT_EQ(c.initUrls, Urls{L"https://i.example"});
    EXPECT_EQ(c.serviceId, L"s");
    EXPECT_EQ(c.channelId, L"c");
    EXPECT_EQ(c.deviceGroupId, L"d");
    EXPECT_EQ(c.channelName, L"n");
    EXPECT_EQ(c.localeId, L"01");
    EXPECT_EQ(c.initStatisticsUrl, L"https://st.example");
    EXPECT_EQ(c.initGscUrl, L"https://gsc.example");
    EXPECT_EQ(c.vpid, L"v");
}

TEST(ConfigFiles, MissingMainFileKeepsFieldsAndLogs) {
    reset_sdk_globals();
    ConfigRun run;
    run.read({"initUrl=https://i.example\nserviceId=s\n", "", ""});
    // The second start finds no main file. The values of the first have to survive, and the logged
    // line carries no path, unlike those for prop.cfg and sdk.cfg.
    run.read({std::nullopt, "", ""});
    EXPECT_TRUE(run.logged("[info]load cfgFilePath faild"));
    const Venlark_Init_Config c = current_init_config(run.context);
    EXPECT_EQ(c.initUrls, Urls{L"https://i.example"});
    EXPECT_EQ(c.serviceId, L"s");
}

TEST(ConfigFiles, LaterStartKeepsUrlsWithoutInitUrlAndEmptiesMissingKeys) {
    reset_sdk_globals();
    ConfigRun run;
    run.read({"initUrl=https://i.example\nserviceId=s\nvpid=v\n", "", ""});
    // Neither initUrl nor vpid is in this file, yet they fare differently: the address list keeps
    // its old content, while vpid becomes empty.
    run.read({"serviceId=t\n", "", ""});
    const Venlark_Init_Config c = current_init_config(run.context);
    EXPECT_EQ(c.initUrls, Urls{L"https://i.example"});
    EXPECT_EQ(c.serviceId, L"t");
    EXPECT_EQ(c.vpid, L"");
}

// The expected globals after one read, starting from version 2, channel_quick_login and prompt 0.
// parseFailure tells whether the stoi line has to be in the log.
struct SdkCase {
    const char* name;
    std::optional<std::string> content;
    int version;
    std::wstring channel;
    int prompt;
    bool parseFailure;
};

class SdkFileTest : public ::testing::TestWithParam<SdkCase> {};

TEST_P(SdkFileTest, ReadsGlobals) {
    reset_sdk_globals();
    ConfigRun run;
    run.read({"", "", GetParam().content});
    EXPECT_EQ(PlatformInterfaceVersion.get(), GetParam().version);
    EXPECT_EQ(mChannelSdkName.get(), GetParam().channel);
    EXPECT_EQ(mEnableProtocolPrompt.get(), GetParam().prompt);
    EXPECT_EQ(run.logged("[info]get_cfg_value is error, e == invalid stoi argument"),
              GetParam().parseFailure);
    if (!GetParam().content) {
        EXPECT_TRUE(run.logged("[info]load cfgFilePath faild,path=" + run.dir.path().string() +
                               "/sdk.cfg"));
    }
}

// Versions 10 and 02 leave the 2 in place without a logged failure. A letter does log one and ends
// the step: a bad version leaves channel and prompt as they were although their lines are valid,
// whereas a bad prompt comes too late to undo the channel already taken over.
INSTANTIATE_TEST_SUITE_P(
    Cases, SdkFileTest,
    ::testing::Values(
        SdkCase{"version_1", "PlatformInterfaceVersion=1\n", 1, L"channel_quick_login", 0, false},
        SdkCase{"version_10_kept", "PlatformInterfaceVersion=10\n", 2, L"channel_quick_login", 0,
                false},
        SdkCase{"version_02_kept", "PlatformInterfaceVersion=02\n", 2, L"channel_quick_login", 0,
                false},
        SdkCase{"version_letter_ends_step",
                "PlatformInterfaceVersion=x\nchannel_sdk_name=channel_sdk_360game\n"
                "EnableProtocolPrompt=1\n",
                2, L"channel_quick_login", 0, true},
        SdkCase{"prompt_letter_after_channel",
                "channel_sdk_name=channel_sdk_qqgame\nEnableProtocolPrompt=y\n", 2,
                L"channel_sdk_qqgame", 0, true},
        SdkCase{"all_three",
                "platforminterfaceversion=1\nChannel_SDK_Name=channel_venlark_login\n"
                "EnableProtocolPrompt=1\n",
                1, L"channel_venlark_login", 1, false},
        SdkCase{"empty_channel_kept", "channel_sdk_name=\n", 2, L"channel_quick_login", 0, false},
        SdkCase{"missing_file", std::nullopt, 2, L"channel_quick_login", 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// One notice line per key that no registry row knows, whatever its letter case or value; prop.cfg
// is the channels' open map and names none.
TEST(ConfigFiles, UnknownKeysAreNamedOncePerStart) {
    const std::string tail = ", which the library does not read: ignored";
    reset_sdk_globals();
    ConfigRun run;
    run.read({"ServiceID=5\ncolour=blue\nColour=red\nshade=\n", "anything=1\nApp_ID=2\n",
              "platforminterfaceversion=1\nCAFILE=\nEnvelopeDeskey=12345678\n"
              "Channel_Sdk=x\nUserCenterPageUrl=https://u.test/?\n"});
    std::vector<std::string> notices;
    for (const auto& line : run.log) {
        EXPECT_EQ(line.level, 1) << line.utf8;
        notices.push_back(line.utf8);
    }
    EXPECT_EQ(notices,
              (std::vector<std::string>{"[info]venlark.cfg gives the key colour" + tail,
                                        "[info]venlark.cfg gives the key shade" + tail,
                                        "[info]sdk.cfg gives the key Channel_Sdk" + tail}));
    EXPECT_EQ(PlatformInterfaceVersion.get(), 1);
    EXPECT_EQ(get_prop_value(run.context, L"anything"), L"1");
    reset_sdk_globals();
}

TEST(ConfigFiles, PropFileKeepsKeyCaseAndOldEntries) {
    reset_sdk_globals();
    ConfigRun run;
    // Blanks around key and value are cut off, but the key keeps its letter case, so looking up
    // app_id finds nothing.
    run.read({"", " App_ID = 123 \nsecret_name=\nshared=one\n", ""});
    EXPECT_EQ(get_prop_value(run.context, L"App_ID"), L"123");
    EXPECT_EQ(get_prop_value(run.context, L"app_id"), L"");
    EXPECT_EQ(get_prop_value(run.context, L"secret_name"), L"");
    EXPECT_EQ(get_prop_value(run.context, nullptr), L"");

    // The new file is merged into the map and does not replace it: App_ID is no longer in the file
    // and still answers 123, while shared goes from one to two.
    run.read({"", "shared=two\n", ""});
    EXPECT_EQ(get_prop_value(run.context, L"App_ID"), L"123");
    EXPECT_EQ(get_prop_value(run.context, L"shared"), L"two");
}

TEST(ConfigFiles, MissingPropFileLogsItsPath) {
    reset_sdk_globals();
    ConfigRun run;
    run.read({"", std::nullopt, ""});
    EXPECT_TRUE(
        run.logged("[info]load cfgFilePath faild,path=" + run.dir.path().string() + "/prop.cfg"));
    EXPECT_TRUE(run.context.mPropMap.empty());
}

TEST(ConfigFiles, GlobalContextIsReadByTheShortForms) {
    const venlark::settings::Saved saved;
    reset_sdk_globals();
    TempDir dir;
    dir.write("venlark.cfg", "serviceId=42\n");
    dir.write("prop.cfg", "key=value\n");
    get_cfg_value(mSdkContext, dir.wide() + L"/venlark.cfg", dir.wide() + L"/");
    EXPECT_EQ(current_init_config().serviceId, L"42");
    EXPECT_EQ(get_prop_value(L"key"), L"value");
}

TEST(ConfigFileSearch, NamesTriedInOrder) {
    struct Case {
        std::vector<std::string> present;
        std::optional<std::wstring> option;
        std::wstring expected;
        bool found;
    };
    // The given name is tried first, then venlark.cfg, then venlark.dll. With nothing present the
    // path still names venlark.dll and only found is false, so the path alone does not show that a
    // file exists.
    const std::vector<Case> cases = {
        {{"venlark.cfg"}, std::nullopt, L"venlark.cfg", true},
        {{"venlark.dll"}, std::nullopt, L"venlark.dll", true},
        {{"game.cfg", "venlark.cfg"}, L"game.cfg", L"game.cfg", true},
        {{"venlark.cfg"}, L"missing.cfg", L"venlark.cfg", true},
        {{"venlark.dll"}, L"missing.cfg", L"venlark.dll", true},
        {{}, L"missing.cfg", L"venlark.dll", false},
        {{}, std::nullopt, L"venlark.dll", false},
    };
    for (const Case& c : cases) {
        // A new folder for each case; files of an earlier case would otherwise be found first.
        TempDir dir;
        for (const auto& name : c.present) dir.write(name, "serviceId=1\n");
        bool found = false;
        std::wstring path = locate_cfg_file(dir.wide(), c.option, found);
        EXPECT_EQ(path, dir.wide() + L"/" + c.expected);
        EXPECT_EQ(found, c.found);
    }
}

TEST(ConfigFileSearch, AFolderIsNoConfigurationFile) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "venlark.cfg");
    EXPECT_FALSE(file_exists(dir.wide() + L"/venlark.cfg"));
    // Starts as true so that the function has to write the false itself.
    bool found = true;
    locate_cfg_file(dir.wide(), std::nullopt, found);
    EXPECT_FALSE(found);
}

}  // namespace

namespace {

TEST(ConfigFiles, SecondStartWhileTasksRead) {
    reset_sdk_globals();
    TempDir dir;
    dir.write("venlark.cfg", "initUrl=https://i.example\nserviceId=1\n");
    dir.write("prop.cfg", "key=1\n");
    dir.write("sdk.cfg", "PlatformInterfaceVersion=1\nEnableProtocolPrompt=1\n");
    Venlark_SDK_Context context;
    get_cfg_value(context, dir.wide() + L"/venlark.cfg", dir.wide() + L"/");
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!done) {
                EXPECT_EQ(current_init_config(context).initUrls.size(), 1u);
                EXPECT_EQ(get_prop_value(context, L"key").size(), 1u);
                EXPECT_EQ(PlatformInterfaceVersion.get(), 1);
                EXPECT_EQ(mEnableProtocolPrompt.get(), 1);
            }
        });
    }
    for (int i = 0; i < 20; ++i) {
        dir.write("prop.cfg", "key=" + std::to_string(i % 10) + "\n");
        get_cfg_value(context, dir.wide() + L"/venlark.cfg", dir.wide() + L"/");
    }
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(get_prop_value(context, L"key"), L"9");
}

}  // namespace

namespace {

namespace settings = venlark::settings;

// The handles reach the values the typed views and the start-up's readers use, and the scoped
// forms put back exactly what was in force.
TEST(SettingsRegistry, HandlesSetWhatTheViewsReadAndScopesPutItBack) {
    const settings::Saved outer;
    settings::serviceId.set(L"S-1");
    settings::set_prop_values({{L"App_ID", L"A-1"}});
    settings::CaFile.set(L"/ca.pem");
    {
        const settings::Saved inner;
        const settings::Override<int32_t> version(PlatformInterfaceVersion, 7);
        const settings::Override<std::wstring> page(settings::UserCenterPageUrl, L"https://u/?");
        settings::serviceId.set(L"S-2");
        settings::LenovoAppId.set(L"A-2");
        settings::CaFile.set(L"/other.pem");
        EXPECT_EQ(PlatformInterfaceVersion.get(), 7);
        EXPECT_EQ(getViewSettings().userCenterPageUrl, L"https://u/?");
        EXPECT_EQ(current_init_config().serviceId, L"S-2");
        EXPECT_EQ(get_prop_value(L"App_ID"), L"A-2");
        EXPECT_EQ(getNetSettings().caFile, L"/other.pem");
    }
    EXPECT_EQ(PlatformInterfaceVersion.get(), PlatformInterfaceVersion.fallback());
    EXPECT_EQ(getViewSettings().userCenterPageUrl, defaultViewSettings().userCenterPageUrl);
    EXPECT_EQ(settings::serviceId.get(), L"S-1");
    EXPECT_EQ(settings::LenovoAppId.get(), L"A-1");
    EXPECT_EQ(get_prop_value(L"app_id"), L"");  // prop.cfg's keys keep their letter case
    EXPECT_EQ(settings::CaFile.get(), L"/ca.pem");

    settings::reset(settings::File::Sdk);
    settings::reset(settings::File::Main);
    settings::reset(settings::File::Prop);
    const Venlark_Net_Settings net = getNetSettings();
    const Venlark_Net_Settings builtIn = defaultNetSettings();
    EXPECT_EQ(net.caFile, builtIn.caFile);
    EXPECT_EQ(net.mBuiltinDesKey, builtIn.mBuiltinDesKey);
    EXPECT_EQ(net.lenovoPayHost, builtIn.lenovoPayHost);
    EXPECT_EQ(mChannelSdkName.get(), L"channel_quick_login");
    EXPECT_EQ(mEnableProtocolPrompt.get(), 0);
    EXPECT_TRUE(current_init_config().serviceId.empty());
    EXPECT_TRUE(get_prop_value(L"App_ID").empty());
}

}  // namespace
