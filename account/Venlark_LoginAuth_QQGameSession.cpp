// The QQ game hall's session check: one synchronous request on the account heartbeat thread.
// The thread carries the heartbeat's stop, so quit ends a check in flight at once (an empty
// reply, a failed check) instead of waiting for the transport's time-out.
#include "account/Venlark_LoginAuth.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Json.h"
#include "core/Venlark_Log.h"
#include "net/Venlark_GetData.h"

bool Venlark_LoginAuth::CheckQQGameSession(const std::wstring& openid,
                                           const std::wstring& openkey) {
    bool valid = false;
    run_guarded("info", "Venlark_LoginAuth::CheckQQGameSession exception e = {}", [&] {
        GetDataRequest request;
        request.params[L"openid"] = openid;
        request.params[L"openkey"] = openkey;
        const std::wstring reply = Venlark_GetData::getdata(QQGAME_LOGIN_CHECK, &request);
        if (reply.empty()) return;
        // A reply that is not JSON is a failed check, so the hall waits for its retry time.
        Json parsed;
        if (!VenlarkJson::try_parse(reply, parsed)) {
            Log(kLogError, L"info", L"Venlark_LoginAuth::CheckQQGameSession reply is not json");
            return;
        }
        const Json* status = VenlarkJson::optional_member(parsed, "status");
        std::wstring text;
        valid = status != nullptr && VenlarkJson::as_text(*status, text) && text == L"1000";
    });
    return valid;
}
