#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "account/Venlark_Pay_Context.h"
#include "channels/Venlark_Channels_Manage.h"
#include "channels/channel_sdk_factories.h"
#include "core/DataHelper.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Json.h"
#include "core/Venlark_Log.h"
#include "tests/support/LogCapture.h"

namespace {

using M = Venlark_Channels_Manage;

// Selects how TestChannel::record() ends: normally, by a direct throw of one of three kinds, or
// through a failing parse, where the exception text is the parser's own.
enum class Fault { none, standard, emptyText, nonStandard, badJson };

// Derives from std::exception like the runtime_error used for Fault::standard, yet the exception
// test expects its log line to end in "Unknown exception", just as for a thrown int.
struct EmptyTextError : std::exception {
    const char* what() const noexcept override { return ""; }
};

// Records each operation with its arguments and answers with the configured results, or
// throws the configured fault.
class TestChannel : public channel_sdk_interface {
  public:
    // Counts for the whole process and includes CountedAdapter objects, which run this constructor
    // too, so a test has to compare a difference and not the absolute number.
    static inline std::atomic<int> constructed{0};
    TestChannel() { ++constructed; }

    Fault fault = Fault::none;
    // Differs from the -1 and -2 that forwarders answer by themselves, so a returned 7 can only
    // have come from the slot.
    int intResult = 7;
    bool boolResult = false;
    std::vector<std::string> calls;
    // Kept for identity checks only; it is never dereferenced, because the tests pass a made-up
    // address.
    Venlark_Pay_Context* lastContext = nullptr;

    // Restores the values of the member initialisers but leaves the static construction counter
    // alone. Needed because the same object serves one test after another.
    void reset() {
        fault = Fault::none;
        intResult = 7;
        boolResult = false;
        calls.clear();
        lastContext = nullptr;
    }

    // These four answer fixed values without going through record(), so they leave no trace in
    // calls and ignore the configured fault.
    const wchar_t* Channel_QueryData(const wchar_t*, const wchar_t*) override { return nullptr; }
    int Channel_OnTick(bool, int64_t) override { return 0; }
    int Channel_Init() override { return 0; }
    int Channel_Release() override { return 0; }
    // Arguments are folded into the recorded text, so one string comparison checks both the slot
    // and what it was given: flag 3 becomes "Channel_Login(3)".
    int Channel_Login(int loginFlag) override {
        return record("Channel_Login(" + std::to_string(loginFlag) + ")");
    }
    int Channel_LoginEx(const wchar_t* json) override {
        return record("Channel_LoginEx(" + text(json) + ")");
    }
    int Channel_Logout(int flag) override {
        return record("Channel_Logout(" + std::to_string(flag) + ")");
    }
    int Channel_ExitGame() override { return record("Channel_ExitGame"); }
    void Channel_GoCenter() override { record("Channel_GoCenter"); }
    void Channel_SwitchAccount() override { record("Channel_SwitchAccount"); }
    int Channel_Pay_Prepare(Venlark_Pay_Context* context, Json params) override {
        lastContext = context;
        // Dumped before the change below, so the recorded text shows the parameters as they
        // arrived, without "changed".
        std::string seen = VenlarkJson::dump(params);
        params["changed"] = true;  // the slot's own copy
        return record("Channel_Pay_Prepare(" + seen + ")");
    }
    int Channel_Pay(Venlark_Pay_Context* context) override {
        lastContext = context;
        return record("Channel_Pay");
    }
    void Channel_Reserved12() override {}
    void Channel_Reserved13() override {}
    void Channel_Reserved14() override {}
    void Channel_Reserved15() override {}
    std::wstring Channel_GetExtendInfo() override { return L"{}"; }
    bool Channel_SetSpecialAttributes(Json order) override {
        std::string seen = VenlarkJson::dump(order);
        order.clear();
        // The int result is dropped because this slot answers with boolResult, but a configured
        // fault still leaves through this call.
        record("Channel_SetSpecialAttributes(" + seen + ")");
        return boolResult;
    }
    int Venlark_Channel_Spreads(const wchar_t* key, const wchar_t* json) override {
        return record("Venlark_Channel_Spreads(" + text(key) + "," + text(json) + ")");
    }
    void EnterServiceQuestion() override { record("EnterServiceQuestion"); }

