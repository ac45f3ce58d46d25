#include "net/Init_Net_callback.h"

#include <exception>
#include <map>

#include "core/Venlark_Core_Hooks.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Init_Config.h"
#include "core/Venlark_Json.h"
#include "core/Venlark_Log.h"
#include "net/Venlark_Net_Hooks.h"

std::wstring Init_Net_callback::resultJson(bool success) {
    Json result = Json::object();
    result["code"] = "0";
    result["desc"] = success ? "" : "0";
    // From sdk.cfg, not from the INIT reply.
    result["protocolSwitch"] = mEnableProtocolPrompt.get();
    result["success"] = success ? "1" : "0";
    return VenlarkJson::dump_wide(result);
}

void Init_Net_callback::InitSuccess(int flag) {
    Log(kLogNormal, L"info", L"InitSuccess, flag == {}", flag);
    run_init_success_hook();
    std::wstring json = resultJson(true);
    // Once slot 4 is on its way the game has its answer: a throw from here on is logged and
    // never turns into a second, failed, report.
    run_guarded("info", "Init_Net_callback::InitSuccess exception e = {}",
                [&] { callback_init_result(true, json); });
}

void Init_Net_callback::InitFail(int flag) {
    Log(kLogNormal, L"info", L"InitFail, flag == {}", flag);
    std::wstring json = resultJson(false);
    // Like every "sdk-act" event, not recorded once the game switched them off.
    if (mSdkActLogEnabled.load()) {
        run_guarded("info", "Init_Net_callback::InitFail exception e = {}", [flag] {
            Json params = Json::object();
            params["flag"] = flag;
            params["message"] = VenlarkJson::text(L"SDK初始化失败");
            std::map<std::wstring, std::wstring> event{
                {L"eventKey", L"SdkNetInitFail"},
                {L"eventParams", VenlarkJson::dump_wide(params)},
            };
            send_game_info_log(L"118", L"sdk-act", event);
        });
    }
    callback_init_result(false, json);
}
