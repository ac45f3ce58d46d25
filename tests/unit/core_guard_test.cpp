// The catch-and-log helper and the guarded value that the models are built on.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/Guarded.h"
#include "core/Venlark_Guard.h"
#include "info/StatisticsErrorText.h"
#include "tests/support/LogCapture.h"

namespace {

struct NoMessage : std::exception {
    const char* what() const noexcept override { return ""; }
};

struct FailureCase {
    const char* name;
    std::function<void()> body;
    std::optional<std::string> plain;       // failure_of with the exception's message
    std::optional<std::string> statistics;  // failure_of with the statistics cut
};

class FailureOfTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureOfTest, GivesTheTextOfWhatTheBodyThrew) {
    const FailureCase& c = GetParam();
    EXPECT_EQ(failure_of(c.body), c.plain);
    EXPECT_EQ(failure_of(c.body, statistics_error_text), c.statistics);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureOfTest,
    ::testing::Values(
        FailureCase{"Returns", [] {}, std::nullopt, std::nullopt},
        FailureCase{"StdException", [] { throw std::runtime_error("boom"); }, "boom", "boom"},
        FailureCase{"EmptyMessage", [] { throw NoMessage(); }, "Unknown exception",
                    "Unknown exception"},
        FailureCase{"NotAnException", [] { throw 7; }, "Unknown exception", "Unknown exception"},
        // A parser's message quotes the bytes it read: the statistics lines end before them.
        FailureCase{"QuotedBytes",
                    [] { throw std::runtime_error("syntax error; last read: 'tok-123'"); },
                    "syntax error; last read: 'tok-123'", "syntax error"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(RunGuarded, LogsOneErrorLineWithTheMessageAndAnswersFalse) {
    LogCapture log;
    EXPECT_FALSE(
        run_guarded("info", "step exception e = {}", [] { throw std::logic_error("bad state"); }));
    EXPECT_FALSE(run_guarded("Log", "other e = {}", [] { throw 1; }));
    const std::vector<CapturedLine> lines = log.take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, kLogError);
    EXPECT_EQ(lines[0].utf8, "[info]step exception e = bad state");
    EXPECT_EQ(lines[1].level, kLogError);
    EXPECT_EQ(lines[1].utf8, "[Log]other e = Unknown exception");
}

TEST(RunGuarded, BodyThatReturnsLogsNothing) {
    LogCapture log;
    int runs = 0;
    EXPECT_TRUE(run_guarded("info", "never {}", [&] { ++runs; }));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(log.lines().empty());
}

struct Pair {
    int first = 0;
    int second = 0;
};

TEST(Guarded, WriteAndReadPassTheirResultsOutByValue) {
    Guarded<std::vector<int>> list(std::vector<int>{1, 2});
    EXPECT_EQ(list.write([](std::vector<int>& v) {
        v.push_back(3);
        return v.size();
    }),
              3u);
    const std::vector<int> copy = list.get();
    list.write([](std::vector<int>& v) { v.clear(); });
    EXPECT_EQ(copy, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.read([](const std::vector<int>& v) { return v.empty(); }), true);
}

TEST(Guarded, AThrowingWriteKeepsWhatItChangedAndFreesTheLock) {
    Guarded<Pair> pair;
    EXPECT_THROW(pair.write([](Pair& p) {
        p.first = 1;
        throw std::runtime_error("half");
    }),
                 std::runtime_error);
    // The lock is free again: a deadlock here would hang the test.
    const Pair seen = pair.get();
    EXPECT_EQ(seen.first, 1);
    EXPECT_EQ(seen.second, 0);
}

TEST(Guarded, ReadersNeverSeeHalfAWrite) {
    Guarded<Pair> pair;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const Pair p = pair.get();
                if (p.first != p.second) ++torn;
                if (!pair.read([](const Pair& q) { return q.first == q.second; })) ++torn;
            }
        });
    }
    for (int i = 1; i <= 5000; ++i) {
        pair.write([i](Pair& p) {
            p.first = i;
            p.second = i;
        });
    }
    done.store(true);
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(pair.get().second, 5000);
}

}  // namespace
