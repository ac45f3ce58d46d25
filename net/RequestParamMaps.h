// The process-wide maps through which the account, payment and channel code hand values to
// the request bodies. Every access takes the map's own lock (core/Guarded.h); lookups never
// insert, so a body builder reading on a pool thread never races a sender writing on another.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/Guarded.h"
#include "core/Venlark_Json.h"

template <typename Value>
class GuardedParamMap {
  public:
    using Map = std::map<std::wstring, Value>;

    void set(const std::wstring& key, Value value) {
        map_.write([&](Map& map) { map[key] = std::move(value); });
    }
    // The value under `key`, or a default-made value; never inserts.
    Value get(const std::wstring& key) const {
        return map_.read([&key](const Map& map) {
            auto it = map.find(key);
            return it == map.end() ? Value() : it->second;
        });
    }
    std::optional<Value> find(const std::wstring& key) const {
        return map_.read([&key](const Map& map) -> std::optional<Value> {
            auto it = map.find(key);
            if (it == map.end()) return std::nullopt;
            return it->second;
        });
    }
    Map snapshot() const { return map_.get(); }
    void clear() {
        map_.write([](Map& map) { map.clear(); });
    }
    // The whole content at once, so a reader never sees half of two requests.
    void replace(Map content) {
        map_.write([&content](Map& map) { map.swap(content); });
    }
    // Runs `use` on the map under its lock, for reads and writes that belong together;
    // `use` must not touch this map through its other operations.
    template <typename Use>
    auto withLock(Use&& use) {
        return map_.write(std::forward<Use>(use));
    }
    bool empty() const {
        return map_.read([](const Map& map) { return map.empty(); });
    }

  private:
    Guarded<Map> map_;
};

extern GuardedParamMap<std::wstring> requestParamMap;
extern GuardedParamMap<std::wstring> chargeParamMap;
extern GuardedParamMap<std::wstring> giftParamMap;
extern GuardedParamMap<std::wstring> thirdLoginParamMap;
extern GuardedParamMap<std::wstring> realnameParamMap;
extern GuardedParamMap<Json> bindJsonParamMap;
extern GuardedParamMap<std::wstring> bindThirdParamMap;

// "0" at load; written from the real-name limits of login results and the heartbeat.
std::wstring getRealnameLimitAge();
void setRealnameLimitAge(std::wstring age);

// Written by the login flows: 1 after a login through a channel adapter, 10 after a quick
// login, 0 before any login; and whether the real-name data said the user is verified.
extern std::atomic<int32_t> mLoginType;
extern std::atomic<bool> realnameLimitVerified;

// The path texts of the request URLs.
extern const std::wstring mUserCenterPath;  // "/uMember/userLoginMgr.do"
extern const std::wstring mBillingPath;     // "/gameClient/main.do"
