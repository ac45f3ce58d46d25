// The local platform server as a program of its own, for the demo: a CA made for the run, an
// HTTPS server on 127.0.0.1 with a certificate from it, INIT answered with service addresses on
// the same server, and statistics uploads taken with the default log configuration. Every
// other request is refused with 404.
//
// Usage: venlark_platform_server <folder>
// Writes <folder>/server.env (PORT, BASE_URL, CA_FILE, DES_KEY, MASTER_KEY) once it listens,
// then serves until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/PlatformTestServer.h"
#include "tests/support/TestPki.h"

using namespace venlark_test;

namespace {

// The envelope keys the demo's sdk.cfg names; printable, so that they fit an INI value.
const EnvelopeKeys kDemoKeys{"DemoDes8", "DemoMasterKey-16"};

const char kStatisticsPath[] = "/statistics/upload";
const char kStatisticsConfig[] =
    R"({"pagesize":20,"period":300,"type":0,"url":"","version":"1.0","validLogs":null,)"
    R"("logConfigs":null})";

std::string init_reply_v2(const std::string& base) {
    nlohmann::json reply = {
        {"status", "1"},
        {"errorCode", "0"},
        {"data",
         {{"sessionId", "demo-session-0001"},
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
    nlohmann::json reply = {
        {"status", "0"},
        {"reset", "1000"},
        {"desc", "ok"},
        {"initBilling", {{"url", base + "/billing"}}},
        {"initStatistics", {{"url", base + kStatisticsPath}}},
        {"initUser",
         {{"url", base + "/entry"},
          {"initHeartbeat", "0"},
          {"heartbeatUrl", base + "/heartbeat"},
          {"emailSwitch", "0"},
          {"mobileSwitch", "0"}}},
    };
    return reply.dump();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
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
        server.setHandler([base](const RecordedRequest& request) {
            const std::string service = request.bodyMember("service");
            const std::string interfaceId = request.bodyMember("interfaceId");
            std::fprintf(stderr, "platform server: %s %s%s\n", request.path.c_str(),
                         service.c_str(), interfaceId.c_str());
            if (service == "kest.platform.ucenter.init") {
                return ScriptedReply::text(init_reply_v2(base));
            }
            if (interfaceId == "0015") return ScriptedReply::text(init_reply_v1(base));
            if (request.path == kStatisticsPath) return ScriptedReply::text(kStatisticsConfig);
            return ScriptedReply::text("", 404);
        });

        const std::filesystem::path env = folder / "server.env";
        {
            std::ofstream out(env.string() + ".tmp");
            out << "PORT=" << server.port() << "\n"
                << "BASE_URL=" << base << "\n"
                << "CA_FILE=" << pki.caFile() << "\n"
                << "DES_KEY=" << kDemoKeys.desKey << "\n"
                << "MASTER_KEY=" << kDemoKeys.masterKey << "\n";
        }
        // Renamed into place, so that a reader never sees half a file.
        std::filesystem::rename(env.string() + ".tmp", env);
        std::fprintf(stderr, "platform server: listening on %s\n", base.c_str());

        int received = 0;
        sigwait(&stopSignals, &received);
        server.stop();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "platform server: %s\n", e.what());
        return 1;
    }
}
