#include "core/Venlark_Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/DataHelper.h"

namespace {

// One call to the sink, copied so that it does not depend on how long the logger's buffer lives.
struct Line {
    int level;
    std::u16string text;  // exactly `length` units
    bool terminated;      // a zero unit right after them
};

// Guards g_lines. Both are globals because the sink is installed as a plain function address and
// has no object to write to.
std::mutex g_mutex;
std::vector<Line> g_lines;

void record_sink(int level, const VenlarkChar* text, int length) {
    // Reads text[length], one unit past the counted text, so it relies on the logger to put a
    // terminator there. The line is built before the lock is taken, which keeps the locked part to
    // the append.
    Line line{level, std::u16string(text, static_cast<size_t>(length)), text[length] == 0};
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.push_back(std::move(line));
}

class LogTest : public ::testing::Test {
  protected:
    // Saves the current sink and switches, then empties the list before installing the sink, so
    // the first recorded line belongs to this test.
    void SetUp() override {
        savedSink_ = mLogSink.load();
        savedLog_ = mLogEnabled.load();
        savedTrace_ = mTraceEnabled.load();
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_lines.clear();
        }
        mLogEnabled.store(true);
        mTraceEnabled.store(true);
        mLogSink.store(&record_sink);
    }
    void TearDown() override {
        mLogSink.store(savedSink_);
        mLogEnabled.store(savedLog_);
        mTraceEnabled.store(savedTrace_);
    }

    // Returns a copy taken under the lock, so a test can walk the lines without holding the mutex.
    static std::vector<Line> lines() {
        std::lock_guard<std::mutex> lock(g_mutex);
        return g_lines;
    }
    // The only line written since the test began, as wide text.
    static std::wstring only_line(int expectedLevel) {
        auto all = lines();
        EXPECT_EQ(all.size(), 1u);
        // With any other count there may be no element 0 to read. The returned text, such as "<0
        // lines>", makes the caller's comparison fail with the count in view.
        if (all.size() != 1) return L"<" + std::to_wstring(all.size()) + L" lines>";
        EXPECT_EQ(all[0].level, expectedLevel);
        EXPECT_TRUE(all[0].terminated);
        return DataHelper::Utf16ToWide(all[0].text);
    }
    // Tests call this between steps, because only_line() counts everything recorded since the list
    // was last emptied.
    static void clear() {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_lines.clear();
    }

    LogSinkFn savedSink_ = nullptr;
    bool savedLog_ = true;
    bool savedTrace_ = true;
};

TEST_F(LogTest, TagInBracketsThenMessage) {
    // No space is added between the tag and the message. The named levels used in these tests are
    // kLogError 0, kLogNotice 1 and kLogNormal 2.
    Log(kLogNormal, L"trace", L"Venlark_Entry::Venlark_GoCenter call");
    EXPECT_EQ(only_line(2), L"[trace]Venlark_Entry::Venlark_GoCenter call");
}

TEST_F(LogTest, LevelsReachTheSinkAsGiven) {
    Log(kLogNotice, L"info", L"Runnable not set run method");
    EXPECT_EQ(only_line(1), L"[info]Runnable not set run method");
    clear();
    // LogInfo takes no level and writes at 2; LogErrorA, below, likewise writes at 0.
    LogInfo(L"info", L"SetLanguage new locale_name={0}", std::wstring(L"zh_CN"));
    EXPECT_EQ(only_line(2), L"[info]SetLanguage new locale_name=zh_CN");
    clear();
    LogErrorA("info", "Venlark_Entry::Venlark_Init exception e = {}", "boom");
    EXPECT_EQ(only_line(0), L"[info]Venlark_Entry::Venlark_Init exception e = boom");
    clear();
    // LogTextA and LogDirect add no tag. The bracketed name in the LogDirect line below is part of
    // its own format text.
    LogTextA(kLogNotice, "notimplement");
    EXPECT_EQ(only_line(1), L"notimplement");
    clear();
    LogDirect(kLogError,
              L"[VenlarkSDK] Venlark_Channels_Manage::{} faild, "
              L"p_channel_sdk_interface != nullptr",
              L"Channel_Login");
    EXPECT_EQ(only_line(0),
              L"[VenlarkSDK] Venlark_Channels_Manage::Channel_Login faild, "
              L"p_channel_sdk_interface != nullptr");
}

