#include "net/InitInfo.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "core/DataHelper.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Init_Config.h"
#include "core/Venlark_Log.h"
#include "net/Venlark_Net_Settings.h"

namespace {

// Strict readers: a required member that is missing or of another type throws, and so does
// indexing into something that is not an object.
const Json& objectOf(const Json& value, const char* what) {
    // The argument itself is returned by reference, so the result must not outlive it.
    if (!value.is_object()) throw std::runtime_error(std::string(what) + " is not an object");
    return value;
}

// Null means absent only: a member holding JSON null is found, and the typed readers then throw on
// it. The pointer refers into the object and lasts no longer than it does. If the container is not
// an object, the error names the key that was looked for in it.
const Json* find(const Json& object, const char* key) {
    auto it = objectOf(object, key).find(key);
    return it == object.end() ? nullptr : &*it;
}

std::wstring stringValue(const Json& value, const char* key) {
    if (!value.is_string()) throw std::runtime_error(std::string(key) + " is not a string");
    return DataHelper::Utf8ToWide(value.get_ref<const std::string&>());
}

std::wstring requireString(const Json& object, const char* key) {
    const Json* member = find(object, key);
    if (member == nullptr) throw std::runtime_error(std::string(key) + " is missing");
    return stringValue(*member, key);
}

const Json& requireObject(const Json& object, const char* key) {
    const Json* member = find(object, key);
    if (member == nullptr) throw std::runtime_error(std::string(key) + " is missing");
    return objectOf(*member, key);
}

// Reads a string member into `field` when present.
void readString(const Json& object, const char* key, std::wstring& field) {
    if (const Json* member = find(object, key)) field = stringValue(*member, key);
}

// A decimal number held in a JSON string, read like std::stoi.
int32_t textNumber(const Json& value, const char* key) {
    // Trailing characters are ignored and bad input throws: "12a" gives 12, while "abc" or a value
    // beyond int throws. So does a JSON number, since stringValue accepts strings only.
    return std::stoi(stringValue(value, key));
}

void readTextNumber(const Json& object, const char* key, int32_t& field) {
    if (const Json* member = find(object, key)) field = textNumber(*member, key);
}

bool parseVersion2(const Json& reply, InitInfo::Fields& f) {
    std::wstring status = requireString(reply, "status");
    // Called for its check alone: a reply without a text errorCode is refused.
    requireString(reply, "errorCode");
    if (status != L"1") return false;
    const Json* data = find(reply, "data");
    if (data == nullptr || !data->is_object()) return false;
    // Stored before initInfo is looked up, so the session id is kept even when the reply is
    // refused for lacking that member.
    readString(*data, "sessionId", f.sessionId);
    const Json* info = find(*data, "initInfo");
    if (info == nullptr) return false;
    readString(*info, "ucenterEntryUrl", f.ucenterEntryUrl);
    readString(*info, "ucenterCoreUrl", f.ucenterCoreUrl);
    readString(*info, "ucenterHeartbeatUrl", f.ucenterHeartbeatUrl);
    readString(*info, "bcenterUrl", f.bcenterUrl);
    readString(*info, "statisUrl", f.statisUrl);
    readString(*info, "heartBeatInterval", f.heartBeatInterval);
    readString(*info, "sdkLogSwitch", f.sdkLogSwitch);
    readTextNumber(*info, "protocolSwitch", f.protocolSwitch);
    readTextNumber(*info, "advertismentSwitch", f.advertismentSwitch);
    readString(*info, "pushServerUrl", f.pushServerUrl);
    readString(*info, "identityAuthUrl", f.identityAuthUrl);
    if (const Json* limit = find(*data, "limit")) {
        objectOf(*limit, "limit");
        std::wstring isLimit;
        if (const Json* member = find(*limit, "isLimit")) {
            if (!VenlarkJson::as_text(*member, isLimit)) {
                throw std::runtime_error("isLimit cannot be read as text");
            }
        }
        // A limit does not refuse the reply in this layout. The description is demanded only when
        // isLimit reads "1"; an absent isLimit leaves the text empty and skips this block.
        if (isLimit == L"1") {
            f.isLimit = true;
            f.limitDesc = requireString(*limit, "limitDesc");
        }
    }
    // A security member of another type is skipped, whereas a limit of another type throws.
    if (const Json* security = find(*data, "security"); security && security->is_object()) {
        readTextNumber(*security, "identityAuth", f.identityAuth);
        readTextNumber(*security, "payIdentityAuth", f.payIdentityAuth);
    }
    readString(*info, "sandBoxSwitch", f.sandBoxSwitch);
    return true;
}

bool parseVersion1(const Json& reply, InitInfo::Fields& f) {
    std::wstring status = requireString(reply, "status");
    std::wstring reset = requireString(reply, "reset");
    std::wstring desc = requireString(reply, "desc");
    // Has to run before the acceptance test below, which reads isLimit.
    if (status == L"1" && reset == L"1200") {
        f.isLimit = true;
        f.limitDesc = desc;
    }
    // Status 0 with reset 1000 passes, and so does the limited reply, status 1 with reset 1200.
    // While isLimit is false, status 1 with reset 1000 is refused.
    if (!(status == L"0" && reset == L"1000") && !f.isLimit) return false;
    const Json& billing = requireObject(reply, "initBilling");
    f.bcenterUrl = requireString(billing, "url");
    readString(billing, "url2", f.url2);
    f.statisUrl = requireString(requireObject(reply, "initStatistics"), "url");
    const Json& user = requireObject(reply, "initUser");
    f.ucenterEntryUrl = requireString(user, "url");
    f.heartBeatInterval = requireString(user, "initHeartbeat");
    f.ucenterHeartbeatUrl = requireString(user, "heartbeatUrl");
    f.emailSwitch = requireString(user, "emailSwitch");
    f.mobileSwitch = requireString(user, "mobileSwitch");
    // An optional group such as this one may be absent, but once present it must be an object with
    // its inner member, or the whole reply is refused.
    if (find(reply, "initGscFront")) {
        f.initGscFront = requireString(requireObject(reply, "initGscFront"), "url");
    }
    if (find(reply, "initShare")) {
        f.initShare = requireString(requireObject(reply, "initShare"), "url");
    }
    if (find(reply, "initLoginAndRegistType")) {
        const Json& type = requireObject(reply, "initLoginAndRegistType");
        const Json* member = find(type, "type");
        if (member == nullptr) throw std::runtime_error("type is missing");
        f.initLoginAndRegistType = textNumber(*member, "type");
    }
    if (const Json* gameInfo = find(reply, "gameInfo")) {
        f.gameInfo = stringValue(*gameInfo, "gameInfo");
    } else {
        // Unlike the other optional members, this one falls back to the configured default, so no
        // earlier value survives.
        f.gameInfo = getNetSettings().defaultGameInfo;
    }
    if (find(reply, "initLogOPen")) {
        f.sdkLogSwitch = requireString(requireObject(reply, "initLogOPen"), "logOpen");
    }
    if (find(reply, "initIosAdvertisment")) {
        const Json& ad = requireObject(reply, "initIosAdvertisment");
        const Json* member = find(ad, "adOpen");
        if (member == nullptr) throw std::runtime_error("adOpen is missing");
        f.advertismentSwitch = textNumber(*member, "adOpen");
    }
    if (const Json* flag = find(reply, "forceBindUIShowSwitch")) {
        // Only "0" turns the switch off; any other text turns it on, and an absent member leaves
        // it unchanged.
        f.forceBindUIShowSwitch = stringValue(*flag, "forceBindUIShowSwitch") != L"0";
    }
    if (const Json* flag = find(reply, "forceOtherPlatformUserBindUIShowSwitch")) {
        f.forceOtherPlatformUserBindUIShowSwitch =
            stringValue(*flag, "forceOtherPlatformUserBindUIShowSwitch") != L"0";
    }
    return true;
}

// The parser's message quotes the bytes it stopped at, which may be part of the session id:
// only the position is logged.
std::string init_failure_text(const std::exception& e) {
    if (const auto* syntax = dynamic_cast<const Json::parse_error*>(&e)) {
        return "syntax error at byte " + std::to_string(syntax->byte);
    }
    return exception_message(e);
}

}  // namespace

