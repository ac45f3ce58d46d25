// The platform's answers on the main road (INIT, device id, quick login, the statistics
// configuration), as the local servers of the host tests, the benchmarks and the demo give them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/PlatformTestServer.h"

namespace venlark_test {

// Where the road's statistics pages go, below the server's base address.
inline constexpr char kRoadStatisticsPath[] = "/statistics/upload";

// The statistics server's log configuration: the library's defaults, every id enabled.
inline constexpr char kRoadStatisticsConfig[] =
    R"({"pagesize":20,"period":300,"type":0,"url":"","version":"1.0","validLogs":null,"logConfigs":null})";

// INIT (interface 0015): billing, statistics and user-center addresses under `base`, no heartbeat.
nlohmann::json road_init_reply(const std::string& base);

// The device id (interface 0052).
std::string road_device_reply(const std::string& deviceUniqueId);

// A quick login (interface 0003) of user "U-1" with `tokenId`; `extra` members are added.
nlohmann::json road_quick_login_reply(const std::string& tokenId, const std::string& userName,
                                      const nlohmann::json& extra = nlohmann::json::object());

// A platform that answers only the version-2 INIT, with `sessionId` and `heartBeatInterval`
// (minutes; "0" ends the heartbeat); any other request gets 404.
RequestHandler init_only_platform(const std::string& sessionId,
                                  const std::string& heartBeatInterval);

// The interface id of a billing request's "common" block ("0002": a charge order), or empty.
std::string road_billing_interface(const RecordedRequest& request);

// The road of the quit tests: INIT of either interface version, the device id and the quick
// login, the channels' login check and charge orders the 360 engine takes; the values the
// platform issues start with `tag`. Anything else is answered with a plain success.
ScriptedReply quit_road_reply(const std::string& base, const RecordedRequest& request,
                              const std::string& tag);

}  // namespace venlark_test
