// The statistics server's log configuration as every upload reply rewrites it.
#include <gtest/gtest.h>

#include <mutex>

#include "core/Venlark_Globals.h"
#include "info/StatisticsServerConfig.h"
#include "info/Venlark_Statistics_Mode.h"
#include "tests/unit/statistics_test_util.h"

using namespace stats_test;
using Mode = Venlark_Statistics_Mode;

namespace {

// Holds copies of the configuration fields under test. logConfigs is reduced to its entry count,
// so the contents of the entries are not compared here; the periodicity test covers those through
// its lookups.
struct ConfigState {
    int32_t pagesize;
    int32_t period;
    int32_t type;
    std::wstring url;
    std::wstring version;
    std::vector<std::wstring> validLogs;
    size_t logConfigs;
};

// Copies everything while the process mutex is held, so the checks can read the result after the
// lock is gone. The values in the braces fill ConfigState by position and must follow the order of
// its fields.
ConfigState current() {
    std::lock_guard<std::recursive_mutex> lock(venlark_process_mutex());
    const StatisticsServerConfig& c = mStatisticsServerConfig;
    return {c.pagesize,  c.period,           c.type, c.statisticsUploadUrl, c.version,
            c.validLogs, c.logConfigs.size()};
}

// Gives each case the same start. Only the address and the two lists are set here; the 20, 300, 0
// and "1.0" expected in the cases come from the reset, which therefore has to run first. The lists
// start with one entry each so that "left alone" and "emptied" can be told apart.
void prepare() {
    venlark_testing::reset_statistics_state();
    std::lock_guard<std::recursive_mutex> lock(venlark_process_mutex());
    mStatisticsServerConfig.statisticsUploadUrl = L"https://start.example/up";
    mStatisticsServerConfig.validLogs = {L"7"};
    mStatisticsServerConfig.logConfigs = {LogConfig{L"7", L"k", L"1"}};
}

// One reply and the full state expected after it. The state is spelled out for failing replies
// too, because keys read before the failure stay applied.
struct Case {
    const char* name;
    std::string reply;
    bool applies;
    ConfigState expected;
    const char* logged;  // part of the failure line, or null
};

// Must match the validLogs that prepare() sets; a case naming it expects the list to be untouched.
const std::vector<std::wstring> kOld = {L"7"};

// Builds a reply in which the named key holds 100,000 opening brackets and as many closing ones,
// while the other list is null. The numbers in front are valid and differ from the start values,
// so an unchanged page size of 20 proves that parsing failed before the first key was applied.
std::string nested_reply(const char* key) {
    std::string deep(100000, '[');
    deep.append(100000, ']');
    std::string reply = R"({"pagesize":5,"period":6,"type":1,"url":"","version":"2","validLogs":)";
    // Converting to std::string compares the characters; comparing the two char pointers would
    // not.
    reply += std::string(key) == "validLogs" ? deep : "null";
    reply += R"(,"logConfigs":)";
    reply += std::string(key) == "logConfigs" ? deep : "null";
    return reply + "}";
}

// Keys apply in the order pagesize, period, type, url, version, validLogs, logConfigs, and the
// first failure ends the work without undoing earlier keys. With a page size of 7 and a period of
// 1e300, the page size becomes 7 while the period stays 300.
TEST(ServerLogConfiguration, RepliesApplyKeyByKey) {
    // Null, blank and quoted-empty values for type keep the old value and still count as success.
    // Numbers are cut, not rounded: "20abc" gives 20, 20.7 gives 20 and 1e1 gives 10. The empty
    // cases differ by key: an empty version is stored, an empty url is ignored, an empty validLogs
    // keeps the old list, but an empty logConfigs clears the entries.
    const std::vector<Case> cases = {
        {"validLogs nested 100,000 deep",
         nested_reply("validLogs"),
         false,
         {20, 300, 0, L"https://start.example/up", L"1.0", kOld, 1},
         "parse error"},
        {"logConfigs nested 100,000 deep",
         nested_reply("logConfigs"),
         false,
         {20, 300, 0, L"https://start.example/up", L"1.0", kOld, 1},
         "parse error"},
        {"mixed types",
         R"({"pagesize":50,"period":"120","type":"\"9\"","url":"","version":"","validLogs":null,"logConfigs":null})",
         true,
         {50, 120, 9, L"https://start.example/up", L"", kOld, 1},
         nullptr},
        {"missing validLogs stops after version",
         R"({"pagesize":5,"period":6,"type":1,"url":"https://new.example/u","version":"2.0","logConfigs":[]})",
         false,
         {5, 6, 1, L"https://new.example/u", L"2.0", kOld, 1},
         "key 'validLogs' not found"},
        {"empty lists",
         R"({"pagesize":20,"period":300,"type":0,"url":"","version":"1.0","validLogs":[],"logConfigs":[]})",
         true,
         {20, 300, 0, L"https://start.example/up", L"1.0", kOld, 0},
         nullptr},
        {"empty object lists",
         R"({"pagesize":20,"period":300,"type":0,"url":"","version":"1.0","validLogs":{},"logConfigs":{}})",
         true,
         {20, 300, 0, L"https://start.example/up", L"1.0", kOld, 0},
         nullptr},
        {"a list with a number in it stays unapplied",
         R"({"pagesize":20,"period":300,"type":0,"url":"","version":"1.0","validLogs":["1",2,"3"],"logConfigs":null})",
         false,
         {20, 300, 0, L"https://start.example/up", L"1.0", kOld, 1},
         "type must be string"},
        {"new lists",
         R"({"pagesize":20,"period":300,"type":0,"url":"","version":"1.0","validLogs":["1","5"],"logConfigs":[{"logId":"5","logKey":"k","periodicity":"0"},{"logId":"5","logKey":"k","periodicity":"1"}]})",
         true,
         {20, 300, 0, L"https://start.example/up", L"1.0", {L"1", L"5"}, 2},
         nullptr},
        {"a config entry without periodicity",
         R"({"pagesize":20,"period":300,"type":0,"url":"","version":"1.0","validLogs":null,"logConfigs":[{"logId":"5","logKey":"k"}]})",
         false,
         {20, 300, 0, L"https://start.example/up", L"1.0", kOld, 1},
         "periodicity"},
        {"type null",
         R"({"pagesize":20,"period":300,"type":null,"url":"","version":"1.0","validLogs":null,"logConfigs":null})",
         true,
         {20, 300, 0, L"https://start.example/up", L"1.0", kOld, 1},
         nullptr},
        {"type blank",
         R"({"pagesize":20,"period":300,"type":" ","url":"","version":"1.0","validLogs":null,"logConfigs":null})",
         true,
         {20, 300, 0, L"https://start.example/up", L"1.0", kOld, 1},
         nullptr},
        {"type two quotes",
         R"({"pagesize":20,"period":300,"type":"\"\"","url":"","version":"1.0","validLogs":null,"logConfigs":null})",
         true,
         {20, 300, 0, L"https://start.example/up", L"1.0", kOld, 1},
         nullptr},
        {"type letters",
         R"({"pagesize":21,"period":301,"type":"abc","url":"https://x.example/","version":"3","validLogs":null,"logConfigs":null})",
         false,
         {21, 301, 0, L"https://start.example/up", L"1.0", kOld, 1},
         "invalid stoi argument"},
        {"numbers cut",
         R"({"pagesize":"20abc","period":20.7,"type":" 2 ","url":"","version":"1.0","validLogs":null,"logConfigs":null})",
         true,
         {20, 20, 2, L"https://start.example/up", L"1.0", kOld, 1},
         nullptr},
        {"boolean page size",
         R"({"pagesize":true,"period":1,"type":1,"url":"","version":"1.0","validLogs":null,"logConfigs":null})",
         false,
         {20, 300, 0, L"https://start.example/up", L"1.0", kOld, 1},
         "type must be number or string"},
        {"out of range",
         R"({"pagesize":"99999999999","period":1,"type":1,"url":"","version":"1.0","validLogs":null,"logConfigs":null})",
         false,
         {20, 300, 0, L"https://start.example/up", L"1.0", kOld, 1},
         "stoi argument out of range"},
        {"a huge page size is out of range, not the 1 before its exponent",
         R"({"pagesize":1e300,"period":1,"type":1,"url":"","version":"1.0","validLogs":null,"logConfigs":null})",
         false,
         {20, 300, 0, L"https://start.example/up", L"1.0", kOld, 1},
         "stoi argument out of range"},
        {"a huge period fails after the page size applied",
         R"({"pagesize":7,"period":1e300,"type":1,"url":"","version":"1.0","validLogs":null,"logConfigs":null})",
         false,
         {7, 300, 0, L"https://start.example/up", L"1.0", kOld, 1},
         "stoi argument out of range"},
        {"a huge negative page size fails too",
         R"({"pagesize":-1e300,"period":1,"type":1,"url":"","version":"1.0","validLogs":null,"logConfigs":null})",
         false,
         {20, 300, 0, L"https://start.example/up", L"1.0", kOld, 1},
         "stoi argument out of range"},
        {"a tiny fraction is cut to zero and does not apply",
         R"({"pagesize":1.5e-300,"period":2.0,"type":1e1,"url":"","version":"1.0","validLogs":null,"logConfigs":null})",
         true,
         {20, 2, 10, L"https://start.example/up", L"1.0", kOld, 1},
         nullptr},
        {"page size and period below one do not apply",
         R"({"pagesize":0,"period":-5,"type":3,"url":"","version":"4","validLogs":null,"logConfigs":null})",
         true,
         {20, 300, 3, L"https://start.example/up", L"4", kOld, 1},
         nullptr},
        {"plain http upload address is ignored",
         R"({"pagesize":20,"period":300,"type":0,"url":"http://plain.example/up","version":"1.0","validLogs":null,"logConfigs":null})",
         true,
         {20, 300, 0, L"https://start.example/up", L"1.0", kOld, 1},
         nullptr},
        {"url not a text",
         R"({"pagesize":20,"period":300,"type":0,"url":5,"version":"9","validLogs":null,"logConfigs":null})",
         false,
         {20, 300, 0, L"https://start.example/up", L"1.0", kOld, 1},
         "type must be string"},
        {"html error page",
         "<html><body>502 Bad Gateway</body></html>",
         false,
         {20, 300, 0, L"https://start.example/up", L"1.0", kOld, 1},
         "parse error"},
        {"array at the top",
         R"([{"pagesize":5}])",
         false,
         {20, 300, 0, L"https://start.example/up", L"1.0", kOld, 1},
         "saveServerLogInfo Exception e = "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same state, so the order of the table does not matter and one
        // reply cannot hide the effect of another.
        prepare();
        StatsLog log;
        // True means that no key failed, not that every value was taken: the plain http address
        // returns true and leaves the old address in place.
        EXPECT_EQ(Mode::saveServerLogInfo(W(c.reply)), c.applies);
        const ConfigState s = current();
        EXPECT_EQ(s.pagesize, c.expected.pagesize);
        EXPECT_EQ(s.period, c.expected.period);
        EXPECT_EQ(s.type, c.expected.type);
        EXPECT_EQ(U(s.url), U(c.expected.url));
        EXPECT_EQ(U(s.version), U(c.expected.version));
        EXPECT_EQ(s.validLogs, c.expected.validLogs);
        EXPECT_EQ(s.logConfigs, c.expected.logConfigs);
        // The prefix picks out the lines of this failure path; other logging does not disturb the
        // count.
        auto failures = log.containing("[info]saveServerLogInfo Exception e = ");
        if (c.logged == nullptr) {
            EXPECT_TRUE(failures.empty()) << (failures.empty() ? "" : failures[0]);
        } else {
            // An ASSERT, because failures[0] is read next. When it fails it leaves the whole test,
            // so the remaining cases do not run.
            ASSERT_EQ(failures.size(), 1u);
            // Only a part of the message is compared. For the array at the top that part is the
            // prefix itself, so the case checks just that a failure was logged.
            EXPECT_NE(failures[0].find(c.logged), std::string::npos) << failures[0];
            EXPECT_EQ(log.levels().back(), 0);
        }
    }
}