bool InitInfo::praseToBaseInfo(const std::wstring& reply) {
    // Work on a copy and publish it whole whatever the outcome: what was read before a
    // failure stays, and no reader sees a half-written text.
    Fields working = get();
    bool accepted = false;
    const std::optional<std::string> failure = failure_of(
        [&] {
            Json parsed = VenlarkJson::parse(reply);
            working.replyJson = parsed;
            accepted = PlatformInterfaceVersion.get() == 2 ? parseVersion2(parsed, working)
                                                           : parseVersion1(parsed, working);
        },
        init_failure_text);
    if (failure) {
        LogA(kLogError, "info", "praseToBaseInfo is error, e == {}", *failure);
        accepted = false;
    }
    fields_.write([&working](Fields& f) { f = std::move(working); });
    return accepted;
}

InitInfo::Fields InitInfo::get() const {
    return fields_.get();
}

#define VENLARK_INITINFO_GETTER(type, name, field)                            \
    type InitInfo::name() const {                                             \
        return fields_.read([](const Fields& f) -> type { return f.field; }); \
    }

VENLARK_INITINFO_GETTER(std::wstring, getSessionId, sessionId)
VENLARK_INITINFO_GETTER(std::wstring, getUcenterEntryUrl, ucenterEntryUrl)
VENLARK_INITINFO_GETTER(std::wstring, getUcenterCoreUrl, ucenterCoreUrl)
VENLARK_INITINFO_GETTER(std::wstring, getUcenterHeartbeatUrl, ucenterHeartbeatUrl)
VENLARK_INITINFO_GETTER(std::wstring, getBcenterUrl, bcenterUrl)
VENLARK_INITINFO_GETTER(std::wstring, getStatisUrl, statisUrl)
VENLARK_INITINFO_GETTER(std::wstring, getInitGscFront, initGscFront)
VENLARK_INITINFO_GETTER(std::wstring, getHeartBeatInterval, heartBeatInterval)
VENLARK_INITINFO_GETTER(std::wstring, getPingUrl, pingUrl)
VENLARK_INITINFO_GETTER(int32_t, getInitLoginAndRegistType, initLoginAndRegistType)
VENLARK_INITINFO_GETTER(int32_t, getIdentityAuth, identityAuth)
VENLARK_INITINFO_GETTER(int32_t, getPayIdentityAuth, payIdentityAuth)

#undef VENLARK_INITINFO_GETTER
