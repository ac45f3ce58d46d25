// What the INIT and start-up tests share: a game callback table that records slots 2, 4 and 5
// with the thread that called them, and replies of the local platform server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/DataHelper.h"
#include "core/Venlark_GameCallbacks.h"
#include "include/venlark_sdk.h"
#include "tests/support/LogCapture.h"

namespace init_test {

struct SlotCall {
    std::string what;  // "slot2:<json>", "slot4", "slot5:<zero>:<json>"
    std::thread::id thread;
};

// The calls of the game's INIT slots, in order, from whichever thread made them.
class InitSlots {
  public:
    static InitSlots& instance() {
        static InitSlots slots;
        return slots;
    }

    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }
    std::vector<SlotCall> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& call : calls()) out.push_back(call.what);
        return out;
    }
    bool wait_count(size_t count, std::chrono::milliseconds timeout) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
    }
    void record(std::string what) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back({std::move(what), std::this_thread::get_id()});
        cv_.notify_all();
    }

    // Runs inside slot 4 or slot 2 before the call is recorded (tests look at the library's
    // state from inside the game's callback, or throw from it).
    std::function<void(const std::string& slot)> inside;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<SlotCall> calls_;
};

inline std::string utf8(const VenlarkChar* text, int length) {
    return DataHelper::WideToUtf8(
        DataHelper::Utf16ToWide(std::u16string_view(text, static_cast<size_t>(length))));
}

inline void on_init_result(const VenlarkChar* json, int length) {
    if (InitSlots::instance().inside) InitSlots::instance().inside("slot2");
    InitSlots::instance().record("slot2:" + utf8(json, length));
}
inline void on_init_success() {
    if (InitSlots::instance().inside) InitSlots::instance().inside("slot4");
    InitSlots::instance().record("slot4");
}
inline void on_init_fail(int zero, const VenlarkChar* json, int length) {
    InitSlots::instance().record("slot5:" + std::to_string(zero) + ":" + utf8(json, length));
}

// A full table whose log slot is the capture and whose INIT slots record.
inline VenlarkSDKInitStruct recording_table() {
    VenlarkSDKInitStruct table;
    std::memset(&table, 0, sizeof table);
    table.initStructSize = sizeof table;
    table.interfaceVersion = 1;
    table.logCallback = &LogCapture::sink;
    table.onInitResult = &on_init_result;
    table.onInitSuccess = &on_init_success;
    table.onInitFail = &on_init_fail;
    return table;
}

inline const std::string kFailureJson =
    R"({"code":"0","desc":"0","protocolSwitch":0,"success":"0"})";
inline std::string success_json(int protocolSwitch) {
    return R"({"code":"0","desc":"","protocolSwitch":)" + std::to_string(protocolSwitch) +
           R"(,"success":"1"})";
}

// A version 2 INIT reply that the model accepts. Its "protocolSwitch" is "0": the game's
// "protocolSwitch" must come from sdk.cfg, not from here.
inline std::string init_reply(const std::string& sessionId, const std::string& base = "") {
    return R"({"status":"1","errorCode":"0","data":{"sessionId":")" + sessionId +
           R"(","initInfo":{"ucenterEntryUrl":")" + base +
           R"(/entry","heartBeatInterval":"0",)"
           R"("protocolSwitch":"0"}}})";
}

}  // namespace init_test