// Each row of the logger's argument table, with the line it must give.
TEST_F(LogTest, WideFormAcceptsEveryArgumentList) {
    const std::wstring s = L"str";
    const wchar_t* t = L"txt";
    // Pairs the expected line with the call that should produce it. The lambdas capture nothing,
    // since only then do they convert to a function pointer, so the string and the text pointer
    // are passed in instead.
    struct Row {
        std::wstring expected;
        void (*write)(const std::wstring&, const wchar_t*);
    };
    // The rows cover one to eight arguments, plain and numbered fields, and each kind of argument
    // in use. A bool is written as true, not 1, and both 64-bit extremes appear in full. That
    // catches an argument narrowed or given the wrong sign on the way.
    const Row rows[] = {
        {L"[info]Venlark_Account_HeartBeat stopHeartbeat...",
         [](const std::wstring&, const wchar_t*) {
             Log(2, L"info", L"Venlark_Account_HeartBeat stopHeartbeat...");
         }},
        {L"[info]one=str",
         [](const std::wstring& s, const wchar_t*) { Log(2, L"info", L"one={0}", s); }},
        {L"[info]txt,invalid params",
         [](const std::wstring&, const wchar_t* t) { Log(0, L"info", L"{},invalid params", t); }},
        {L"[info]sdkversion=txt, jsonParams = txt",
         [](const std::wstring&, const wchar_t* t) {
             Log(2, L"info", L"sdkversion={}, jsonParams = {}", t, t);
         }},
        {L"[trace]Venlark_GiftExchange(a,b,c)",
         [](const std::wstring&, const wchar_t*) {
             Log(2, L"trace", L"Venlark_GiftExchange({},{},{})", L"a", L"b", L"c");
         }},
        {L"[info]1,2,3,4,5,6,7,8",
         [](const std::wstring&, const wchar_t*) {
             Log(2, L"info", L"{},{},{},{},{},{},{},{}", L"1", L"2", L"3", L"4", L"5", L"6", L"7",
                 L"8");
         }},
        {L"[info]InitSuccess, flag == -3",
         [](const std::wstring&, const wchar_t*) {
             Log(2, L"info", L"InitSuccess, flag == {}", -3);
         }},
        {L"[trace]Venlark_ExitGame(true)",
         [](const std::wstring&, const wchar_t*) {
             Log(2, L"trace", L"Venlark_ExitGame({})", true);
         }},
        {L"[trace]Venlark_SetGameInfo(4,txt)",
         [](const std::wstring&, const wchar_t* t) {
             Log(2, L"trace", L"Venlark_SetGameInfo({},{})", 4, t);
         }},
        {L"[info]\u5411\u5e73\u53f0,code=0,des=str",
         [](const std::wstring& s, const wchar_t*) {
             Log(2, L"info", L"\u5411\u5e73\u53f0,code={0},des={1}", 0, s);
         }},
        {L"[info] Venlark service base 64code len =18446744073709551615,code =str",
         [](const std::wstring& s, const wchar_t*) {
             Log(2, L"info", L" Venlark service base 64code len ={0},code ={1}", UINT64_MAX, s);
         }},
        {L"[info]msg == str, con == -9223372036854775808",
         [](const std::wstring& s, const wchar_t*) {
             Log(2, L"info", L"msg == {}, con == {}", s, INT64_MIN);
         }},
        {L"[trace]txt,ui_params=str",
         [](const std::wstring& s, const wchar_t* t) {
             Log(2, L"trace", L"{},ui_params={}", t, s);
         }},
        {L"[trace]txt,line=12,response=str",
         [](const std::wstring& s, const wchar_t* t) {
             Log(2, L"trace", L"{0},line={1},response={2}", t, 12, s);
         }},
        {L"[info]txt at line 7,view",
         [](const std::wstring&, const wchar_t* t) {
             Log(0, L"info", L"{} at line {},{}", t, 7, std::wstring_view(L"view"));
         }},
        {L"[trace]key=a,json=b,(-2)",
         [](const std::wstring&, const wchar_t*) {
             Log(2, L"trace", L"key={0},json={1},({2})", L"a", L"b", -2);
         }},
        {L"[info]file::func,line=3,DataHelper::TryParseJson faild,string=str",
         [](const std::wstring& s, const wchar_t*) {
             Log(0, L"info", L"{0}::{1},line={2},DataHelper::TryParseJson faild,string={3}",
                 L"file", L"func", 3, s);
         }},
        // Numbered fields take arguments by their number, in any order and more than once.
        {L"[info]b-a-b",
         [](const std::wstring&, const wchar_t*) { Log(2, L"info", L"{1}-{0}-{1}", L"a", L"b"); }},
    };
    for (const auto& row : rows) {
        clear();
        row.write(s, t);
        auto all = lines();
        // Exactly one line per row, checked before all[0] is read. PrintToString is used because a
        // wide string cannot be streamed into a test message.
        ASSERT_EQ(all.size(), 1u) << testing::PrintToString(row.expected);
        EXPECT_TRUE(all[0].terminated);
        EXPECT_EQ(DataHelper::Utf16ToWide(all[0].text), row.expected);
    }
}

