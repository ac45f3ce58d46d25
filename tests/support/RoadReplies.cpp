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

RequestHandler init_only_platform(const std::string& sessionId,
                                  const std::string& heartBeatInterval) {
    const std::string reply =
        nlohmann::json{
            {"status", "1"},
            {"errorCode", "0"},
            {"data",
             {{"sessionId", sessionId}, {"initInfo", {{"heartBeatInterval", heartBeatInterval}}}}}}
            .dump();
    return [reply](const RecordedRequest& request) {
        if (request.bodyMember("service") != "kest.platform.ucenter.init") {
            return ScriptedReply::text("", 404);
        }
        return ScriptedReply::text(reply);
    };
}

std::string road_billing_interface(const RecordedRequest& request) {
    const auto body = nlohmann::json::parse(request.json(), nullptr, false);
    if (!body.is_object() || !body.contains("common") || !body["common"].is_object()) return "";
    return body["common"].value("interfaceId", "");
}

ScriptedReply quit_road_reply(const std::string& base, const RecordedRequest& request,
                              const std::string& tag) {
    const std::string id = request.bodyMember("interfaceId");
    if (request.path == kRoadStatisticsPath) return ScriptedReply::text(kRoadStatisticsConfig);
    if (id == "0015") return ScriptedReply::text(road_init_reply(base).dump());
    if (id == "0052") return ScriptedReply::text(road_device_reply(tag + "-D-01"));
    if (id == "0003") return ScriptedReply::text(road_quick_login_reply(tag + "-T", "q").dump());
    if (request.bodyMember("service") == "kest.platform.ucenter.init") {
        return ScriptedReply::text(nlohmann::json{{"status", "1"},
                                                  {"errorCode", "0"},
                                                  {"data",
                                                   {{"sessionId", tag + "-S"},
                                                    {"initInfo",
                                                     {{"ucenterEntryUrl", base + "/entry"},
                                                      {"bcenterUrl", base + "/billing"},
                                                      {"heartBeatInterval", "0"}}}}}}
                                       .dump());
    }
    if (road_billing_interface(request) == "0002") {
        return ScriptedReply::text(nlohmann::json{
            {"common", {{"status", "0"}, {"reset", "21000"}, {"desc", "ok"}}},
            {"options",
             {{"orderId", "O-360"},
              {"currencyPrice", "6"},
              {"chargeType", "1"},
              {"combinePrice", "600"},
              {"data", {{"amount", "6"}, {"rid", "R-1"}, {"pid", "P-1"}, {"exts_cp", "E"}}}}}}
                                       .dump());
    }
    if (request.path.rfind("/entry", 0) == 0) {
        return ScriptedReply::text(
            nlohmann::json{{"status", "1"},
                           {"errorCode", "0"},
                           {"errorDesc", ""},
                           {"data",
                            {{"userId", "U-CHK"},
                             {"userName", "chk"},
                             {"kestId", "k"},
                             {"nickName", "n"},
                             {"loginType", "thirdLogin"},
                             {"tokenId", tag + "-CHK"},
                             {"limit", {{"isLimit", "0"}, {"limitDesc", ""}}}}}}
                .dump());
    }
    return ScriptedReply::text(R"({"status":"0","reset":"1000","desc":"ok"})");
}

}  // namespace venlark_test
