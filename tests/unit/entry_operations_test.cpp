#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "account/Venlark_Charge_GetChargeInfo.h"
#include "core/Venlark_Log.h"
#include "core/Venlark_Settings.h"
#include "entry/Venlark_Entry.h"
#include "net/RequestParamMaps.h"
#include "net/ServiceUtilities.h"
#include "net/Venlark_Account_State.h"
#include "tests/support/LogCapture.h"
#include "tests/unit/entry_test_support.h"

using namespace entry_test;
using namespace std::chrono_literals;

namespace {

// Null gets a text of its own, so a failed check tells a null answer from an empty one. Other
// buffers are read up to their terminator.
std::string text_of(const VenlarkChar* buffer) {
    if (buffer == nullptr) return "<null>";
    return DataHelper::WideToUtf8(DataHelper::Utf16ToWide(buffer));
}

// A buffer handed to the game is registered under its own address as a number, and FreeBuffer
// takes that number. Only the number is used, so it stays usable as a key after the buffer is
// gone.
int64_t key_of(const void* buffer) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(buffer));
}

// The registry is shared with the library's threads, so it is read under the SDK lock.
bool registered(const void* buffer) {
    std::lock_guard<std::recursive_mutex> lock(*mSdkMutex);
    return mBufferRegistry.count(key_of(buffer)) == 1;
}

class QueryData : public EntryFixture {
  protected:
    void SetUp() override {
        EntryFixture::SetUp();
        saved_.emplace();
        venlark::settings::serviceId.set(L"S100");
        venlark::settings::channelId.set(L"C200");
        venlark::settings::channelName.set(L"渠道");
        venlark::settings::deviceGroupId.set(L"G300");
        venlark::settings::vpid.set(L"V400");
        venlark::settings::localeId.set(L"L500");
    }
    void TearDown() override {
        saved_.reset();
        EntryFixture::TearDown();
    }
    std::optional<venlark::settings::Saved> saved_;
    LogCapture log;
};

// A key made of digits is read as a number, so "03" answers like "3". Numbers without an answer,
// the empty key and a number too big for 64 bits all give an empty text in a registered buffer,
// not null, so the caller frees every answer the same way.
TEST_F(QueryData, NumericKeysAnswerInNewRegisteredBuffers) {
    // The expected text for key 9 comes from the library itself. The test shows that the key hands
    // it out, not how it is built.
    const std::string serviceCode = DataHelper::WideToUtf8(build_service_code());
    const struct {
        const wchar_t* key;
        std::string answer;
    } cases[] = {
        {L"3", "S100"},      {L"4", "C200"},
        {L"5", "渠道"},      {L"6", "G300"},
        {L"7", "V400"},      {L"8", "L500"},
        {L"9", serviceCode}, {L"03", "S100"},
        {L"10", ""},         {L"", ""},
        {L"0", ""},          {L"2", ""},
        {L"2147483647", ""}, {L"99999999999999999999", ""},
    };
    for (const auto& c : cases) {
        VenlarkChar* buffer = Venlark_Entry::Venlark_Query_Data(c.key, L"p");
        ASSERT_NE(buffer, nullptr) << DataHelper::WideToUtf8(c.key);
        EXPECT_EQ(text_of(buffer), c.answer) << DataHelper::WideToUtf8(c.key);
        EXPECT_TRUE(registered(buffer));
        Venlark_Entry::FreeBuffer(key_of(buffer));
        EXPECT_FALSE(registered(buffer));
    }
    EXPECT_TRUE(Recorder::get().calls().empty()) << "numeric keys never reach the channel";
}

// The same key twice must give two live buffers, and freeing one must leave the text of the other
// readable.
TEST_F(QueryData, EachCallHasItsOwnBufferAndASecondFreeIsIgnored) {
    VenlarkChar* first = Venlark_Entry::Venlark_Query_Data(L"3", L"");
    VenlarkChar* second = Venlark_Entry::Venlark_Query_Data(L"3", L"");
    ASSERT_NE(first, second);
    Venlark_Entry::FreeBuffer(key_of(first));
    EXPECT_EQ(text_of(second), "S100");
    // No query runs between the two frees of this address. A new buffer could be given the same
    // address, and the second free would then release that one.
    Venlark_Entry::FreeBuffer(key_of(first));  // already gone: nothing happens
    Venlark_Entry::FreeBuffer(key_of(second));
    EXPECT_FALSE(registered(second));
}

