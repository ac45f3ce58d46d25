// The "sdk-act" events of the start-up and of a failed INIT: their keys and parameters, and
// none of them while the game switched the events off.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "core/Venlark_Globals.h"
#include "core/Venlark_Settings.h"
#include "entry/Venlark_Entry.h"
#include "info/Venlark_SQLiteOpenHelper.h"
#include "tests/support/TempFolder.h"
#include "tests/unit/init_test_util.h"

using namespace init_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Starts the SDK with a configuration that has no init URL, so the INIT fails at once, and checks
// which events were recorded. The recorder set in SetUp turns each event into UTF-8 fields and
// adds it to an EventLog, where a test waits for a key before it reads the list. The recorder has
// to be in place before start(), because the start itself already records an event.
struct RecordedEvent {
    std::string code, type, key, params;
};

class EventLog {
  public:
    void add(RecordedEvent event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
        cv_.notify_all();
    }
    // Waits for the event with this key; true when it came.
    bool wait_key(const std::string& key, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is tested before the first wait, so an event that came earlier counts too.
        // After a timeout the result is that of one last test.
        return cv_.wait_for(lock, timeout, [&] {
            for (const auto& e : events_) {
                if (e.key == key) return true;
            }
            return false;
        });
    }
    // Returns a copy, so a test can walk the list without the lock while more events are added.
    std::vector<RecordedEvent> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<RecordedEvent> events_;
};

class InitEventsTest : public testing::Test {
  protected:
    void SetUp() override {
        InitSlots::instance().clear();
        InitSlots::instance().inside = nullptr;
        mSdkActLogEnabled = true;
        venlark::settings::initUrl.set({});
        table_ = recording_table();
        fs::create_directories(folder_.path() / "res");
        // No init URL: the failure comes at once, on this thread.
        std::ofstream((folder_.path() / "res" / "venlark.cfg").string()) << "serviceId=1\n";
        venlark_testing::set_event_recorder([this](
                                                const std::wstring& code, const std::wstring& type,
                                                const std::map<std::wstring, std::wstring>& map) {
            auto text = [&](const wchar_t* key) {
                auto it = map.find(key);
                return it == map.end() ? std::string("<none>") : DataHelper::WideToUtf8(it->second);
            };
            events_.add({DataHelper::WideToUtf8(code), DataHelper::WideToUtf8(type),
                         text(L"eventKey"), text(L"eventParams")});
        });
    }
    void TearDown() override {
        Venlark_OnApplicationQuit();
        venlark_testing::set_event_recorder(nullptr);
        Venlark_SQLiteOpenHelper::CloseDatabase();
        mSdkActLogEnabled = true;
    }

    // The extra text goes in just before the closing brace, so it must begin with a comma, as in
    // ,"disable_sdk_act_log":"1".
    VenlarkSDKApiTable* start(const std::string& more = "") {
        const std::string json = R"({"resourcePath":")" + (folder_.path() / "res").string() +
                                 R"(","persistentDataPath":")" + folder_.path().string() + "\"" +
                                 more + "}";
        const std::u16string text = DataHelper::WideToUtf16(DataHelper::Utf8ToWide(json));
        return Venlark_Init(u"1", u"1.0", u"x", text.c_str(), &table_);
    }

    LogCapture log_;
    venlark_test::TempFolder folder_{"venlark-init-events"};
    VenlarkSDKInitStruct table_{};
    EventLog events_;
};

}  // namespace

TEST_F(InitEventsTest, TheStartAndTheFailureAreRecordedWithTheirFlags) {
    ASSERT_NE(start(), nullptr);
    ASSERT_TRUE(events_.wait_key("SdkInitStart"));
    // Both events must have come before the loop, since its checks are skipped for a key that is
    // not in the list.
    ASSERT_TRUE(events_.wait_key("SdkNetInitFail"));
    for (const auto& e : events_.events()) {
        EXPECT_EQ(e.code, "118");
        EXPECT_EQ(e.type, "sdk-act");
        if (e.key == "SdkInitStart") {
            EXPECT_EQ(e.params, R"({"flag":"1","message":"SDK开始初始化"})") << "flag is text";
        } else if (e.key == "SdkNetInitFail") {
            EXPECT_EQ(e.params, R"({"flag":0,"message":"SDK初始化失败"})") << "flag is a number";
        }
    }
}

TEST_F(InitEventsTest, NoEventWhileTheGameSwitchedThemOffButTheGameStillHears) {
    ASSERT_NE(start(R"(,"disable_sdk_act_log":"1")"), nullptr);
    // Slot 5 and then slot 2 report the failure as usual; the switch silences the events, not the
    // game's callbacks.
    EXPECT_EQ(InitSlots::instance().names(),
              (std::vector<std::string>{"slot5:0:" + kFailureJson, "slot2:" + kFailureJson}));
    // A marker posted after the start-up: events the start-up posted would have come first.
    Venlark_Entry::Venlark_SendGameInfoLog(L"118", L"sdk-act", {{L"eventKey", L"marker"}});
    // The marker is recorded although the events are switched off, so the switch does not stop a
    // direct call like this one.
    ASSERT_TRUE(events_.wait_key("marker"));
    for (const auto& e : events_.events()) EXPECT_EQ(e.key, "marker");
}
