#include "tests/support/RoadReplies.h"

namespace venlark_test {

nlohmann::json road_init_reply(const std::string& base) {
    return {{"status", "0"},
            {"reset", "1000"},
            {"desc", "ok"},
            {"initBilling", {{"url", base + "/billing"}}},
            {"initStatistics", {{"url", base + kRoadStatisticsPath}}},
            {"initUser",
             {{"url", base + "/entry"},
              {"initHeartbeat", "0"},
              {"heartbeatUrl", base + "/heartbeat"},
              {"emailSwitch", "0"},
              {"mobileSwitch", "0"}}}};
}

std::string road_device_reply(const std::string& deviceUniqueId) {
    return nlohmann::json{{"status", "0"}, {"deviceUniqueId", deviceUniqueId}}.dump();
}

nlohmann::json road_quick_login_reply(const std::string& tokenId, const std::string& userName,
                                      const nlohmann::json& extra) {
    nlohmann::json reply = {{"status", "0"},
                            {"reset", "1000"},
                            {"desc", "ok"},
                            {"uid", "U-1"},
                            {"tokenId", tokenId},
                            {"loginType", "10"},
                            {"bindingMode", "0"},
                            {"userPlatformId", "0001"},
                            {"userInfo", {{"id", "U-1"}, {"userName", userName}, {"email", ""}}}};
    reply.update(extra);
    return reply;
}

}  // namespace venlark_test
