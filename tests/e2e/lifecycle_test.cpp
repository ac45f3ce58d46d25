// Loads the shared library the way a game does and checks its lifecycle from outside.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/HostFixture.h"

namespace {

// Each test loads the shared library anew, resolves its entry points by name, calls them as a game
// would and then checks thread counts and captured log lines. The two sinks convert log text and
// append it to a vector of their own, which contains searches. They share g_mutex, since log lines
// can come from the library's threads. The fixture counts threads before the load, so that the
// effect of quit and of the unload can be measured against that number.
std::mutex g_mutex;
std::vector<std::string> g_firstSink, g_secondSink;

std::string to_utf8(const char16_t* text, int length) {
    std::string out;
    for (int i = 0; i < length; ++i) out.push_back(text[i] < 0x80 ? char(text[i]) : '?');
    return out;
}
void first_sink(int, const char16_t* text, int length) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_firstSink.push_back(to_utf8(text, length));
}
void second_sink(int, const char16_t* text, int length) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_secondSink.push_back(to_utf8(text, length));
}

// Matches a substring, so a needle may leave out the variable end of a line. It takes g_mutex
// itself, and a caller that already holds it would deadlock.
bool contains(const std::vector<std::string>& lines, const std::string& needle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& line : lines) {
        if (line.find(needle) != std::string::npos) return true;
    }
    return false;
}

// A fresh load of the library per test, so that every test starts from load-time state.
class Library : public ::testing::Test {
  protected:
    void SetUp() override {
        {
            // The vectors are globals that outlive the fixture object: without clearing, a line
            // from an earlier test could satisfy a later one.
            std::lock_guard<std::mutex> lock(g_mutex);
            g_firstSink.clear();
            g_secondSink.clear();
        }
        // Taken before the load, so a thread started by loading alone would show up as a
        // difference.
        baseline = thread_baseline();
        // A fatal failure inside a helper only leaves the helper. The macro makes SetUp return
        // too, before dlsym is given a handle that was never opened.
        ASSERT_NO_FATAL_FAILURE(load_sdk(VENLARK_SDK_LIBRARY, handle, init, quit));
        getInterface =
            reinterpret_cast<VenlarkSDKInterface* (*)()>(dlsym(handle, "Venlark_Get_Interface"));
        ASSERT_TRUE(getInterface);
    }
    void TearDown() override {
        if (handle != nullptr) unload();
    }
    void unload() {
        ASSERT_NO_FATAL_FAILURE(unload_sdk(handle));
        EXPECT_EQ(thread_count(), baseline) << "no library thread may outlive the unload";
    }
    VenlarkSDKApiTable* start(VenlarkSDKInitStruct* table) {
        return init(u"1", u"1.0", u"x", u"{}", table);
    }
    // The size is only what the table claims: the memory behind it is a whole struct whichever
    // number is passed, so 8, 185 or -1 can be tried without a short buffer. The 7 comes back in
    // the log as interfaceVersion=7.
    static VenlarkSDKInitStruct table_with(void (*sink)(int, const char16_t*, int),
                                           int32_t size = 184) {
        VenlarkSDKInitStruct table = empty_table(7);
        table.initStructSize = size;
        table.logCallback = sink;
        return table;
    }

    void* handle = nullptr;
    size_t baseline = 0;
    VenlarkSDKInterface* (*getInterface)() = nullptr;
    VenlarkInitFn init = nullptr;
    VenlarkQuitFn quit = nullptr;
};

TEST_F(Library, InterfaceBlockIsStaticAndCallableBeforeInit) {
    VenlarkSDKInterface* block = getInterface();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->count, 3u);
    EXPECT_EQ(block->version, 1000u);
    EXPECT_EQ(reinterpret_cast<void*>(block->init), reinterpret_cast<void*>(init));
    EXPECT_EQ(reinterpret_cast<void*>(block->quit), reinterpret_cast<void*>(quit));
    EXPECT_EQ(getInterface(), block);
    EXPECT_EQ(thread_count(), baseline) << "loading starts no thread";
}

TEST_F(Library, NullTableIsRefusedButTheTaskSystemRuns) {
    // A refused init still leaves 13 threads running, so quit is needed even after a refusal.
    EXPECT_EQ(init(u"1", u"1", u"1", u"{}", nullptr), VENLARK_INIT_REFUSED);
    EXPECT_EQ(thread_count(), baseline + 13) << "12 workers and background_update";
    quit();
    EXPECT_EQ(thread_count(), baseline);
    quit();  // a second quit stops nothing and does no harm
    EXPECT_EQ(thread_count(), baseline);
}

