// The Pay entry: the game's pay request checked, gathered into one pay context, prepared by
// the channel and queued until a user is logged in.
#include <memory>

#include "account/Venlark_Pay_Context.h"
#include "channels/Venlark_Channels_Manage.h"
#include "core/TaskSystem.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "entry/Venlark_Entry.h"
#include "entry/Venlark_Entry_Pay.h"
#include "info/Venlark_Pay_Handlers.h"

namespace {

// The members of jsonExtendParams, in the order they are checked, with the message of a group
// that misses one.
struct MemberGroup {
    // Refers to the keys without owning them. The lists written in kGroups live as long as that
    // array; a group filled from a temporary list would be left dangling.
    std::initializer_list<const char*> keys;
    const wchar_t* message;
};

// Group order decides which message is logged, because checking stops at the first missing key:
// with only roleID and serverID present, rolelv fails first and the role message appears, not the
// one for gameServerName.
const MemberGroup kGroups[] = {
    {{"roleID", "rolelv", "roleviplv", "roleName"},
     L"jsonExtendParams must contains:roleID,rolelv,roleviplv,roleName"},
    {{"serverID", "gameServerName"}, L"jsonExtendParams must contains:serverID,gameServerName"},
    {{"Params"},
     L"jsonExtendParams must contains:Params 用于透传参数,如果不需要,可以设置为空字符串"},
};

// Swaps the handler in only while the slot is null, so one installed earlier is kept and repeated
// pay calls change nothing.
void install_handler(std::atomic<PayResultHandler>& handler) {
    PayResultHandler expected = nullptr;
    handler.compare_exchange_strong(expected, &Venlark_Entry::ReportPayResult);
}

}  // namespace

int Venlark_Entry::Venlark_Pay(const std::wstring& propId, const std::wstring& chargeCash,
                               const std::wstring& currencyType, const std::wstring& propName,
                               const std::wstring& propCount, const std::wstring& propDes,
                               const std::wstring& Gameurl, const std::wstring& jsonExtendParams) {
    if (!mSdkActLogEnabled.load()) {
        if (TraceOn()) {
            Log(kLogNormal, L"trace",
                L"Venlark_Entry::Venlark_Pay(...),sdk初始化时添加了参数disable_sdk_act_log=1,"
                L"则不应该调用登陆和支付等功能");
        }
        return -1;
    }
    Json extend;  // null for an empty text; a text nested too deeply fails the parse
    if (!DataHelper::TryParseJson(jsonExtendParams, extend)) return -1;
    Log(kLogNormal, L"info",
        L"Venlark_Entry Venlark_Pay propId={},chargeCash={},currencyType={},propName={},"
        L"propCount={},propDes={},Gameurl={},jsonExtendParams={}",
        DataHelper::CutForLog(propId), DataHelper::CutForLog(chargeCash),
        DataHelper::CutForLog(currencyType), DataHelper::CutForLog(propName),
        DataHelper::CutForLog(propCount), DataHelper::CutForLog(propDes),
        DataHelper::MaskUrlForLog(Gameurl), DataHelper::MaskJsonForLog(jsonExtendParams));
    for (const MemberGroup& group : kGroups) {
        for (const char* key : group.keys) {
            if (!extend.is_object() || !extend.contains(key)) {
                Log(kLogError, L"info", L"{}", group.message);
                return -1;
            }
        }
    }
    for (const MemberGroup& group : kGroups) {
        for (const char* key : group.keys) {
            if (!extend.at(key).is_string()) return -1;
        }
    }
    auto member = [&](const char* key) {
        return DataHelper::Utf8ToWide(extend.at(key).get_ref<const std::string&>());
    };

    auto context = std::make_shared<Venlark_Pay_Context>();
    context->propId = propId;
    context->chargeCash = chargeCash;
    context->currencyType = currencyType;
    context->propName = propName;
    context->propCount = propCount;
    context->propDes = propDes;
    context->Gameurl = Gameurl;
    context->Params = member("Params");
    context->rolelv = member("rolelv");
    context->roleviplv = member("roleviplv");
    context->roleId = member("roleID");
    context->roleName = member("roleName");
    context->serverId = member("serverID");
    context->gameServerName = member("gameServerName");

    if (Venlark_Channels_Manage::Channel_Pay_Prepare(context.get(), extend) < 0) return -1;

    install_handler(mPayFailCallback);
    install_handler(mPayResultCallback);
    // A Pay before any login waits without an answer of its own: the log says why.
    if (!mUserLoginSuccess.load()) {
        Log(kLogNormal, L"info",
            L"Venlark_Pay propId={} is held until a login succeeds (Venlark_Login, then slot 6); "
            L"it runs then",
            propId);
    }
    post_after_user_login(Runnable::CreateNew(0, [context]() {
        run_guarded("info", "Venlark_Entry::Venlark_Pay exception e = {}",
                    [&] { Venlark_Entry_Pay::Venlark_Pay_FormSdk(context); });
    }));
    return 0;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): its type is PayResultHandler's
void Venlark_Entry::ReportPayResult(int code, std::wstring text1, std::wstring text2) {
    callback_pay_result(code, text1, text2);
}