  private:
    // Maps a null pointer to the word null before any conversion, so a forwarder that passes null
    // on can be checked by text, as in "Venlark_Channel_Spreads(k,null)".
    static std::string text(const wchar_t* value) {
        return value == nullptr ? "null" : DataHelper::WideToUtf8(value);
    }
    // Common end of the recording slots. The call is stored before the fault is raised, so calls
    // also lists a slot that threw; without a fault the configured intResult comes back.
    int record(std::string call) {
        calls.push_back(std::move(call));
        switch (fault) {
            case Fault::standard:
                throw std::runtime_error("boom 失败");
            case Fault::emptyText:
                throw EmptyTextError();
            case Fault::nonStandard:
                // An int is no std::exception, so only a catch-all handler can stop it.
                throw 42;
            case Fault::badJson:
                // The string value is never closed, so the parse is expected to throw from here;
                // the break is reached only if it returns.
                VenlarkJson::parse(LR"({"userPwd":"SECRET-PWD)");
                break;
            case Fault::none:
                break;
        }
        return intResult;
    }
};

constexpr wchar_t kTestChannel[] = L"test_channel";

// Requires a preceding Load that stored a TestChannel. For a null pointer or another type the cast
// gives null, and the result is dereferenced without a check.
TestChannel& loaded() {
    return *dynamic_cast<TestChannel*>(p_channel_sdk_interface.load());
}

// Compared for equality with the captured line, so spelling and spacing have to match the logged
// text exactly.
const char kNoChannelLine[] =
    "[VenlarkSDK] Venlark_Channels_Manage::Venlark_Channels_Manage::checkAndLog faild, "
    "p_channel_sdk_interface != nullptr";

class ChannelsManage : public ::testing::Test {
  protected:
    void SetUp() override {
        venlark_testing::register_channel_factory(kTestChannel,
                                                  &channel_sdk_singleton<TestChannel>);
        // Each test begins without a channel, whatever the one before it left behind.
        p_channel_sdk_interface.store(nullptr);
    }
    void TearDown() override {
        // Has to come before the pointer is cleared, because loaded() finds the object through it.
        if (p_channel_sdk_interface.load() != nullptr) loaded().reset();
        p_channel_sdk_interface.store(nullptr);
        venlark_testing::register_channel_factory(kTestChannel, nullptr);
    }
    // As a member it exists before SetUp runs and until after TearDown, so it spans the whole test
    // body.
    LogCapture log;
};

// Each forwarder, called with fixed arguments; its result as text ("void" for none).
struct Forwarder {
    const char* name;
    std::function<std::string()> call;
    // Answer while the pointer is null: "-1" for the int forwarders, but "true" for the bool one.
    const char* noChannel;
    // Answer when the slot throws. Venlark_Channel_Spreads gives "-1" here as well as without a
    // channel, so for it only the log line tells the two apart.
    const char* onException;
    const char* slotCall;  // what the channel sees
    // Start of the logged line; the exception's text follows directly. Two entries begin with
    // "[exception]", the others with "[VenlarkSDK]".
    const char* exceptionLine;
};

// A real context: without a channel the pay preparation answers slot 3 with its propId.
Venlark_Pay_Context g_context;
Venlark_Pay_Context* const kContext = &g_context;

std::vector<Forwarder> forwarders() {
    // The closures that use this copy it through [=]. A reference would dangle, since the table is
    // used after this function has returned.
    auto number = [](int value) { return std::to_string(value); };
    return {
        {"Venlark_Login", [=] { return number(M::Venlark_Login(3)); }, "-1", "-2",
         "Channel_Login(3)", "[VenlarkSDK] Venlark_Login exception="},
        {"Venlark_Logout", [=] { return number(M::Venlark_Logout(4)); }, "-1", "-2",
         "Channel_Logout(4)", "[VenlarkSDK] Venlark_Logout exception="},
        {"Venlark_LoginEx", [=] { return number(M::Venlark_LoginEx(LR"({"loginName":"a"})")); },
         "-1", "-2", R"(Channel_LoginEx({"loginName":"a"}))",
         "[VenlarkSDK] Venlark_LoginEx exception="},
        {"Venlark_GoCenter",
         [] {
             M::Venlark_GoCenter();
             return std::string("void");
         },
         "void", "void", "Channel_GoCenter", "[VenlarkSDK] Venlark_GoCenter exception="},
        {"Venlark_SwitchAccount",
         [] {
             M::Venlark_SwitchAccount();
             return std::string("void");
         },
         "void", "void", "Channel_SwitchAccount", "[VenlarkSDK] Venlark_SwitchAccount exception="},
        {"Channel_Pay_Prepare",
         [=] {
             return number(M::Channel_Pay_Prepare(kContext, Json{{"roleID", "r1"}}));
         },
         "-1", "-2", R"(Channel_Pay_Prepare({"roleID":"r1"}))",
         "[VenlarkSDK] Channel_Pay_Prepare exception="},
        {"Venlark_Pay", [=] { return number(M::Venlark_Pay(kContext)); }, "-1", "-2", "Channel_Pay",
         "[VenlarkSDK] Venlark_Pay exception="},
        {"Venlark_SetSpecialAttributes",
         [] {
             return std::string(M::Venlark_SetSpecialAttributes(Json{{"orderId", "o1"}}) ? "true"
                                                                                         : "false");
         },
         "true", "false", R"(Channel_SetSpecialAttributes({"orderId":"o1"}))",
         "[exception][VenlarkSDK] Venlark_SetSpecialAttributes exception="},
        {"EnterServiceQuestion",
         [] {
             M::EnterServiceQuestion();
             return std::string("void");
         },
         "void", "void", "EnterServiceQuestion", "[VenlarkSDK] EnterServiceQuestion exception="},
        {"Venlark_Channel_Spreads",
         [=] { return number(M::Venlark_Channel_Spreads(L"k", nullptr)); }, "-1", "-1",
         "Venlark_Channel_Spreads(k,null)",
         "[exception][VenlarkSDK] Venlark_Channel_Spreads exception="},
    };
}

// Pointers to virtual members hold 1 + the byte offset of their vtable entry (Itanium ABI).
template <typename Member>
size_t slot_of(Member member) {
    // The copy below needs a member pointer of exactly two words: the entry word and the
    // adjustment of this.
    static_assert(sizeof(Member) == 2 * sizeof(uintptr_t));
    uintptr_t raw[2];
    std::memcpy(raw, &member, sizeof raw);
    // An EXPECT and not an ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(raw[0] & 1u, 1u) << "not a virtual member";
    // With 8-byte pointers the sixth entry lies at offset 40, so the word holds 41 and (41 - 1) /
    // 8 gives slot 5.
    return (raw[0] - 1) / sizeof(void*);
}

// Inserting, removing or reordering a virtual member moves the index of those after it and fails
// here. A member added at the very end would not change these numbers.
TEST(ChannelInterface, TheTwentyOperationsKeepTheirSlots) {
    using C = channel_sdk_interface;
    EXPECT_EQ(slot_of(&C::Channel_QueryData), 0u);
    EXPECT_EQ(slot_of(&C::Channel_OnTick), 1u);
    EXPECT_EQ(slot_of(&C::Channel_Init), 2u);
    EXPECT_EQ(slot_of(&C::Channel_Release), 3u);
    EXPECT_EQ(slot_of(&C::Channel_Login), 4u);
    EXPECT_EQ(slot_of(&C::Channel_LoginEx), 5u);
    EXPECT_EQ(slot_of(&C::Channel_Logout), 6u);
    EXPECT_EQ(slot_of(&C::Channel_ExitGame), 7u);
    EXPECT_EQ(slot_of(&C::Channel_GoCenter), 8u);
    EXPECT_EQ(slot_of(&C::Channel_SwitchAccount), 9u);
    EXPECT_EQ(slot_of(&C::Channel_Pay_Prepare), 10u);
    EXPECT_EQ(slot_of(&C::Channel_Pay), 11u);
    EXPECT_EQ(slot_of(&C::Channel_Reserved12), 12u);
    EXPECT_EQ(slot_of(&C::Channel_Reserved13), 13u);
    EXPECT_EQ(slot_of(&C::Channel_Reserved14), 14u);
    EXPECT_EQ(slot_of(&C::Channel_Reserved15), 15u);
    EXPECT_EQ(slot_of(&C::Channel_GetExtendInfo), 16u);
    EXPECT_EQ(slot_of(&C::Channel_SetSpecialAttributes), 17u);
    EXPECT_EQ(slot_of(&C::Venlark_Channel_Spreads), 18u);
    EXPECT_EQ(slot_of(&C::EnterServiceQuestion), 19u);
    // Nothing else in the table: no destructor entries, so the slots cannot shift.
    EXPECT_FALSE(std::has_virtual_destructor_v<C>);
}

TEST_F(ChannelsManage, WithoutAChannelEachForwarderAnswersItsValueAndLogsOnce) {
    for (const auto& f : forwarders()) {
        SCOPED_TRACE(f.name);
        log.clear();
        EXPECT_EQ(f.call(), f.noChannel);
        auto lines = log.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].utf8, kNoChannelLine);
        EXPECT_EQ(lines[0].level, 0);
        EXPECT_EQ(log.matching(kNoChannelLine).size(), 1u);
        // Login and Pay also answer the game (slots 8 and 3), with the fix in the log.
        const std::string name = f.name;
        const bool answers = name == "Venlark_Login" || name == "Channel_Pay_Prepare";
        EXPECT_EQ(log.matching("fails: no channel is loaded: sdk.cfg channel_sdk_name").size(),
                  answers ? 1u : 0u);
        if (!answers) {
            EXPECT_EQ(lines.size(), 1u);
        }
    }
    log.clear();
    EXPECT_FALSE(M::checkAndLog());
    EXPECT_EQ(M::checkedChannel(), nullptr);
    EXPECT_EQ(log.matching(kNoChannelLine).size(), 2u);
}

