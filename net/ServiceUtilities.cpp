#include "net/ServiceUtilities.h"

#include <fmt/xchar.h>

#include "core/DataHelper.h"
#include "core/DeviceInfo.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"
#include "net/InitInfo.h"

std::wstring customerServiceUrl;

namespace {

struct PlatformName {
    const wchar_t* code;
    const wchar_t* name;
};
// Both lookups scan this table, so a new pair added here works in both directions.
constexpr PlatformName kPlatforms[] = {
    {L"0330", L"google"}, {L"0231", L"fb"}, {L"0325", L"twitter"}, {L"0488", L"vk"}};

std::wstring device(const wchar_t* name) {
    return getDeviceInfoValue(std::wstring(L"p_info_") + name);
}

// Standard Base64 with a line feed after every 72 characters and one at the end.
std::string base64InLines(const std::string& bytes) {
    // Encoding comes first and cutting second, so the line feeds are not part of the encoded data.
    // For example, 100 bytes give 136 characters, cut into lines of 72 and 64.
    std::string oneLine = DataHelper::Base64Encode(
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::string lines;
    for (size_t at = 0; at < oneLine.size(); at += 72) {
        lines += oneLine.substr(at, 72);
        lines += '\n';
    }
    // Empty input never enters the loop, so the closing line feed is supplied here.
    return lines.empty() ? std::string("\n") : lines;
}

}  // namespace

std::wstring platform_code_to_name(const std::wstring& code) {
    for (const PlatformName& platform : kPlatforms) {
        if (code == platform.code) return platform.name;
    }
    return std::wstring();
}

// The fallback does not round-trip: "0001" is not in the table, so platform_code_to_name turns it
// into an empty text.
std::wstring platform_name_to_code(const std::wstring& name) {
    for (const PlatformName& platform : kPlatforms) {
        if (name == platform.name) return platform.code;
    }
    return L"0001";
}

// The dash keeps an empty value visible as a field of its own.
std::wstring append_field(const std::wstring& value) {
    return value.empty() ? std::wstring(L"-|") : value + L"|";
}

std::wstring build_service_code() {
    const Venlark_Init_Config config = current_init_config();
    const RoleInfo::Fields role = mSdkContext.mRoleInfo.get();
    const std::wstring summary = fmt::format(
        L"serviceId = {};channelId = {};deviceGroupId = {};localeId = {};statisticsUrl = {};"
        L"initUrl len = {}",
        config.serviceId, config.channelId, config.deviceGroupId, config.localeId,
        config.initStatisticsUrl, config.initUrls.size());
    // `shown` is the code for the log line: the device's identity masked.
    std::wstring joined;
    std::wstring shown;
    auto add = [&](const std::wstring& piece) {
        joined += piece;
        shown += piece;
    };
    auto addDevice = [&](const wchar_t* name, bool identity) {
        const std::wstring value = device(name);
        joined += value;
        shown += identity && !value.empty() ? DataHelper::MaskText(value) : value;
    };
    add(append_field(summary));
    addDevice(L"mac", true);
    add(append_field(L"-"));
    add(append_field(L"-"));
    for (const wchar_t* name : {L"model", L"os", L"screensize", L"udid", L"brand", L"simtype"}) {
        addDevice(name, std::wstring_view(name) == L"udid");
    }
    add(append_field(L"0"));
    add(append_field(mSdkVersion));
    add(append_field(role.mGameVersion));
    add(append_field(role.mExtraVersion));
    addDevice(L"imei", true);
    addDevice(L"UserAdvId", true);
    addDevice(L"number", true);
    add(append_field(mSdkVersion));
    Log(kLogNormal, L"info", L"Venlark service code ={}", shown);

    std::wstring code = DataHelper::AnsiToWide(base64InLines(DataHelper::WideToAnsi(joined)));
    // The Base64 form, which anyone can decode, is masked whole.
    Log(kLogNormal, L"info", L" Venlark service base 64code len ={0},code ={1}", code.size(),
        DataHelper::MaskText(code));
    return code;
}

void build_customer_service_url() {
    std::wstring address = mSdkContext.mInitInfo().getInitGscFront();
    Log(kLogNormal, L"info", L"service getGscFrontUrl ={}", address);
    if (address.empty()) address = current_init_config().initGscUrl;
    if (address.empty()) {
        customerServiceUrl.clear();
        return;
    }
    const std::wstring lower = DataHelper::ToLower(address);
    std::wstring scheme;
    if (lower.rfind(L"http://", 0) == 0) {
        scheme = L"http://";
    } else if (lower.rfind(L"https://", 0) == 0) {
        scheme = L"https://";
    }
    if (!scheme.empty()) {
        const std::wstring rest = address.substr(scheme.size());
        const size_t slash = rest.find(L'/');
        const std::wstring host =
            slash == std::wstring::npos || slash == 0 ? rest : rest.substr(0, slash);
        customerServiceUrl = scheme + host + L"/customerservice/sdk/" + L"001012.htm";
    }
    Log(kLogNormal, L"info", L"service initUrl ={}", customerServiceUrl);
}
