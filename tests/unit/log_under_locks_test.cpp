// Lines the library writes while it holds the account lock reach the game's sink only once the
// lock is free again: a sink that calls an API entry reading the account state cannot deadlock.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "account/QuickLoginPageResult.h"
#include "core/Venlark_Log.h"
#include "net/Venlark_Account_State.h"

namespace {

struct Seen {
    std::u16string text;
    bool accountLockFree;
};

std::mutex g_seenMutex;
std::vector<Seen> g_seen;

// Whether another thread could take `m` now (a thread may not try its own lock again).
bool free_for_others(std::mutex& m) {
    bool free = false;
    std::thread([&] {
        if (m.try_lock()) {
            free = true;
            m.unlock();
        }
    }).join();
    return free;
}

void checking_sink(int, const VenlarkChar* text, int length) {
    Seen seen{std::u16string(text, static_cast<size_t>(length)),
              free_for_others(mAccountStateMutex)};
    std::lock_guard<std::mutex> lock(g_seenMutex);
    g_seen.push_back(std::move(seen));
}

class LogUnderLocks : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = mLogSink.load();
        g_seen.clear();
        mLogSink.store(&checking_sink);
    }
    void TearDown() override { mLogSink.store(saved_); }
    static std::vector<Seen> seen() {
        std::lock_guard<std::mutex> lock(g_seenMutex);
        return g_seen;
    }
    LogSinkFn saved_ = nullptr;
};

TEST_F(LogUnderLocks, AccountStateChangesLogWithTheAccountLockFree) {
    const struct {
        const char* name;
        std::function<void()> run;
        std::u16string line;
    } cases[] = {
        {"a bind list replaced",
         [] {
             update_binding_list_from(Json::parse(
                 R"({"bindInfo":[{"bindingPlatformId":"email","bindingUserId":"F"}]})"));
         },
         u"[debug]updateUserBindingInfo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_seen.clear();
        c.run();
        const auto lines = seen();
        bool found = false;
        for (const Seen& s : lines) {
            found = found || s.text.rfind(c.line, 0) == 0;
            EXPECT_TRUE(s.accountLockFree) << std::string(s.text.begin(), s.text.end());
        }
        EXPECT_TRUE(found);
    }
}

}  // namespace
