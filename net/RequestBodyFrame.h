// What every request-body builder shares: one JSON object, serialised in the library's key
// order; a failure while it is composed is logged and the members set so far are sent.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "core/Venlark_Guard.h"
#include "core/Venlark_Json.h"
#include "core/Venlark_Log.h"

inline void logBodyBuilderFailure(const std::exception& e) {
    LogA(kLogError, "info", "GetHttpData::ReqData_head exception e = {}", exception_message(e));
}

class RequestBody {
  public:
    // Runs `compose` on the object; a std::exception it throws is caught and logged.
    template <typename Compose>
    void build(Compose&& compose) {
        try {
            compose(object_);
        } catch (const std::exception& e) {
            logBodyBuilderFailure(e);
        }
    }
    std::wstring text() const { return VenlarkJson::dump_wide(object_); }
    Json& object() { return object_; }

  private:
    Json object_ = Json::object();
};

// A body composed by `compose` in the frame above, as text.
template <typename Compose>
std::wstring composeBody(Compose&& compose) {
    RequestBody body;
    body.build(std::forward<Compose>(compose));
    return body.text();
}