TEST_F(LogTest, NarrowFormsTakeNarrowAndWideArguments) {
    LogA(0, "info", "{} at line {},exception={}", "Venlark_Entry::Login", 42, "bad alloc");
    EXPECT_EQ(only_line(0), L"[info]Venlark_Entry::Login at line 42,exception=bad alloc");
    clear();
    // Wide arguments of a narrow line are written as their text, not as numbers or pointers.
    LogA(0, "info", "SetLanguage exception,locale_name={0},e={1}", std::wstring(L"zh_\u4e2d"),
         "msg");
    EXPECT_EQ(only_line(0), L"[info]SetLanguage exception,locale_name=zh_\u4e2d,e=msg");
    clear();
    const wchar_t* wideText = L"\U0001F600w";
    // A wide pointer, a wide literal and a wide view must each be converted; the emoji also checks
    // a character beyond the 16-bit range.
    LogA(2, "debug", "{}|{}|{}", wideText, L"lit", std::wstring_view(L"view"));
    EXPECT_EQ(only_line(2), L"[debug]\U0001F600w|lit|view");
    clear();
    // The bytes C3 A9 must arrive as the single character U+00E9, so narrow arguments are read as
    // UTF-8.
    LogA(0, "info", "load cfgFilePath faild,path={}", std::string("/opt/caf\xC3\xA9.cfg"));
    EXPECT_EQ(only_line(0), L"[info]load cfgFilePath faild,path=/opt/caf\u00e9.cfg");
    clear();
    LogTextA(0, "background_update,TaskFromDelayList,msg={}", std::string("oops"));
    EXPECT_EQ(only_line(0), L"background_update,TaskFromDelayList,msg=oops");
    clear();
    // Called without arguments, the text is written as it stands.
    LogTextA(0, "background_update,TaskFromDelayList,msg=unknown");
    EXPECT_EQ(only_line(0), L"background_update,TaskFromDelayList,msg=unknown");
}

TEST_F(LogTest, NarrowLineEndsAtAnEmbeddedNul) {
    // The explicit length of 12 keeps the zero byte and "hidden" in the argument. The cut applies
    // to the finished line, so the " (end)" that follows in the format is lost as well.
    LogErrorA("info", "exception e = {} (end)", std::string("first\0hidden", 12));
    EXPECT_EQ(only_line(0), L"[info]exception e = first");
    clear();
    LogTextA(0, "background_update,while,msg={}", std::string("x\0y", 3));
    EXPECT_EQ(only_line(0), L"background_update,while,msg=x");
}

TEST_F(LogTest, LengthCountsUtf16Units) {
    // Wide and narrow input must give the same units, though the character is one or two wchar_t
    // by platform and four bytes in UTF-8. Counting characters would give 7 and counting bytes 10.
    Log(2, L"info", L"{}", std::wstring(L"\U0001F600"));
    LogA(2, "info", "{}", "\xF0\x9F\x98\x80");
    auto all = lines();
    ASSERT_EQ(all.size(), 2u);
    for (const auto& line : all) {
        EXPECT_EQ(line.text, u"[info]\U0001F600");
        EXPECT_EQ(line.text.size(), 8u);  // "[info]" plus a surrogate pair
        EXPECT_TRUE(line.terminated);
    }
}