TEST_F(QueryData, ARegisteredBufferIsNeverReadBackAsText) {
    // A buffer without a terminator, registered under a small number.
    auto* raw = static_cast<char*>(std::malloc(4));
    std::memset(raw, 'x', 4);
    // The record's key is 12 while its memory lies elsewhere. If a query took "12" for a buffer
    // key, it would read past these four bytes looking for a terminator. The right answer is the
    // empty text of an unknown number.
    Venlark_Entry::RegisterBuffer(BufferRecord{0, raw, 12});
    VenlarkChar* answer = Venlark_Entry::Venlark_Query_Data(L"12", L"");
    EXPECT_EQ(text_of(answer), "");
    Venlark_Entry::FreeBuffer(key_of(answer));
    // Frees by the registered key, not by address, so this drops the record made above.
    Venlark_Entry::FreeBuffer(12);
    EXPECT_FALSE(registered(reinterpret_cast<void*>(12)));
}

TEST_F(QueryData, FreeLeavesOtherKindsAndUnknownKeysAlone) {
    int local = 0;
    // A record of kind 1 points at a variable on the stack here. FreeBuffer must keep the record
    // and must not release the memory.
    Venlark_Entry::RegisterBuffer(BufferRecord{1, &local, key_of(&local)});
    Venlark_Entry::FreeBuffer(key_of(&local));
    EXPECT_TRUE(registered(&local));
    Venlark_Entry::FreeBuffer(123456789);  // never registered
    std::lock_guard<std::recursive_mutex> lock(*mSdkMutex);
    // FreeBuffer leaves this kind in place, so the test takes it out by hand. Otherwise the
    // registry would keep the address of a variable that no longer exists.
    mBufferRegistry.erase(key_of(&local));
}

TEST_F(QueryData, KeysWithANonDigitGoToTheChannel) {
    RecordingChannel& channel = load_recording_channel();
    // One character outside 0 to 9 is enough to send the key to the channel unchanged. That covers
    // a leading space, a minus sign, and the Arabic and full-width forms of 3, which a general
    // digit test might accept.
    for (const wchar_t* key : {L"a", L"1a", L" 3", L"-3", L"٣", L"３"}) {
        Recorder::get().clear();
        // The channel's null answer is passed on as null, unlike the empty buffer for an unknown
        // number. INIT has not succeeded here, so a query does not wait for it.
        EXPECT_EQ(Venlark_Entry::Venlark_Query_Data(key, L"param"), nullptr);
        auto calls = Recorder::get().calls();
        ASSERT_EQ(calls.size(), 1u) << DataHelper::WideToUtf8(key);
        EXPECT_EQ(calls[0].slot, "Channel_QueryData");
        EXPECT_EQ(calls[0].text1, DataHelper::WideToUtf8(key));
        EXPECT_EQ(calls[0].text2, "param");
    }
    // A text from the channel reaches the game as UTF-16 in a buffer it gives back.
    channel.queryAnswer.store(L"答案");
    VenlarkChar* answer = Venlark_Entry::Venlark_Query_Data(L"k", L"");
    // TearDown only takes the channel out of use and leaves its settings alone, so the answer and
    // the throw switch are put back by hand.
    channel.queryAnswer.store(nullptr);
    EXPECT_EQ(text_of(answer), "答案");
    EXPECT_TRUE(registered(answer));
    Venlark_Entry::FreeBuffer(key_of(answer));
    // A channel that throws answers null; nothing escapes.
    channel.throwOnQuery.store(true);
    EXPECT_EQ(Venlark_Entry::Venlark_Query_Data(L"k", L""), nullptr);
    channel.throwOnQuery.store(false);
    EXPECT_TRUE(log.wait_for("Venlark_Entry::Venlark_Query_Data exception e = query broke"));
}

TEST_F(QueryData, ChannelKeyWithoutAChannelIsNullWithTheManagersLine) {
    p_channel_sdk_interface.store(nullptr);
    EXPECT_EQ(Venlark_Entry::Venlark_Query_Data(L"abc", L""), nullptr);
    EXPECT_FALSE(log.matching("faild, p_channel_sdk_interface != nullptr").empty());
}

class EntryTasks : public EntryFixture {
  protected:
    LogCapture log;
};

