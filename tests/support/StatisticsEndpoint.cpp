#include "tests/support/StatisticsEndpoint.h"

#include "tests/support/RoadReplies.h"

namespace venlark_test {

const char* const StatisticsEndpoint::kDefaultConfig = kRoadStatisticsConfig;

// Entries without a text "val" are skipped, and a page whose body was no JSON gives an empty list.
std::vector<std::string> StatisticsPage::values() const {
    std::vector<std::string> out;
    if (!json.is_object() || !json.contains("logs")) return out;
    for (const auto& entry : json["logs"]) {
        if (entry.contains("val") && entry["val"].is_string()) out.push_back(entry["val"]);
    }
    return out;
}

// The handler captures `this`, so the server must outlive this object; the destructor takes the
// handler out again, which waits for running calls.
StatisticsEndpoint::StatisticsEndpoint(PlatformTestServer& server) : server_(server) {
    server_.setHandler([this](const RecordedRequest& request) { return serve(request); });
}

StatisticsEndpoint::~StatisticsEndpoint() {
    server_.setHandler(nullptr);
}

std::string StatisticsEndpoint::url() const {
    return server_.baseUrl() + kPath;
}

void StatisticsEndpoint::script(Script script) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(script);
}

// `members` is JSON text without the outer braces: "pagesize":5 changes that member and keeps the
// other defaults. Malformed text throws.
ScriptedReply StatisticsEndpoint::config(const std::string& members) {
    nlohmann::json reply = nlohmann::json::parse(kDefaultConfig);
    if (!members.empty()) reply.update(nlohmann::json::parse("{" + members + "}"));
    ScriptedReply scripted = ScriptedReply::text(reply.dump());
    scripted.wrap = ScriptedReply::Wrap::Raw;
    return scripted;
}

ScriptedReply StatisticsEndpoint::serve(const RecordedRequest& request) {
    if (request.path != kPath || request.method != "POST") {
        ScriptedReply missing = ScriptedReply::text("", 404);
        missing.wrap = ScriptedReply::Wrap::Raw;
        return missing;
    }
    StatisticsPage page;
    page.contentType = request.header("Content-Type");
    page.headers = request.headers;
    page.body = request.rawBody;
    // Parsing without exceptions marks bad input as discarded; the next line turns that into null.
    page.json = nlohmann::json::parse(page.body, nullptr, false);
    if (page.json.is_discarded()) page.json = nullptr;
    Script script;
    size_t index;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taken under the same lock as the append, so overlapping uploads get distinct indexes.
        index = pages_.size();
        pages_.push_back(page);
        // Calling a copy outside the lock lets the script use count() or pages() without deadlock,
        // and lets it be replaced meanwhile.
        script = script_;
    }
    changed_.notify_all();
    ScriptedReply reply = script ? script(index, page) : config();
    reply.wrap = ScriptedReply::Wrap::Raw;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The index still fits because pages are only ever appended.
        pages_[index].accepted = reply.status == 200 && !reply.stall &&
                                 reply.truncateTo == static_cast<size_t>(-1) && !reply.body.empty();
    }
    changed_.notify_all();
    return reply;
}

std::vector<StatisticsPage> StatisticsEndpoint::pages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pages_;
}

size_t StatisticsEndpoint::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pages_.size();
}

// Counts pages as soon as they are stored, which is before their script has run, so `accepted` may
// still be false on return.
bool StatisticsEndpoint::waitPages(size_t count, std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return pages_.size() >= count; });
}

std::vector<std::string> StatisticsEndpoint::acceptedValues() const {
    std::vector<std::string> out;
    for (const StatisticsPage& page : pages()) {
        if (!page.accepted) continue;
        for (const std::string& value : page.values()) out.push_back(value);
    }
    return out;
}

}  // namespace venlark_test