// Seven calls that write one line each, spread over all three levels. The count of 7 in the switch
// test below must change along with this list.
void write_every_form() {
    Log(2, L"info", L"wide {}", 1);
    LogInfo(L"info", L"info {}", L"x");
    LogA(0, "info", "narrow {}", 2);
    LogErrorA("info", "error {}", "e");
    LogTextA(0, "text {}", 3);
    LogTextA(1, "notimplement");
    LogDirect(2, L"direct {}", 4);
}

TEST_F(LogTest, LogSwitchOffSilencesEveryForm) {
    mLogEnabled.store(false);
    write_every_form();
    // The trace switch is still on here, so TraceOn() also depends on the log switch.
    EXPECT_FALSE(TraceOn());
    EXPECT_TRUE(lines().empty());
    mLogEnabled.store(true);
    write_every_form();
    // Exactly seven lines shows both that every form works again and that nothing written while
    // the switch was off was kept for later.
    EXPECT_EQ(lines().size(), 7u);
}

TEST_F(LogTest, NoSinkWritesNothing) {
    mLogSink.store(nullptr);
    write_every_form();
    EXPECT_FALSE(TraceOn());
    // The sink goes back before the check, so lines that had been held and delivered late would
    // show up.
    mLogSink.store(&record_sink);
    EXPECT_TRUE(lines().empty());
}

// TraceOn() needs the log switch, a sink and the trace switch together. The two tests above take
// away one of the first two; this one takes away the third.
TEST_F(LogTest, TraceSwitchGatesOnlyTheTraceTest) {
    EXPECT_TRUE(TraceOn());
    mTraceEnabled.store(false);
    EXPECT_FALSE(TraceOn());
    // Callers test TraceOn() before a trace line; the other lines go on.
    if (TraceOn()) Log(2, L"trace", L"Venlark_Login({})", 0);
    Log(2, L"info", L"still here");
    LogErrorA("error", "and {}", "errors");
    auto all = lines();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].text, u"[info]still here");
    EXPECT_EQ(all[1].text, u"[error]and errors");
    mTraceEnabled.store(true);
    EXPECT_TRUE(TraceOn());
}

TEST_F(LogTest, NullTextArgumentsNeverCrashOrThrow) {
    const wchar_t* nullWide = nullptr;
    const char* nullNarrow = nullptr;
    // These two calls need only return without throwing. Neither the text nor the arrival of a
    // line is checked, only that any line that does arrive is terminated.
    EXPECT_NO_THROW(Log(0, L"info", L"a={}", nullWide));
    EXPECT_NO_THROW(LogA(0, "info", "b={}", nullNarrow));
    for (const auto& line : lines()) EXPECT_TRUE(line.terminated);
    // A null wide text in a narrow line is written as empty text.
    clear();
    EXPECT_NO_THROW(LogA(0, "info", "c={}", nullWide));
    EXPECT_EQ(only_line(0), L"[info]c=");
    clear();
    // The empty text stands in for the null argument alone; the field after it still gets its own
    // value.
    EXPECT_NO_THROW(LogTextA(0, "d={}|{}", nullWide, L"x"));
    EXPECT_EQ(only_line(0), L"d=|x");
}

TEST_F(LogTest, ConcurrentLinesArriveWhole) {
    constexpr int kThreads = 4;
    constexpr int kEach = 300;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The number is captured by value, because the loop variable changes while the threads are
        // running.
        threads.emplace_back([i] {
            for (int k = 0; k < kEach; ++k) {
                // Even threads use the wide form and odd ones the narrow form, so both paths run
                // at the same time.
                if (i % 2 == 0) {
                    Log(2, L"info", L"thread {} line {}", i, k);
                } else {
                    LogA(2, "info", "thread {} line {}", i, k);
                }
            }
        });
    }
    // Joining first makes the count final: 4 threads of 300 lines give 1200.
    for (auto& thread : threads) thread.join();
    auto all = lines();
    ASSERT_EQ(all.size(), size_t{kThreads * kEach});
    for (const auto& line : all) {
        // A search limited to position 0 is a prefix test. The order of lines from different
        // threads is not checked.
        EXPECT_EQ(line.text.rfind(u"[info]thread ", 0), 0u);
        EXPECT_TRUE(line.terminated);
    }
}

