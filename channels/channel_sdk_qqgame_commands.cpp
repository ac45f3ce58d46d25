// The QQ game hall channel's commands: pay, exit, the callback-address test and the
// extension keys.
#include <stdexcept>

#include "account/Venlark_Pay_Context.h"
#include "channels/channel_sdk_qqgame.h"
#include "channels/channel_shared_bodies.h"
#include "channels/game_websocket_client.h"
#include "core/DataHelper.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "net/OrderInfo.h"

namespace {

// Used by both pay steps, so the game reads the same text whether the link is found down in
// Channel_Pay_Prepare or the send fails in Channel_Pay.
const wchar_t* const kNoLinkPayText = L"与大厅连接已断开,无法使用充值功能,请重新从打开游戏";
Json text_of(const std::wstring& value) {
    return VenlarkJson::text(value);
}

// A number, a real or a boolean; anything else is an error the forwarder answers with -1.
bool non_zero(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0.0;
    throw std::runtime_error("type must be number, but is " + std::string(value.type_name()));
}

}  // namespace

// Puts the hall identity and the goods address into the context's pcParams. The link is tested
// first, and a link that is down is the one refusal reported through the pay callback; a missing
// goodsurl or a null context just answers -2.
int channel_sdk_qqgame::Channel_Pay_Prepare(Venlark_Pay_Context* context, Json jsonParams) {
    if (!link_up()) {
        Log(kLogError, L"trace", L"Channel_Pay_Prepare, {}", kNoLinkPayText);
        callback_pay_result(102, L"", kNoLinkPayText);
        return -2;
    }
    if (!jsonParams.is_object() || !jsonParams.contains("goodsurl")) {
        Log(kLogError, L"trace",
            L"Channel_Pay_Prepare,此渠道调用Venlark_Pay时需要在jsonParams中增加参数goodsurl");
        return -2;
    }
    const std::wstring goodsurl = VenlarkJson::strict_text(jsonParams["goodsurl"]);
    if (context == nullptr) return -2;
    const Identity id = identity();
    Json& params = context->pcParams;
    // An existing object keeps its other members and only the six names below are overwritten;
    // anything else is replaced by an empty object.
    if (!params.is_object()) params = Json::object();
    params["openid"] = text_of(id.openid);
    params["openkey"] = text_of(id.openkey);
    params["pf"] = text_of(id.pf);
    params["pfkey"] = text_of(id.pfkey);
    params["zoneid"] = "0";
    params["goodsurl"] = text_of(goodsurl);
    return 0;
}

int channel_sdk_qqgame::Channel_Pay(Venlark_Pay_Context* context) {
    // An order the hall cannot be asked to pay is refused, as an order is that opens no page.
    return channel_guarded_pay(context, [&] {
        const Json data = mSdkContext.mOrderInfo().getData();
        std::wstring goodstokenurl;
        if (data.is_object() && data.contains("goodstokenurl")) {
            goodstokenurl = VenlarkJson::strict_text(data["goodstokenurl"]);
        }
        const Identity id = identity();
        Json param = Json::object();
        param["action"] = "buy";
        param["appid"] = text_of(id.appId);
        param["goodstokenurl"] = text_of(goodstokenurl);
        param["openid"] = text_of(id.openid);
        param["openkey"] = text_of(id.openkey);
        Json frame = {{"cmd", "pay"}, {"param", param}};
        Json shown = frame;
        shown["param"]["openkey"] = text_of(DataHelper::MaskText(id.openkey));
        // The game hears of a pay that cannot reach the hall: refused now, or dropped when the
        // link ends before the frame went out (then on the link's poll thread).
        auto report = [] { callback_pay_result(102, L"", kNoLinkPayText); };
        if (!send(frame, VenlarkJson::dump(shown), report)) report();
        return 0;
    });
}

// Tells the hall that the game is leaving. The result of the send is ignored, so the answer is 0
// with or without a link.
int channel_sdk_qqgame::Channel_ExitGame() {
    if (link()) {
        const Json frame = {{"cmd", "game_exit"}};
        send(frame, VenlarkJson::dump(frame));
    }
    return 0;
}

bool channel_sdk_qqgame::Channel_SetSpecialAttributes(Json orderData) {
    return channel_shared_callback_address_test(orderData);
}

int channel_sdk_qqgame::Venlark_Channel_Spreads(const wchar_t* key,
                                                const wchar_t* jsonExtendParams) {
    const std::wstring keyText = key == nullptr ? std::wstring() : std::wstring(key);
    const std::wstring extendText =
        jsonExtendParams == nullptr ? std::wstring() : std::wstring(jsonExtendParams);
    Json parsed;
    if (jsonExtendParams == nullptr || !VenlarkJson::try_parse(extendText, parsed)) {
        Log(kLogNormal, L"trace",
            L"Venlark_Channel_Spreads被调用, key={0},jsonExtendParams={1},"
            L"jsonExtendParams不是合法的json格式",
            keyText, DataHelper::MaskJsonForLog(extendText));
        return 0;
    }
    if (!link_up()) {
        Log(kLogNormal, L"trace",
            L"Venlark_Channel_Spreads被调用, key={0},jsonExtendParams={1},"
            L"大厅连接已断开且未恢复连接,无法执行扩展功能",
            keyText, DataHelper::MaskJsonForLog(extendText));
        return 0;
    }
    if (keyText == L"send_qqgame_cmd") {
        if (auto current = link()) current->send_text(VenlarkJson::dump(parsed));
        return 0;
    }
    const bool show = keyText == L"set_window_show";
    if (show || keyText == L"set_window_topmost") {
        const char* member = show ? "show" : "topmost";
        if (!parsed.is_object() || !parsed.contains(member)) {
            Log(kLogNormal, L"trace",
                L"Venlark_Channel_Spreads被调用, key={0},jsonExtendParams={1},"
                L"jsonExtendParams需要提供参数\"{2}\",{3}",
                keyText, DataHelper::MaskJsonForLog(extendText), show ? L"show" : L"topmost",
                show ? L"可选值为0(隐藏)和1(显示)" : L"可选值为0(取消)和1(置顶)");
            return 0;
        }
        const bool on = non_zero(parsed[member]);
        const VpWindow window = window_.load();
        if (window != 0) {
            if (show) {
                venlark_platform_show_window(window, on ? VP_SW_SHOW : VP_SW_HIDE);
            } else {
                venlark_platform_set_window_pos(window, on ? VP_HWND_TOPMOST : VP_HWND_NOTOPMOST, 0,
                                                0, 0, 0, VP_SWP_NOSIZE | VP_SWP_NOMOVE);
            }
        }
        return 0;
    }
    if (keyText == L"get_qqgame_params") {
        const Identity id = identity();
        Json params = Json::object();
        params["openid"] = text_of(id.openid);
        params["openkey"] = text_of(id.openkey);
        params["pf"] = text_of(id.pf);
        params["pfkey"] = text_of(id.pfkey);
        callback_channel_spreads_result(keyText, VenlarkJson::dump_wide(params));
        return 0;
    }
    return -1;
}