TEST_F(EntryTasks, SendGameInfoLogCopiesItsArgumentsAndRecordsOnThePool) {
    const auto caller = std::this_thread::get_id();
    {
        // The arguments live on the heap and are destroyed at the end of the block. A task that
        // kept references instead of copies would read freed memory.
        auto code = std::make_unique<std::wstring>(L"6");
        auto type = std::make_unique<std::wstring>(L"role-register");
        auto map = std::make_unique<std::map<std::wstring, std::wstring>>(
            std::map<std::wstring, std::wstring>{{L"roleLevel", L"3"}});
        Venlark_Entry::Venlark_SendGameInfoLog(*code, *type, *map);
    }  // the caller's texts are gone
    // INIT is still marked as not succeeded, so the event arriving shows that this call is not
    // held back for it.
    ASSERT_TRUE(Recorder::get().waitEvents(1));
    const Event e = Recorder::get().events()[0];
    EXPECT_EQ(e.code, "6");
    EXPECT_EQ(e.type, "role-register");
    EXPECT_EQ(e.params, (std::map<std::string, std::string>{{"roleLevel", "3"}}));
    EXPECT_NE(e.thread, caller);
}

TEST_F(EntryTasks, QueuedWorkWaitsForInitThenRunsInCallOrderOnBackgroundUpdate) {
    load_recording_channel();
    const auto caller = std::this_thread::get_id();
    EXPECT_EQ(Venlark_Entry::Venlark_Login(7), 0);
    EXPECT_EQ(Venlark_Entry::Venlark_Logout(8), 0);
    EXPECT_EQ(Venlark_Entry::Venlark_Login(9), 0);
    // This marker is posted as a delayed task, which does not wait for INIT. Once it has run,
    // background_update has been at work with the three calls in its hands, so the empty recorder
    // below means they were held back.
    const std::thread::id background = background_thread_id();
    EXPECT_TRUE(Recorder::get().calls().empty()) << "nothing runs before INIT succeeded";

    // Setting the flag is all it takes to release the held calls. The numbers 7, 8 and 9 then show
    // that a logout between two logins keeps its place.
    mSdkInitialized.store(true);
    ASSERT_TRUE(Recorder::get().waitCalls(3));
    auto calls = Recorder::get().calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].slot, "Channel_Login");
    EXPECT_EQ(calls[0].code, 7);
    EXPECT_EQ(calls[1].slot, "Channel_Logout");
    EXPECT_EQ(calls[1].code, 8);
    EXPECT_EQ(calls[2].slot, "Channel_Login");
    EXPECT_EQ(calls[2].code, 9);
    for (const Call& c : calls) {
        EXPECT_EQ(c.thread, background);
        EXPECT_NE(c.thread, caller);
    }
    EXPECT_EQ(mLoginType.load(), 1);

    // Each login start has its own UUID and its own "BaseSdkLoginStart" event.
    ASSERT_TRUE(Recorder::get().waitEvents(2));
    auto events = Recorder::get().events();
    // Exactly two events for three calls, because the logout records none.
    ASSERT_EQ(events.size(), 2u);
    std::string uuids[2];
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(events[i].code, "118");
        EXPECT_EQ(events[i].type, "sdk-act");
        EXPECT_EQ(events[i].params.at("eventKey"), "BaseSdkLoginStart");
        Json params;
        // The parameters travel as JSON text inside one string value, so they are parsed before
        // their members can be checked.
        ASSERT_TRUE(VenlarkJson::try_parse(events[i].params.at("eventParams"), params));
        EXPECT_EQ(params.size(), 2u);
        EXPECT_EQ(params["message"], "调用登录接口开始");
        uuids[i] = params["loginUUID"].get<std::string>();
        // A UUID in its usual text form has 32 hex digits and 4 hyphens.
        EXPECT_EQ(uuids[i].size(), 36u);
    }
    EXPECT_NE(uuids[0], uuids[1]);
    // The events are recorded on the pool in either order; the later login's UUID stays.
    const std::string current = DataHelper::WideToUtf8(current_login_uuid());
    EXPECT_TRUE(current == uuids[0] || current == uuids[1]) << current;
}

TEST_F(EntryTasks, LoginWithoutAChannelStillRecordsTheStart) {
    mLoginType.store(10);
    p_channel_sdk_interface.store(nullptr);
    mSdkInitialized.store(true);
    EXPECT_EQ(Venlark_Entry::Venlark_Login(1), 0);
    // The start, and the failure that answers the game: recorded on the pool in either order.
    ASSERT_TRUE(Recorder::get().waitEvents(2));
    std::vector<std::string> keys;
    for (const auto& event : Recorder::get().events()) keys.push_back(event.params.at("eventKey"));
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"BaseSdkLoginFail", "BaseSdkLoginStart"}));
    EXPECT_TRUE(log.wait_for("faild, p_channel_sdk_interface != nullptr"));
    EXPECT_TRUE(log.wait_for("Venlark_Login fails: no channel is loaded"));
    EXPECT_EQ(mLoginType.load(), 0);
}

