// The statistics endpoint of the local platform server: records every upload page as the
// server read it and answers by script with a log configuration, an error, a delay or a stall.
// A page counts as accepted only when the script answered it with a complete reply of status
// 200, so a test can tell what the client may take as delivered.
//
// Threads: the script runs on the server's connection threads, several at once when uploads
// overlap; everything else may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/PlatformTestServer.h"

namespace venlark_test {

struct StatisticsPage {
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    nlohmann::json json;  // null when the body was no JSON
    bool accepted = false;

    // The "val" texts of the page's log entries, in order.
    std::vector<std::string> values() const;
};

class StatisticsEndpoint {
  public:
    // (page index, the page) -> the reply
    using Script = std::function<ScriptedReply(size_t, const StatisticsPage&)>;

    static constexpr const char* kPath = "/statistics/upload";
    static const char* const kDefaultConfig;

    // Serves kPath on `server` (other paths get 404); without a script every page gets
    // kDefaultConfig.
    explicit StatisticsEndpoint(PlatformTestServer& server);
    ~StatisticsEndpoint();

    std::string url() const;
    void script(Script script);

    std::vector<StatisticsPage> pages() const;
    size_t count() const;
    bool waitPages(size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // The values of every accepted page, in arrival order.
    std::vector<std::string> acceptedValues() const;

    // A configuration reply with these members replaced.
    static ScriptedReply config(const std::string& members = "");

  private:
    ScriptedReply serve(const RecordedRequest& request);

    PlatformTestServer& server_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<StatisticsPage> pages_;
    Script script_;
};

}  // namespace venlark_test