TEST_F(Library, OversizedOrNegativeSizeIsRefusedThroughTheEarlierSink) {
    VenlarkSDKInitStruct first = table_with(first_sink);
    VenlarkSDKApiTable* api = start(&first);
    ASSERT_NE(api, nullptr);
    ASSERT_NE(api, VENLARK_INIT_REFUSED);
    EXPECT_EQ(api->count, 30u);
    EXPECT_EQ(api->version, 5000u);
    // 184 is accepted and 185 is one byte too many; -1 covers a negative size.
    for (int32_t size : {185, -1}) {
        VenlarkSDKInitStruct bad = table_with(second_sink, size);
        EXPECT_EQ(start(&bad), VENLARK_INIT_REFUSED) << size;
    }
    EXPECT_TRUE(contains(g_firstSink,
                         "[VenlarkSDK] Venlark_Init,sdk version not match,VenlarkSDKInitStruct "
                         "size is great than needsize"));
    EXPECT_TRUE(
        contains(g_firstSink, "[VenlarkSDK] Venlark_Init,interfaceVersion=7,initStructSize=-1"));
    EXPECT_TRUE(g_secondSink.empty()) << "a refused table is not copied";
    quit();
}

TEST_F(Library, FirstInitLogsNothingBeforeItsCopyAndSecondLogsThroughTheFirstSink) {
    VenlarkSDKInitStruct first = table_with(first_sink);
    start(&first);
    // The interfaceVersion line is logged before the table is copied and the venlark_sdk_base line
    // after it. So the first init loses the former, and the second init sends the former to the
    // first sink and the latter to the second.
    EXPECT_FALSE(contains(g_firstSink, "interfaceVersion")) << "no sink before the first copy";
    EXPECT_TRUE(contains(g_firstSink, "[VenlarkSDK] Venlark_Init venlark_sdk_base="));
    VenlarkSDKInitStruct second = table_with(second_sink);
    start(&second);
    EXPECT_TRUE(
        contains(g_firstSink, "[VenlarkSDK] Venlark_Init,interfaceVersion=7,initStructSize=184"));
    EXPECT_FALSE(contains(g_secondSink, "interfaceVersion"));
    EXPECT_TRUE(contains(g_secondSink, "venlark_sdk_base="));
    EXPECT_EQ(thread_count(), baseline + 13) << "a second init starts no second task system";
    quit();
}

TEST_F(Library, HeaderOnlyTableLeavesTheSinkUnset) {
    // The table does carry first_sink, but a claimed size of 8 ends before that field, so it is
    // not taken. A size of 16 reaches far enough for the second sink to be used.
    VenlarkSDKInitStruct table = table_with(first_sink, 8);
    VenlarkSDKApiTable* api = start(&table);
    ASSERT_NE(api, VENLARK_INIT_REFUSED);
    EXPECT_TRUE(g_firstSink.empty());
    VenlarkSDKInitStruct sixteen = table_with(second_sink, 16);
    start(&sixteen);
    EXPECT_TRUE(contains(g_secondSink, "venlark_sdk_base="));
    quit();
}

TEST_F(Library, LogSwitchSilencesEvenTheInitLines) {
    VenlarkSDKInitStruct table = table_with(first_sink);
    VenlarkSDKApiTable* api = start(&table);
    api->Venlark_SetLogSwitch(false);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_firstSink.clear();
    }
    // The switch belongs to the library, not to the table: another init with the same table must
    // not turn logging back on.
    start(&table);
    EXPECT_TRUE(g_firstSink.empty());
    api->Venlark_SetLogSwitch(true);
    start(&table);
    EXPECT_FALSE(g_firstSink.empty());
    quit();
}

TEST_F(Library, QuitClearsTheSinkAndInitAfterQuitStartsAfresh) {
    VenlarkSDKInitStruct table = table_with(first_sink);
    VenlarkSDKApiTable* api = start(&table);
    quit();
    EXPECT_EQ(thread_count(), baseline);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_firstSink.clear();
    }
    // The function table from the first init is called again after quit, so it has to stay usable
    // while the library is loaded.
    api->Venlark_SetLogSwitch(true);
    EXPECT_TRUE(g_firstSink.empty()) << "no line after quit";
    start(&table);
    EXPECT_EQ(thread_count(), baseline + 13);
    quit();
    EXPECT_EQ(thread_count(), baseline);
}

TEST_F(Library, UnloadWithoutQuitStopsEverything) {
    VenlarkSDKInitStruct table = table_with(first_sink);
    start(&table);
    EXPECT_EQ(thread_count(), baseline + 13);
    // No quit came first, so the unload itself has to end the 13 threads; the helper compares the
    // count with the baseline.
    unload();
}

TEST_F(Library, UnloadWithoutInitIsSafe) {
    unload();
}

TEST_F(Library, VersionTextIsStable) {
    VenlarkSDKInitStruct table = table_with(nullptr);
    VenlarkSDKApiTable* api = start(&table);
    const char16_t* version = api->Venlark_GetVersion();
    EXPECT_EQ(std::u16string(version), u"5.0.1.110");
    // Compares addresses, not text: a game may keep the pointer from its first call.
    EXPECT_EQ(api->Venlark_GetVersion(), version);
    quit();
}

}  // namespace