// Lookups compare the log id as text and take the first match: "5" finds periodicity 0 although a
// later entry for "5" says 1, and "05" is an id of its own.
TEST(ServerLogConfiguration, PeriodicityLookups) {
    prepare();
    // The entry with periodicity "x" is accepted here, since the text is turned into a number only
    // when it is looked up. validLogs is null and so stays at "7", yet the lookups below find the
    // other ids: they do not depend on that list.
    ASSERT_TRUE(Mode::saveServerLogInfo(
        LR"({"pagesize":20,"period":300,"type":0,"url":"","version":"1.0","validLogs":null,"logConfigs":[{"logId":"5","logKey":"a","periodicity":"0"},{"logId":"5","logKey":"b","periodicity":"1"},{"logId":"6","logKey":"c","periodicity":"x"},{"logId":"05","logKey":"d","periodicity":"1"}]})"));
    EXPECT_EQ(Mode::getLogPeriodicity(L"5"), 0);  // the first of two entries
    EXPECT_EQ(Mode::getLogPeriodicity(L"05"), 1);
    // 2 is the answer for an id without an entry, and the empty id is treated the same way.
    EXPECT_EQ(Mode::getLogPeriodicity(L"9"), 2);
    EXPECT_EQ(Mode::getLogPeriodicity(L""), 2);
    // Written out instead of EXPECT_THROW because the message is checked as well as the type.
    try {
        Mode::getLogPeriodicity(L"6");
        FAIL() << "no throw";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid stoi argument");
    }
    EXPECT_EQ(U(Mode::getLogVersion()), "1.0");
    // The configuration is shared by the whole process, so these entries would otherwise still be
    // there for the next test.
    venlark_testing::reset_statistics_state();
}

// Leading blanks are skipped, one sign is accepted and reading stops at the first character that
// is no digit, so "  42abc" gives 42. Text without a leading number throws instead of giving 0.
TEST(ServerLogConfiguration, TextToNumberReadsLikeTheStandardConversion) {
    EXPECT_EQ(statistics_stoi(L"  42abc"), 42);
    EXPECT_EQ(statistics_stoi(L"-7"), -7);
    EXPECT_EQ(statistics_stoi(L"+3"), 3);
    EXPECT_EQ(statistics_stoi(L"2147483647"), 2147483647);
    // One above the largest 32-bit int: the value is refused and does not wrap to a negative
    // number.
    EXPECT_THROW(statistics_stoi(L"2147483648"), std::out_of_range);
    EXPECT_THROW(statistics_stoi(L"abc"), std::invalid_argument);
    EXPECT_THROW(statistics_stoi(L""), std::invalid_argument);
}

}  // namespace
