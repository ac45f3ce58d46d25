/*
 * Drives the exported entry points Venlark_Init and Venlark_OnApplicationQuit: a failing start-up,
 * a table that is only partly filled, and what quit does to the log sink and the loaded channel.
 * The entry points work on process-wide globals, so each successful init is paired with a quit
 * before its test ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "core/TaskSystem.h"
#include "core/Venlark_GameCallbacks.h"
#include "entry/Venlark_Entry.h"
#include "include/venlark_sdk.h"

namespace {

TEST(VenlarkInit, AnExceptionOutOfTheStartUpGivesNull) {
    venlark_testing::set_startup_override([] { throw std::runtime_error("start-up failed"); });
    VenlarkSDKInitStruct table;
    std::memset(&table, 0, sizeof table);
    table.initStructSize = sizeof table;
    EXPECT_EQ(Venlark_Init(u"1", u"1", u"1", u"{}", &table), nullptr);
    venlark_testing::set_startup_override(nullptr);
    // With the override removed, the same arguments succeed, so the failed attempt has left
    // nothing behind that blocks a new one.
    EXPECT_NE(Venlark_Init(u"1", u"1", u"1", u"{}", &table), nullptr);
    Venlark_OnApplicationQuit();
    EXPECT_FALSE(mTaskSystemReady.load());
}

TEST(VenlarkInit, SixteenBytesCopyOnlyTheLogSlot) {
    auto sink = [](int, const char16_t*, int) {};
    auto slot2 = [](const char16_t*, int) {};
    VenlarkSDKInitStruct table;
    std::memset(&table, 0, sizeof table);
    // 16 bytes are the two 4-byte header fields plus one 8-byte pointer, so the copy ends right
    // after logCallback, and onInitResult stays null although the game set it.
    table.initStructSize = 16;
    table.logCallback = sink;
    table.onInitResult = slot2;
    ASSERT_NE(Venlark_Init(u"1", u"1", u"1", u"{}", &table), nullptr);
    EXPECT_EQ(mInitStruct.logCallback, static_cast<decltype(mInitStruct.logCallback)>(sink));
    EXPECT_EQ(mInitStruct.onInitResult, nullptr);
    EXPECT_FALSE(callback_show_game_ui(L"{}"));
    Venlark_OnApplicationQuit();
}

}  // namespace

#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "tests/support/InertChannel.h"

namespace {

// Records which operations quit reaches; every other slot is unused here.
class ReleaseCountingChannel : public InertChannel {
  public:
    int releases = 0;
    bool sinkClearedAtRelease = false;
    int Channel_Release() override {
        ++releases;
        // Sampled during the release, since a look after quit could not tell which of the two came
        // first.
        sinkClearedAtRelease = mLogSink.load() == nullptr;
        return 0;
    }
};

TEST(VenlarkQuit, ClearsTheSinkFirstAndReleasesTheLoadedChannelEveryTime) {
    static ReleaseCountingChannel channel;
    VenlarkSDKInitStruct table;
    std::memset(&table, 0, sizeof table);
    table.initStructSize = sizeof table;
    table.logCallback = [](int, const char16_t*, int) {};
    ASSERT_NE(Venlark_Init(u"1", u"1", u"1", u"{}", &table), nullptr);
    // Stored after init, so this is the channel that quit finds.
    p_channel_sdk_interface.store(&channel);
    Venlark_OnApplicationQuit();
    EXPECT_EQ(channel.releases, 1);
    EXPECT_TRUE(channel.sinkClearedAtRelease);
    EXPECT_FALSE(mTaskSystemReady.load());
    Venlark_OnApplicationQuit();
    EXPECT_EQ(channel.releases, 2) << "the channel stays loaded and is released again";
    EXPECT_EQ(p_channel_sdk_interface.load(), &channel);
    // The pointer is global, so it is taken out again to keep later tests from reaching this
    // channel.
    p_channel_sdk_interface.store(nullptr);
}

}  // namespace