TEST_F(ChannelsManage, TheCheckLineNeedsTheLogSwitchAndTheSink) {
    mLogEnabled.store(false);
    EXPECT_FALSE(M::checkAndLog());
    // The switch is global. It goes back on before the assertion so that later tests can still
    // capture lines.
    mLogEnabled.store(true);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ChannelsManage, EachForwarderCallsItsSlotAndReturnsItsResult) {
    M::Load(kTestChannel);
    ASSERT_NE(p_channel_sdk_interface.load(), nullptr);
    for (const auto& f : forwarders()) {
        SCOPED_TRACE(f.name);
        loaded().reset();
        // Neither the default 7 nor one of the forwarders' own answers, so a "5" proves the slot's
        // value was passed through.
        loaded().intResult = 5;
        loaded().boolResult = false;
        std::string result = f.call();
        // Comparing the whole vector also rules out a second call or a call to another recording
        // slot.
        ASSERT_EQ(loaded().calls, std::vector<std::string>{f.slotCall});
        if (std::string(f.noChannel) == "void") {
            EXPECT_EQ(result, "void");
        } else if (std::string(f.name) == "Venlark_SetSpecialAttributes") {
            EXPECT_EQ(result, "false");  // the slot's false, not the no-channel true
        } else {
            EXPECT_EQ(result, "5");
        }
    }
    EXPECT_TRUE(log.matching("faild").empty());
    EXPECT_TRUE(M::checkAndLog());
}