TEST_F(EntryTasks, LoginIsRefusedWhileSdkActEventsAreOff) {
    load_recording_channel();
    // With these events off, a login answers -1 at once instead of being queued. mTraceEnabled
    // decides only whether the reason is logged, so both settings are tried.
    mSdkActLogEnabled.store(false);
    mTraceEnabled.store(false);
    EXPECT_EQ(Venlark_Entry::Venlark_Login(1), -1);
    EXPECT_TRUE(log.matching("disable_sdk_act_log").empty());
    // The fixture does not reset mTraceEnabled, so the value set here is the one later tests start
    // with.
    mTraceEnabled.store(true);
    EXPECT_EQ(Venlark_Entry::Venlark_Login(2), -1);
    EXPECT_FALSE(log.matching("Venlark_Entry::Venlark_Login(2),sdk初始化时添加了参数"
                              "disable_sdk_act_log=1,则不应该调用登陆和支付等功能")
                     .empty());
    // Nothing was queued: a later INIT success runs only a marker.
    mSdkInitialized.store(true);
    // A refused login that had been queued all the same would run before this marker and leave a
    // call in the recorder.
    drain_held_back();
    EXPECT_TRUE(Recorder::get().calls().empty());
}

TEST_F(EntryTasks, ExitGameAnswersAtOnceOnTheCallersThread) {
    const auto caller = std::this_thread::get_id();
    Venlark_Entry::Venlark_ExitGame(false);
    Venlark_Entry::Venlark_ExitGame(true);
    // Nothing is waited for: both notices must be there when the calls return, even though INIT
    // has not succeeded. The code is 0 both times, and only true adds the message and the reason.
    auto calls = Recorder::get().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].slot, "exitNotice");
    EXPECT_EQ(calls[0].code, 0);
    EXPECT_EQ(calls[0].text1, R"({"code":0})");
    EXPECT_EQ(calls[1].text1, R"({"code":0,"message":"确定退出游戏吗?","reason":"手动确定退出"})");
    EXPECT_EQ(calls[0].thread, caller);
    EXPECT_EQ(calls[1].thread, caller);

    // A table without this callback and no table at all are both legal states. The call must
    // return quietly in each, so the count stays at two.
    VenlarkSDKInitStruct without = recording_table();
    without.onExitNotice = nullptr;
    install_table(without);
    Venlark_Entry::Venlark_ExitGame(true);
    mGameCallbacks.store(nullptr);
    Venlark_Entry::Venlark_ExitGame(true);
    EXPECT_EQ(Recorder::get().calls().size(), 2u);
}

// What one started exchange was given, copied so that it can be checked after the task has ended.
// Holding the listener keeps it alive for the test to call.
struct GiftStart {
    std::shared_ptr<GetChargeInfo_Listener> listener;
    std::string code, url, extend;
    std::thread::id thread;
};

class GiftExchange : public EntryFixture {
  protected:
    void SetUp() override {
        EntryFixture::SetUp();
        // Takes the place of the real request, so nothing goes out to the network. It runs on a
        // library thread and captures this fixture, hence the lock around starts_.
        venlark_testing::set_gift_exchange_starter(
            [this](std::shared_ptr<GetChargeInfo_Listener> listener, std::wstring code,
                   std::wstring url, std::wstring extend) {
                std::lock_guard<std::mutex> lock(mutex_);
                starts_.push_back({std::move(listener), DataHelper::WideToUtf8(code),
                                   DataHelper::WideToUtf8(url), DataHelper::WideToUtf8(extend),
                                   std::this_thread::get_id()});
                cv_.notify_all();
            });
    }
    void TearDown() override {
        // The tasks are stopped before the starter is removed, so a late exchange can neither
        // reach the real request nor touch a fixture that is being destroyed.
        EntryFixture::TearDown();
        venlark_testing::set_gift_exchange_starter(nullptr);
    }
    bool waitStarts(size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, 5s, [&] { return starts_.size() >= n; });
    }
    std::vector<GiftStart> starts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return starts_;
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<GiftStart> starts_;
    LogCapture log;
};

