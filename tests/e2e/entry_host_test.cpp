// A host that loads the shared library as a game does and records on which thread the
// library answers the entry operations that answer at once.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "venlark_sdk.h"

namespace {

// Keeps one callback of the library together with the thread it ran on, so the test can compare
// that thread with the one that made the call. The callbacks append to a shared list under a
// mutex, and the test reads the list after the calling thread has been joined. The text is held as
// a copy, which makes it independent of the library's buffer.
struct Answer {
    std::string slot;
    int code;
    std::u16string text;
    std::thread::id thread;
};

std::mutex g_mutex;
std::vector<Answer> g_answers;

// A null text is stored as an empty one and its length is not looked at. The thread id is taken
// here because the callback runs this function on its own thread.
void record(std::string slot, int code, const char16_t* text, int length) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answers.push_back({std::move(slot), code,
                         text == nullptr ? std::u16string() : std::u16string(text, length),
                         std::this_thread::get_id()});
}
void onExitNotice(int code, const char16_t* json, int length) {
    record("exit", code, json, length);
}
void onGift(int code, const char16_t* t1, int l1, const char16_t*, int) {
    record("gift", code, t1, l1);
}

TEST(EntryHost, ImmediateAnswersComeOnTheCallersThread) {
    g_answers.clear();
    void* handle = dlopen(VENLARK_SDK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto init = reinterpret_cast<VenlarkInitFn>(dlsym(handle, "Venlark_Init"));
    auto quit = reinterpret_cast<VenlarkQuitFn>(dlsym(handle, "Venlark_OnApplicationQuit"));
    ASSERT_TRUE(init && quit);

    VenlarkSDKInitStruct table;
    std::memset(&table, 0, sizeof table);
    table.initStructSize = sizeof table;
    table.onExitNotice = &onExitNotice;
    table.onGiftExchangeResult = &onGift;
    VenlarkSDKApiTable* api = init(u"1", u"1.0", u"x", u"{}", &table);
    ASSERT_NE(api, nullptr);
    ASSERT_NE(api, VENLARK_INIT_REFUSED);

    // Called from a thread of the host's own, as a game may.
    std::thread::id caller;
    // With a second thread, an answer on the caller's thread can be told from one on the thread
    // that started the library. An ASSERT in here leaves just the lambda, so the join below still
    // happens.
    std::thread game([&] {
        caller = std::this_thread::get_id();
        api->Venlark_ExitGame(true);
        api->Venlark_GiftExchange(u"", u"https://gift", u"{}");
        api->Venlark_GiftExchange(u"G1", nullptr, nullptr);
        VenlarkChar* answer = api->Venlark_Query_Data(u"10", u"");
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer[0], u'\0');
        api->Venlark_FreeHGlobal(answer);
        api->Venlark_FreeHGlobal(answer);  // the second release does nothing
    });
    // After the join, `caller` and the answers are complete, and an answer that came later from
    // another thread would be missing from the count.
    game.join();

    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // One exit notice and two gift results; the query answers through its return value and
        // adds nothing.
        ASSERT_EQ(g_answers.size(), 3u);
        EXPECT_EQ(g_answers[0].slot, "exit");
        EXPECT_EQ(g_answers[0].code, 0);
        EXPECT_EQ(g_answers[0].text,
                  u"{\"code\":0,\"message\":\"确定退出游戏吗?\",\"reason\":\"手动确定退出\"}");
        // The empty first text gave 111, and "G1" with null for the other two gave 112.
        EXPECT_EQ(g_answers[1].code, 111);
        EXPECT_EQ(g_answers[2].code, 112);
        for (const Answer& answer : g_answers) EXPECT_EQ(answer.thread, caller);
    }
    quit();
    EXPECT_EQ(dlclose(handle), 0);
}

}  // namespace
