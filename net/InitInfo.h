// The model of the INIT reply: service addresses, the session id, the heartbeat interval and
// the platform's switches. Only the INIT task writes it (praseToBaseInfo); any thread reads.
// Reads take a copy under the model's lock (core/Guarded.h), so a reader sees a field whole,
// old or new.
#pragma once

#include <cstdint>
#include <string>

#include "core/Guarded.h"
#include "core/Venlark_Json.h"

class InitInfo {
  public:
    struct Fields {
        std::wstring bcenterUrl;
        std::wstring url2;
        std::wstring statisUrl;
        std::wstring ucenterEntryUrl;
        std::wstring ucenterCoreUrl;
        std::wstring ucenterHeartbeatUrl;
        std::wstring identityAuthUrl;
        std::wstring pushServerUrl;
        std::wstring heartBeatInterval;  // minutes
        std::wstring mobileSwitch;
        std::wstring emailSwitch;
        int32_t initLoginAndRegistType = 0;
        std::wstring gameInfo;
        std::wstring sdkLogSwitch = L"0";
        int32_t protocolSwitch = 0;
        int32_t identityAuth = 0;
        int32_t payIdentityAuth = 0;
        bool isLimit = false;
        std::wstring limitDesc;
        int32_t advertismentSwitch = -1;
        bool forceBindUIShowSwitch = true;
        bool forceOtherPlatformUserBindUIShowSwitch = true;
        std::wstring sessionId;
        std::wstring pingUrl;
        Json replyJson;  // null until a reply parsed
        std::wstring sandBoxSwitch;
        std::wstring initGscFront;
        std::wstring initShare;
    };

    // The INIT task's pool thread. Parses the unwrapped reply in the layout of the configured
    // PlatformInterfaceVersion; true when it was accepted. Fields written before a failure
    // stay written.
    bool praseToBaseInfo(const std::wstring& reply);

    Fields get() const;
    std::wstring getSessionId() const;
    std::wstring getUcenterEntryUrl() const;
    std::wstring getUcenterCoreUrl() const;
    std::wstring getUcenterHeartbeatUrl() const;
    std::wstring getBcenterUrl() const;
    std::wstring getStatisUrl() const;
    std::wstring getInitGscFront() const;
    std::wstring getHeartBeatInterval() const;
    std::wstring getPingUrl() const;
    int32_t getInitLoginAndRegistType() const;
    int32_t getIdentityAuth() const;
    int32_t getPayIdentityAuth() const;

  private:
    Guarded<Fields> fields_;
};