TEST_F(GiftExchange, RefusalsComeAtOnceOnTheCallersThreadAndAreNeverQueued) {
    const auto caller = std::this_thread::get_id();
    // An empty code is checked before an empty address, so with both empty the answer is 111. 112
    // appears only when the code is there.
    Venlark_Entry::Venlark_GiftExchange(L"", L"", L"x");  // 111 first
    Venlark_Entry::Venlark_GiftExchange(L"", L"https://u", L"x");
    Venlark_Entry::Venlark_GiftExchange(L"G1", L"", L"x");  // then 112
    auto calls = Recorder::get().calls();
    ASSERT_EQ(calls.size(), 3u);
    const int expected[] = {111, 111, 112};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].slot, "gift");
        EXPECT_EQ(calls[i].code, expected[i]);
        EXPECT_EQ(calls[i].text1, "");
        EXPECT_EQ(calls[i].text2, "");
        EXPECT_EQ(calls[i].thread, caller);
    }
    // Refused calls must not be kept for later. Once INIT is marked as succeeded and the list is
    // drained, a queued one would have reached the starter.
    mSdkInitialized.store(true);
    drain_held_back();
    EXPECT_TRUE(starts().empty());
}

TEST_F(GiftExchange, TheRequestStartsOnBackgroundUpdateAfterInit) {
    Venlark_Entry::Venlark_GiftExchange(L"G1", L"https://gift", L"");
    // Running a marker first gives background_update its chance to start the exchange too early,
    // and its id is compared with the starting thread below.
    const std::thread::id background = background_thread_id();
    EXPECT_TRUE(starts().empty());
    mSdkInitialized.store(true);
    ASSERT_TRUE(waitStarts(1));
    GiftStart start = starts()[0];
    EXPECT_EQ(start.code, "G1");
    EXPECT_EQ(start.url, "https://gift");
    EXPECT_EQ(start.extend, "");
    EXPECT_EQ(start.thread, background);
    ASSERT_NE(dynamic_cast<Venlark_Entry::GiftChargeInfo_Listener*>(start.listener.get()), nullptr);
}

TEST_F(GiftExchange, TheListenerReportsEachOutcome) {
    mSdkInitialized.store(true);
    Venlark_Entry::Venlark_GiftExchange(L"G1", L"https://gift", L"{\"k\":\"扩展\"}");
    ASSERT_TRUE(waitStarts(1));
    // One listener serves all the cases, and it still returns the extension text from the call
    // that created it.
    std::shared_ptr<GetChargeInfo_Listener> listener = starts()[0].listener;
    EXPECT_EQ(starts()[0].extend, "{\"k\":\"扩展\"}");

    // Only status 0 with 21000 and an object holding a string packageId succeeds. With the same
    // two numbers but a wrong body the code is 113. In the other cases the second number is passed
    // on, as with 26001, except that 0 becomes -1. The body "{}" in quotes is a JSON string, not
    // an object.
    const struct {
        int status, reset;
        const char* data;
        int code;
        const char* text1;
        const char* text2;
    } cases[] = {
        {0, 21000, R"({"packageId":"P-9"})", 0, "P-9", "{\"k\":\"扩展\"}"},
        {0, 21000, R"({"packageId":9})", 113, "", ""},
        {0, 21000, R"({"other":"P"})", 113, "", ""},
        {0, 21000, R"([1])", 113, "", ""},
        {0, 21000, R"("{}")", 113, "", ""},
        {-1, -1, R"("{}")", -1, "", ""},
        {1, 26001, "{}", 26001, "", ""},
        {1, 21000, "{}", 21000, "", ""},
        {1, 0, "{}", -1, "", ""},
        {0, 0, R"({"packageId":"P"})", -1, "", ""},
    };
    for (const auto& c : cases) {
        Recorder::get().clear();
        Json data;
        ASSERT_TRUE(VenlarkJson::try_parse(std::string_view(c.data), data));
        // The listener is called directly on this thread and reports before it returns, so the
        // recorder is read without waiting.
        listener->onResult(c.status, c.reset, L"desc", data);
        auto calls = Recorder::get().calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].code, c.code) << c.status << "/" << c.reset << " " << c.data;
        EXPECT_EQ(calls[0].text1, c.text1);
        EXPECT_EQ(calls[0].text2, c.text2);
    }
    EXPECT_FALSE(log.matching("[info]__FILE__ __FUNCTION__ exception e = ").empty());
}

}  // namespace
