#include "entry/Venlark_Api_JsonEntries.h"

#include <stdexcept>
#include <vector>

#include "account/Venlark_LoginAuth.h"
#include "channels/Venlark_Channels_Manage.h"
#include "core/GameWindow.h"
#include "core/LocaleRes.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_StatisticsDb_Option.h"
#include "platform/Platform.h"
#include "view/Venlark_Ui_Library.h"
#include "view/Venlark_Web_Bridge.h"

namespace venlark_api {

namespace {

constexpr int32_t kBrowserWidth = 840;
constexpr int32_t kBrowserHeight = 720;
constexpr const char* kParseFailure = "参数[json_str]解析为json对象失败";

std::wstring game_text(const VenlarkChar* text) {
    return DataHelper::FromGameText(text);
}

// A window JSON of two characters or fewer counts as absent; otherwise it must parse.
bool read_window_json(const std::wstring& text, bool given, Json& out) {
    if (!given || text.size() <= 2) return true;
    return DataHelper::TryParseJson(text, out);
}

std::wstring text_member(const Json& object, const char* key) {
    return VenlarkJson::member_text(object, key).value_or(std::wstring());
}

void open_in_system_browser(const std::wstring& url) {
    const std::string address = DataHelper::WideToUtf8(url);
    const std::string scheme = DataHelper::WideToUtf8(DataHelper::ToLower(url.substr(0, 8)));
    if (scheme.rfind("http://", 0) != 0 && scheme.rfind("https://", 0) != 0) {
        Log(kLogError, L"info", L"Open_Web_Browser,只能在浏览器中打开http或https地址,url={}",
            DataHelper::MaskUrlForLog(url));
        return;
    }
    std::string failure;
    if (!venlark::platform::open_url_in_browser(address, &failure)) {
        Log(kLogError, L"info", L"Open_Web_Browser,无法启动系统浏览器,url={},e={}",
            DataHelper::MaskUrlForLog(url), DataHelper::Utf8ToWide(failure));
    }
}

// The header JSON for a log line: its keys, each value masked (Authorization and Cookie values
// go there). A text that is not a JSON object is masked whole.
std::wstring masked_headers(const std::wstring& text) {
    if (text.empty()) return text;
    Json parsed;
    if (!VenlarkJson::try_parse(text, parsed) || !parsed.is_object()) {
        return DataHelper::MaskText(text);
    }
    for (auto& [key, value] : parsed.items()) {
        std::wstring shown;
        if (!VenlarkJson::as_text(value, shown)) shown = VenlarkJson::dump_wide(value);
        value = VenlarkJson::text(DataHelper::MaskText(shown));
    }
    return DataHelper::CutForLog(VenlarkJson::dump_wide(parsed));
}

// The values of `keys` as texts; a missing key gives false, an unreadable value throws.
bool read_texts(const Json& object, std::initializer_list<const char*> keys,
                std::vector<std::wstring>& out) {
    if (!object.is_object()) return false;
    for (const char* key : keys) {
        if (!object.contains(key)) return false;
    }
    for (const char* key : keys) {
        std::wstring value;
        if (!VenlarkJson::as_text(object.at(key), value)) {
            throw std::invalid_argument(std::string("[") + key + "] can't be read as text");
        }
        out.push_back(std::move(value));
    }
    return true;
}

// The common frame of the three account entries: parse, check the keys, pass the texts on.
// Everything that can throw runs inside failure_of; clang-tidy 14 loses that catch through the
// template instances.
template <typename Start>
// NOLINTNEXTLINE(bugprone-exception-escape): see above
int account_entry(const char* name, const std::wstring& text,
                  std::initializer_list<const char*> keys, const char* missingMessage,
                  Start&& start) noexcept {
    auto run = [&]() -> int {
        Json parsed;
        // An empty text parses as null and fails the key check below.
        if (!DataHelper::TryParseJson(text, parsed)) {
            LogA(kLogError, "info", "{} at line {},{}", name, __LINE__, kParseFailure);
            return -1;
        }
        std::vector<std::wstring> values;
        if (!read_texts(parsed, keys, values)) {
            LogA(kLogError, "info", "{} at line {},{}", name, __LINE__, missingMessage);
            return -1;
        }
        start(values);
        return 0;
    };
    int result = -1;
    const std::optional<std::string> failure = failure_of([&] { result = run(); });
    if (!failure) return result;
    LogA(kLogError, "info", "{} at line {},exception={}", name, __LINE__, *failure);
    return -1;
}

void trace_call(const char* name, const std::wstring& shown) {
    if (TraceOn()) LogA(kLogNormal, "trace", "{}({})", name, shown);
}

}  // namespace

std::wstring masked_for_log(const std::wstring& text) {
    // These entries carry passwords and names: a text that is no object may be one whole.
    Json parsed;
    if (!VenlarkJson::try_parse(text, parsed) || !parsed.is_object()) return L"******";
    return DataHelper::MaskJsonForLog(text);
}

void Open_Web_Browser(const VenlarkChar* url, const VenlarkChar* windowParamJson,
                      const VenlarkChar* httpHeaderJson) {
    run_guarded("info", "Open_Web_Browser exception e = {}", [&] {
        const std::wstring address = game_text(url);
        const std::wstring window = game_text(windowParamJson);
        const std::wstring headers = masked_headers(game_text(httpHeaderJson));
        // The lines show the address with its query values masked, the window JSON masked.
        const std::wstring shownAddress = DataHelper::MaskUrlForLog(address);
        const std::wstring shownWindow = DataHelper::MaskJsonForLog(window);
        if (TraceOn()) {
            Log(kLogNormal, L"trace", L"Open_Web_Browser({},{},{})", shownAddress, shownWindow,
                headers);
        }
        Json windowJson;
        if (!read_window_json(window, windowParamJson != nullptr, windowJson)) {
            Log(kLogError, L"trace",
                L"Open_Web_Browser({},{},{}),windowParamJson参数应当为json格式", shownAddress,
                shownWindow, headers);
            return;
        }
        Json headerJson;
        if (!read_window_json(game_text(httpHeaderJson), httpHeaderJson != nullptr, headerJson)) {
            Log(kLogError, L"trace", L"Open_Web_Browser({},{},{}),httpHeaderJson参数应当为json格式",
                shownAddress, shownWindow, headers);
            return;
        }
        if (windowJson.is_object() && text_member(windowJson, "cef_browser") == L"1") {
            const intptr_t parent = parse_window_handle(text_member(windowJson, "GameWindowHwnd"));
            sdk_ui_callback_ptr callback = Venlark_Web_Bridge::create_callback(
                kBrowserWidth, kBrowserHeight, Venlark_Web_Bridge::screen_dpi(), 1,
                reinterpret_cast<void*>(parent));
            Venlark_Ui_Library::show_login_browser(std::move(callback), address, mLocaleName.get());
            return;
        }
        open_in_system_browser(address);
    });
}

int Venlark_LoginEx(const VenlarkChar* json) {
    try {
        const std::wstring text = game_text(json);
        if (TraceOn()) trace_call("Venlark_LoginEx", masked_for_log(text));
        return Venlark_Channels_Manage::Venlark_LoginEx(text.c_str());
    } catch (...) {
        return -2;
    }
}

int Venlark_Register(const VenlarkChar* json_str) {
    std::wstring text;
    try {
        text = game_text(json_str);
        if (TraceOn()) trace_call("Venlark_Register", masked_for_log(text));
    } catch (...) {
        return -1;
    }
    return account_entry(
        "Venlark_Register", text, {"loginName", "userPwd"},
        "参数[json_str]必须包含正确的登陆用户名(loginName)和用户登陆密码(userPwd)字段",
        [](std::vector<std::wstring>& v) { Venlark_LoginAuth::VenlarkRegister(v[0], v[1]); });
}

int IdentityAuthentication(const VenlarkChar* json_str) {
    std::wstring text;
    try {
        text = game_text(json_str);
        if (TraceOn()) {
            trace_call("IdentityAuthentication", masked_for_log(text));
        }
    } catch (...) {
        return -1;
    }
    return account_entry("IdentityAuthentication", text, {"idType", "realName", "idNum"},
                         "参数[json_str]必须包含证件类型(idType,默认为0:身份证),真实姓名("
                         "realName)和证件号(idNum)字段",
                         [](std::vector<std::wstring>& v) {
                             Venlark_LoginAuth::IdentityAuthentication(v[0], v[1], v[2]);
                         });
}

int GetPROTOCOL(const VenlarkChar* text) {
    const std::optional<std::string> failure = failure_of([&] {
        if (TraceOn()) trace_call("GetPROTOCOL", DataHelper::MaskJsonForLog(game_text(text)));
        Venlark_LoginAuth::GetPROTOCOL();
    });
    if (!failure) return 0;
    LogA(kLogError, "info", "{} at line {},exception={}", "GetPROTOCOL", __LINE__, *failure);
    return -1;
}

int ConfirmationProtocol(const VenlarkChar* json_str) {
    std::wstring text;
    try {
        text = game_text(json_str);
        if (TraceOn()) trace_call("ConfirmationProtocol", DataHelper::MaskJsonForLog(text));
    } catch (...) {
        return -1;
    }
    return account_entry(
        "ConfirmationProtocol", text, {"ConfirmUserAgreementVer", "ConfirmPrivacyAgreementVer"},
        "参数[json_str]必须包含用户协议版本号(ConfirmUserAgreementVer)和隐私协议版本号("
        "ConfirmPrivacyAgreementVer)字段",
        [](std::vector<std::wstring>& v) {
            Venlark_StatisticsDb_Option::setUserData(L"User", L"ConfirmUserAgreementVer", v[0]);
            Venlark_StatisticsDb_Option::setUserData(L"User", L"ConfirmPrivacyAgreementVer", v[1]);
        });
}

}  // namespace venlark_api