TEST_F(ChannelsManage, PayForwardersHandTheContextOnAndTheSlotsGetTheirOwnJsonCopy) {
    M::Load(kTestChannel);
    const Json params = {{"roleID", "r1"}};
    EXPECT_EQ(M::Channel_Pay_Prepare(kContext, params), 7);
    EXPECT_EQ(loaded().lastContext, kContext);
    // The slot added "changed" to its parameter; the caller's object has to print as before.
    EXPECT_EQ(VenlarkJson::dump(params), R"({"roleID":"r1"})");
    // Cleared so that the check after Venlark_Pay cannot succeed on the pointer left by the call
    // before.
    loaded().lastContext = nullptr;
    EXPECT_EQ(M::Venlark_Pay(kContext), 7);
    EXPECT_EQ(loaded().lastContext, kContext);
    const Json order = {{"orderId", "o1"}};
    loaded().boolResult = true;
    EXPECT_TRUE(M::Venlark_SetSpecialAttributes(order));
    EXPECT_EQ(VenlarkJson::dump(order), R"({"orderId":"o1"})");
}

TEST_F(ChannelsManage, AnExceptionOutOfASlotGivesTheExceptionValueAndItsLine) {
    M::Load(kTestChannel);
    struct Case {
        Fault fault;
        const char* text;
    };
    // Three faults times ten forwarders gives thirty runs, each with its own trace text.
    for (Case c : {Case{Fault::standard, "boom 失败"}, Case{Fault::emptyText, "Unknown exception"},
                   Case{Fault::nonStandard, "Unknown exception"}}) {
        for (const auto& f : forwarders()) {
            SCOPED_TRACE(std::string(f.name) + " / " + c.text);
            // Comes before the fault is set, since reset() puts it back to none.
            loaded().reset();
            loaded().fault = c.fault;
            log.clear();
            EXPECT_EQ(f.call(), f.onException);
            auto lines = log.lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].utf8, std::string(f.exceptionLine) + c.text);
            EXPECT_EQ(lines[0].level, 0);
        }
    }
}

