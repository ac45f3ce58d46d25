// Scripts the billing centre's replies to the charge (1002) and gift (1003) requests on the
// local platform server: status and reset as numbers or texts, any "desc", any "options" or
// none, no reply at all, and delays. Records the opened body of every billing request.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Venlark_Json.h"
#include "tests/support/PlatformTestServer.h"

namespace venlark_test {

struct BillingReply {
    // JSON texts of the members of "common"; an empty text leaves the member out.
    std::string status = "\"0\"";
    std::string reset = "\"21000\"";
    std::string desc = "\"ok\"";
    // JSON text of "options"; nullopt leaves it out.
    std::optional<std::string> options = std::string("{}");
    bool noReply = false;  // an empty body: the client sees no reply
    std::chrono::milliseconds delay{0};

    std::string text() const {
        std::string common;
        auto add = [&](const char* key, const std::string& value) {
            if (value.empty()) return;
            if (!common.empty()) common += ",";
            common += std::string("\"") + key + "\":" + value;
        };
        add("status", status);
        add("reset", reset);
        add("desc", desc);
        std::string body = "{\"common\":{" + common + "}";
        if (options) body += ",\"options\":" + *options;
        return body + "}";
    }
};

// The charge order's "options" of a successful reply.
inline std::string order_options(const std::string& orderId, const std::string& chargeType,
                                 const std::string& data = "{}") {
    return R"({"chargeType":")" + chargeType + R"(","combinePrice":"6.00","currencyPrice":6,)" +
           R"("data":)" + data + R"(,"orderId":")" + orderId + R"(","shortOrderId":"s-)" + orderId +
           "\"}";
}

class BillingScript {
  public:
    enum class Kind { Charge, Gift, Other };
    using Script = std::function<BillingReply(Kind kind, const Json& body)>;

    // Installs itself as the server's handler until destroyed.
    BillingScript(PlatformTestServer& server, Script script)
        : server_(server), script_(std::move(script)) {
        server_.setHandler([this](const RecordedRequest& request) {
            Json body;
            VenlarkJson::try_parse(request.json(), body);
            Kind kind = Kind::Other;
            if (body.is_object() && body.contains("common") && body["common"].is_object()) {
                const Json& id = body["common"].value("interfaceId", Json());
                if (id == "0002") kind = Kind::Charge;
                if (id == "0008") kind = Kind::Gift;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                bodies_.push_back({kind, body});
            }
            const BillingReply reply = script_(kind, body);
            ScriptedReply scripted = ScriptedReply::text(reply.noReply ? "" : reply.text());
            scripted.delay = reply.delay;
            return scripted;
        });
    }
    ~BillingScript() { server_.setHandler(nullptr); }
    BillingScript(const BillingScript&) = delete;
    BillingScript& operator=(const BillingScript&) = delete;

    // The opened bodies of the requests of that kind, in arrival order.
    std::vector<Json> bodies(Kind kind) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Json> out;
        for (const auto& [k, body] : bodies_) {
            if (k == kind) out.push_back(body);
        }
        return out;
    }

  private:
    PlatformTestServer& server_;
    Script script_;
    mutable std::mutex mutex_;
    std::vector<std::pair<Kind, Json>> bodies_;
};

}  // namespace venlark_test
