// The local platform server: an HTTPS server on 127.0.0.1 that answers what a game's road
// through the SDK asks of the publisher's platform, for the demo and for trying a game of one's
// own against the SDK without a platform account. It makes a CA for the run and a certificate
// from it, and is scripted for INIT (both interface versions), a device id (10052), the quick
// login (1029), the role report (1005), a charge order with a pay address (1002), the account
// heartbeat and statistics uploads, answered with the default log configuration (every log id
// of the library's default list stays enabled). Every other request is refused with 404.
//
// Usage: see kUsage. It writes <folder>/server.env once it listens, serves until SIGINT or
// SIGTERM, and then prints on stdout what it received: the requests by code, and the
// statistics pages with their log ids.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/PlatformTestServer.h"
#include "tests/support/RoadReplies.h"
#include "tests/support/TestPki.h"

using namespace venlark_test;

namespace {

const char kUsage[] =
    "usage: venlark_platform_server <folder>\n"
    "\n"
    "Serves the SDK's main road over HTTPS on 127.0.0.1 (a free port) until SIGINT or SIGTERM,\n"
    "then prints the requests it received. <folder> (created when missing) receives the CA\n"
    "and certificate of the run and server.env, a shell file written once the server listens:\n"
    "  PORT        the port\n"
    "  BASE_URL    https://127.0.0.1:PORT; initUrl is $BASE_URL/init, the statistics upload\n"
    "              $BASE_URL/statistics/upload\n"
    "  CA_FILE     the CA to trust (sdk.cfg CaFile)\n"
    "  DES_KEY     the envelope keys the server opens requests with (sdk.cfg EnvelopeDesKey,\n"
    "  MASTER_KEY  EnvelopeMasterKey)\n"
    "  DEVICE_ID, TOKEN, SESSION_ID  the values the server issues (none may show in a log)\n";

// The envelope keys the demo's sdk.cfg names; printable, so that they fit an INI value.
const EnvelopeKeys kDemoKeys{"DemoDes8", "DemoMasterKey-16"};

constexpr const char* kStatisticsPath = kRoadStatisticsPath;
const char kStatisticsConfig[] =
    R"({"pagesize":20,"period":300,"type":0,"url":"","version":"1.0","validLogs":null,)"
    R"("logConfigs":null})";

// What the server hands out; the demo checks that none of it shows in the clear.
const char kDeviceId[] = "DEMO-DEVICE-7f3a9c21e5";
const char kToken[] = "DEMO-TOKEN-b81e44d07a";
const char kSessionId[] = "DEMO-SESSION-0c55e2a9";
const char kOrderId[] = "DEMO-ORDER-0001";

std::string init_reply_v2(const std::string& base) {
    nlohmann::json reply = {
        {"status", "1"},
        {"errorCode", "0"},
        {"data",
         {{"sessionId", kSessionId},
          {"initInfo",
           {{"ucenterEntryUrl", base + "/entry"},
            {"ucenterCoreUrl", base + "/core"},
            {"ucenterHeartbeatUrl", base + "/heartbeat"},
            {"bcenterUrl", base + "/billing"},
            {"statisUrl", base + kStatisticsPath},
            {"heartBeatInterval", "0"},
            {"protocolSwitch", "0"}}}}},
    };
    return reply.dump();
}

std::string init_reply_v1(const std::string& base) {
    return road_init_reply(base).dump();
}

std::string device_reply() {
    return road_device_reply(kDeviceId);
}

std::string quick_login_reply() {
    nlohmann::json reply = {
        {"status", "0"},
        {"reset", "1000"},
        {"desc", "ok"},
        {"uid", "10001"},
        {"tokenId", kToken},
        {"loginType", "10"},
        {"bindingMode", "0"},
        {"userPlatformId", "0001"},
        {"userInfo", {{"id", "10001"}, {"userName", "demo-player"}, {"email", ""}}},
    };
    return reply.dump();
}

std::string charge_reply(const std::string& base) {
    nlohmann::json reply = {
        {"common", {{"status", "0"}, {"reset", "21000"}, {"desc", "ok"}}},
        {"options",
         {{"orderId", kOrderId},
          {"currencyPrice", "6"},
          {"shortOrderId", "D1"},
          {"chargeType", "2"},
          {"combinePrice", "6.00"},
          {"data",
           {{"driver_url", base + "/driver?order=" + kOrderId},
            {"pay_url", base + "/pay?order=" + kOrderId}}}}},
    };
    return reply.dump();
}

std::string role_reply() {
    return nlohmann::json{{"status", "0"}, {"reset", "1000"}, {"desc", "ok"}}.dump();
}

// The request code a request stands for, as far as the wire shows it.
std::string code_of(const RecordedRequest& request) {
    const std::string service = request.bodyMember("service");
    const std::string interfaceId = request.bodyMember("interfaceId");
    if (request.path == kStatisticsPath) return "statistics page";
    if (service == "kest.platform.ucenter.init" || interfaceId == "0015") return "1000 INIT";
    if (interfaceId == "0052") return "10052 device id";
    if (interfaceId == "0003") return "1029 quick login";
    if (interfaceId == "0020") return "1005 role info";
    if (request.path.rfind("/heartbeat", 0) == 0) return "1009 account heartbeat";
    if (request.path.rfind("/billing", 0) == 0) {
        const nlohmann::json body = nlohmann::json::parse(request.json(), nullptr, false);
        if (body.is_object() && body.contains("common") && body["common"].is_object() &&
            body["common"].value("interfaceId", "") == "0002") {
            return "1002 charge";
        }
    }
    return "other " + request.path + " " + service + interfaceId;
}

// The log ids of a statistics page, in order.
std::vector<std::string> log_ids(const RecordedRequest& request) {
    std::vector<std::string> ids;
    const nlohmann::json page = nlohmann::json::parse(request.rawBody, nullptr, false);
    if (!page.is_object() || !page.contains("logs") || !page["logs"].is_array()) return ids;
    for (const auto& entry : page["logs"]) {
        if (entry.is_object() && entry.contains("id") && entry["id"].is_string()) {
            ids.push_back(entry["id"].get<std::string>() + ":" + entry.value("key", ""));
        }
    }
    return ids;
}

class Received {
  public:
    void add(const std::string& code, std::vector<std::string> ids) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_[code];
        order_.push_back(code);
        if (code == "statistics page") pages_.push_back(std::move(ids));
    }
    void print() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::printf("== the platform server received\n");
        std::printf("requests in order:");
        for (const std::string& code : order_) std::printf(" [%s]", code.c_str());
        std::printf("\n");
        for (const auto& [code, count] : counts_) {
            std::printf("  %-24s x%d\n", code.c_str(), count);
        }
        for (size_t i = 0; i < pages_.size(); ++i) {
            std::printf("  statistics page %zu: log ids", i + 1);
            for (const std::string& id : pages_[i]) std::printf(" %s", id.c_str());
            std::printf("\n");
        }
        std::fflush(stdout);
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, int> counts_;
    std::vector<std::string> order_;
    std::vector<std::vector<std::string>> pages_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // A folder name never starts with '-' here: an option we do not know is a mistake.
    if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Blocked before any thread starts, so that only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        const std::filesystem::path folder = argv[1];
        TestPki pki(folder, "demo");
        PemFiles cert = pki.issueServerCert("platform");
        PlatformTestServer::Options options;
        options.certFile = cert.certFile;
        options.keyFile = cert.keyFile;
        options.keys = kDemoKeys;
        PlatformTestServer server(options);
        const std::string base = server.baseUrl();
        Received received;
        server.setHandler([base, &received](const RecordedRequest& request) {
            const std::string code = code_of(request);
            std::fprintf(stderr, "platform server: %s %s\n", request.path.c_str(), code.c_str());
            received.add(code,
                         code == "statistics page" ? log_ids(request) : std::vector<std::string>());
            if (code == "statistics page") return ScriptedReply::text(kStatisticsConfig);
            if (code == "1000 INIT") {
                return ScriptedReply::text(request.bodyMember("interfaceId") == "0015"
                                               ? init_reply_v1(base)
                                               : init_reply_v2(base));
            }
            if (code == "10052 device id") return ScriptedReply::text(device_reply());
            if (code == "1029 quick login") return ScriptedReply::text(quick_login_reply());
            if (code == "1005 role info") return ScriptedReply::text(role_reply());
            if (code == "1002 charge") return ScriptedReply::text(charge_reply(base));
            if (code == "1009 account heartbeat") return ScriptedReply::text(role_reply());
            return ScriptedReply::text("", 404);
        });

        const std::filesystem::path env = folder / "server.env";
        {
            std::ofstream out(env.string() + ".tmp");
            out << "PORT=" << server.port() << "\n"
                << "BASE_URL=" << base << "\n"
                << "CA_FILE=" << pki.caFile() << "\n"
                << "DES_KEY=" << kDemoKeys.desKey << "\n"
                << "MASTER_KEY=" << kDemoKeys.masterKey << "\n"
                << "DEVICE_ID=" << kDeviceId << "\n"
                << "TOKEN=" << kToken << "\n"
                << "SESSION_ID=" << kSessionId << "\n";
        }
        // Renamed into place, so that a reader never sees half a file.
        std::filesystem::rename(env.string() + ".tmp", env);
        std::fprintf(stderr, "platform server: listening on %s\n", base.c_str());

        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
        received.print();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "platform server: %s\n", e.what());
        return 1;
    }
}
