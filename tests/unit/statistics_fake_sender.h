// A scripted stand-in for the statistics server behind the upload's transport seam: records
// every page and answers by script. The local HTTPS server replaces it in the end-to-end tests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/StopSignal.h"
#include "core/Venlark_Json.h"
#include "info/Venlark_Statistics_Mode.h"
#include "tests/unit/statistics_test_util.h"

namespace stats_test {

// Puts an in-memory sender in place of the statistics transport, for as long as a FakeSender
// object lives. Each posted page is stored under the mutex, waiting tests are woken, and then the
// reply comes from the script or, when none is set, from this default configuration. Pages arrive
// on pool workers while the test thread reads them, so the accessors hand out copies.
inline const wchar_t* kDefaultReply =
    LR"({"pagesize":20,"period":300,"type":0,"url":"","version":"1.0","validLogs":null,"logConfigs":null})";

struct Page {
    std::wstring url;
    std::wstring text;
    Json json;
    std::map<std::wstring, std::wstring> headers;
};

class FakeSender {
  public:
    // (index of the page, the page) -> reply
    using Script = std::function<std::wstring(size_t, const Json&)>;

    FakeSender() {
        venlark_testing::set_statistics_post(
            [this](const std::wstring& url, const std::wstring& page,
                   const std::map<std::wstring, std::wstring>& headers) {
                // Braces evaluate left to right: the status is read before the page is handled, so
                // a status set from inside a script counts from the next page on.
                return StatisticsReply{status_.load(), receive(url, page, headers)};
            });
    }
    // The installed function holds this object's address, so the pool must be stopped before the
    // object is destroyed.
    ~FakeSender() { venlark_testing::set_statistics_post(nullptr); }

    void script(Script s) {
        std::lock_guard<std::mutex> lock(mutex_);
        script_ = std::move(s);
    }

    // The HTTP status of every later answer (200 unless set).
    void status(long code) { status_.store(code); }

    std::vector<Page> pages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return pages_;
    }
    size_t count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return pages_.size();
    }
    // True means the pages have arrived, not that their replies were processed; the page is stored
    // before it is answered.
    bool waitPages(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return pages_.size() >= n; });
    }

    // The "val" texts of every page's log entries, in order.
    std::vector<std::string> values() const {
        std::vector<std::string> all;
        for (const Page& page : pages()) {
            for (const Json& entry : page.json["logs"])
                all.push_back(entry["val"].get<std::string>());
        }
        return all;
    }

  private:
    std::wstring receive(const std::wstring& url, const std::wstring& text,
                         const std::map<std::wstring, std::wstring>& headers) {
        Script script;
        size_t index;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Page page{url, text, Json(), headers};
            // The result is not checked: a text that does not parse still counts as a page.
            VenlarkJson::try_parse(text, page.json);
            pages_.push_back(std::move(page));
            index = pages_.size() - 1;
            script = script_;
        }
        changed_.notify_all();
        if (!script) return kDefaultReply;
        Json copy;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            copy = pages_[index].json;
        }
        // Runs without the lock, so a script may call pages() or count() without deadlocking.
        return script(index, copy);
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Page> pages_;
    Script script_;
    std::atomic<long> status_{200};
};

}  // namespace stats_test