// A game may clear the sink (quit) or flip the switch while other threads log.
TEST_F(LogTest, SinkAndSwitchMayChangeWhileThreadsLog) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int i = 0; i < 3; ++i) {
        // The flag is captured by reference, so the writers must be joined before it goes out of
        // scope.
        writers.emplace_back([&stop] {
            while (!stop.load()) {
                Log(2, L"info", L"w");
                LogA(2, "info", "n");
            }
        });
    }
    for (int k = 0; k < 2000; ++k) {
        // The sink is null on every third step and the switch is off on every fifth, so the two
        // change in differing combinations. A logger that read the sink once to test it and again
        // to call it could call a null pointer here.
        mLogSink.store(k % 3 == 0 ? nullptr : &record_sink);
        mLogEnabled.store(k % 5 != 0);
    }
    stop.store(true);
    for (auto& thread : writers) thread.join();
    // How many lines get through depends on timing, so only their content is checked: each one
    // must be whole.
    for (const auto& line : lines()) {
        EXPECT_TRUE(line.text == u"[info]w" || line.text == u"[info]n");
    }
}

}  // namespace

namespace {

std::mutex g_libraryLock;  // stands in for a library lock such as the charge lock
std::atomic<int> g_reentered{0};

// A game's sink that calls back into the library: it takes the lock the line was written under.
void reentering_sink(int level, const VenlarkChar* text, int length) {
    {
        std::lock_guard<std::mutex> lock(g_libraryLock);
        ++g_reentered;
    }
    record_sink(level, text, length);
}

}  // namespace

TEST_F(LogTest, HeldLinesReachTheSinkInOrderOnceTheOutermostHoldEnds) {
    {
        LogHold outer;
        Log(kLogNormal, L"info", L"one");
        {
            LogHold inner;
            LogA(kLogError, "info", "two");
        }
        EXPECT_TRUE(lines().empty()) << "an inner hold ending flushes nothing";
        LogDirect(kLogNotice, L"three");
    }
    const auto all = lines();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].text, u"[info]one");
    EXPECT_EQ(all[1].text, u"[info]two");
    EXPECT_EQ(all[1].level, 0);
    EXPECT_EQ(all[2].text, u"three");
    EXPECT_EQ(all[2].level, 1);
    for (const Line& line : all) EXPECT_TRUE(line.terminated);
    // Another thread's lines are not held by this thread's hold.
    clear();
    {
        LogHold hold;
        std::thread([] { Log(kLogNormal, L"info", L"other thread"); }).join();
        EXPECT_EQ(lines().size(), 1u);
    }
}

TEST_F(LogTest, ASinkThatTakesTheLockOfItsLineRunsAfterTheLockIsReleased) {
    mLogSink.store(&reentering_sink);
    g_reentered = 0;
    {
        LogHold hold;
        std::lock_guard<std::mutex> lock(g_libraryLock);
        Log(kLogNormal, L"info", L"written under the lock");
    }
    EXPECT_EQ(g_reentered.load(), 1);
    ASSERT_EQ(lines().size(), 1u);
}

TEST_F(LogTest, HeldLinesAreDroppedWhenQuitClearedTheSinkAndBoundedPerThread) {
    {
        LogHold hold;
        Log(kLogNormal, L"info", L"before quit");
        mLogSink.store(nullptr);
    }
    mLogSink.store(&record_sink);
    EXPECT_TRUE(lines().empty());
    {
        LogHold hold;
        for (size_t i = 0; i < LogHold::kMaxHeldLines + 10; ++i) Log(kLogNormal, L"i", L"{}", i);
    }
    const auto all = lines();
    ASSERT_EQ(all.size(), LogHold::kMaxHeldLines + 1);
    EXPECT_EQ(all.back().text, u"[info]10 log lines written under a lock were dropped");
}