TEST_F(ChannelsManage, AChannelsFailedParseIsLoggedWithoutTheBytesItStoppedAt) {
    M::Load(kTestChannel);
    for (const auto& f : forwarders()) {
        SCOPED_TRACE(f.name);
        loaded().reset();
        loaded().fault = Fault::badJson;
        log.clear();
        EXPECT_EQ(f.call(), f.onException);
        auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        // rfind with position 0 can only match at the start, which makes this a prefix test; the
        // parser's message after it is not fixed here.
        EXPECT_EQ(lines[0].utf8.rfind(f.exceptionLine, 0), 0u) << lines[0].utf8;
        EXPECT_NE(lines[0].utf8.find("syntax error"), std::string::npos) << lines[0].utf8;
        // A parser message may quote the input it stopped at, and this input holds "SECRET-PWD";
        // the log must not repeat it.
        EXPECT_EQ(lines[0].utf8.find("SECRET"), std::string::npos) << lines[0].utf8;
    }
}

TEST_F(ChannelsManage, LoadTakesOnlyAnExactNameAndMakesOneObject) {
    // An earlier test may already have made the singleton, so the difference below is 0 then and 1
    // if this is its first use. Hence "at most one".
    const int before = TestChannel::constructed.load();
    M::Load(kTestChannel);
    channel_sdk_interface* first = p_channel_sdk_interface.load();
    ASSERT_NE(first, nullptr);
    M::Load(kTestChannel);
    EXPECT_EQ(p_channel_sdk_interface.load(), first);
    EXPECT_LE(TestChannel::constructed.load() - before, 1);
    EXPECT_TRUE(log.matching("配置错误").empty());

    // Another letter case or a trailing space is enough to make a name unknown; Load does not
    // normalise it.
    for (const std::wstring name : {L"Test_Channel", L"no_such_channel", L"", L"test_channel "}) {
        SCOPED_TRACE(DataHelper::WideToUtf8(name));
        log.clear();
        M::Load(name);
        EXPECT_EQ(p_channel_sdk_interface.load(), first);  // left as it was
        auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].utf8,
                  "[info]Venlark_Channels_Manage::Load,sdk.cfg的channel_sdk_name配置错误,"
                  "当前配置值为" +
                      DataHelper::WideToUtf8(name));
        EXPECT_EQ(lines[0].level, 0);
    }
}

TEST_F(ChannelsManage, AnUnknownNameLeavesTheLibraryWithoutAChannel) {
    M::Load(L"channel_quick_login_x");
    EXPECT_EQ(p_channel_sdk_interface.load(), nullptr);
    EXPECT_EQ(M::Venlark_LoginEx(L"{}"), -1);
    EXPECT_EQ(M::Venlark_Channel_Spreads(L"get_account_bind_list", L"{}"), -1);
    EXPECT_TRUE(M::Venlark_SetSpecialAttributes(Json::object()));
    // One line for each of the three forwarder calls; the line about the unknown name has a
    // different text and does not count.
    EXPECT_EQ(log.matching(kNoChannelLine).size(), 3u);
}

// A type of its own gives channel_sdk_singleton a separate instance that no other test here
// requests, so the counter can be compared with exactly 1.
struct CountedAdapter : TestChannel {
    static inline std::atomic<int> made{0};
    CountedAdapter() { ++made; }
};

TEST(ChannelFactory, TheSingletonIsMadeOnceUnderConcurrentCalls) {
    std::vector<std::thread> threads;
    // Sized before the threads start and never resized; each thread writes only its own element,
    // so no lock is needed.
    std::vector<channel_sdk_interface*> seen(8, nullptr);
    for (size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop variable moves on while the thread runs.
        threads.emplace_back([&, i] { seen[i] = channel_sdk_singleton<CountedAdapter>(); });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(CountedAdapter::made.load(), 1);
    for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST_F(ChannelsManage, ForwardersReadThePointerWhileALaterStartUpStoresIt) {
    std::atomic<bool> stop{false};
    mLogEnabled.store(false);  // the no-channel lines are not what this looks at
    // Depending on timing, a call finds the object or null. record() appends to calls without a
    // lock, so this must stay the only forwarding thread, and the main thread must not touch calls
    // before the join.
    std::thread reader([&] {
        while (!stop.load()) M::Venlark_GoCenter();
    });
    for (int i = 0; i < 200; ++i) {
        M::Load(kTestChannel);
        p_channel_sdk_interface.store(nullptr);
    }
    stop.store(true);
    // Joined before logging is switched back on; otherwise a last call without a channel could
    // still write its line.
    reader.join();
    mLogEnabled.store(true);
}

}  // namespace
