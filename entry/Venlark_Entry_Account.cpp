#include "entry/Venlark_Entry_Account.h"

#include <atomic>
#include <map>
#include <optional>
#include <string>

#include "channels/Venlark_Channels_Manage.h"
#include "core/DataHelper.h"
#include "core/TaskSystem.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "entry/Venlark_Entry.h"
#include "net/GetDataRequest.h"
#include "net/RequestParamMaps.h"
#include "net/Venlark_Account_State.h"
#include "net/Venlark_GetData.h"

void Venlark_Entry_Account::Venlark_Login(int loginFlag) {
    mLoginType.store(p_channel_sdk_interface.load() != nullptr ? 1 : 0);
    run_guarded("info", "Venlark_Entry_Account::Venlark_Login exception e = {}", [] {
        const std::wstring uuid =
            DataHelper::AnsiToWide(DataHelper::UuidToString(DataHelper::GenerateTimeUuid()));
        {
            std::lock_guard<std::mutex> lock(mAccountStateMutex);
            loginUUID = uuid;
        }
        // The last group is the MAC address.
        Log(kLogNormal, L"msg", L"Venlark_Login loginUUID == {}{}", uuid.substr(0, 24),
            DataHelper::MaskText(uuid.substr(24)));
        Json params = Json::object();
        params["message"] = "调用登录接口开始";
        params["loginUUID"] = VenlarkJson::text(uuid);
        Venlark_Entry::Venlark_SendGameInfoLog(L"118", L"sdk-act",
                                               {{L"eventKey", L"BaseSdkLoginStart"},
                                                {L"eventParams", VenlarkJson::dump_wide(params)}});
    });
    Venlark_Channels_Manage::Venlark_Login(loginFlag);
}

void Venlark_Entry_Account::Venlark_SetGameInfo(int type, const wchar_t* jsonExtendParams) {
    run_guarded("info", "Venlark_Entry_Account::Venlark_SetGameInfo exception e = {}", [&] {
        const Json role =
            VenlarkJson::parse(jsonExtendParams == nullptr ? std::wstring() : jsonExtendParams);
        auto has = [&](const char* key) { return role.is_object() && role.contains(key); };
        if (!has("roleID") || !has("rolelv") || !has("roleviplv") || !has("roleName")) {
            Log(kLogError, L"info",
                L"jsonExtendParams must contains:roleID,rolelv,roleviplv,roleName");
            return;
        }
        if (!has("serverID") || !has("gameServerName")) {
            Log(kLogError, L"info", L"jsonExtendParams must contains:serverID,gameServerName");
            return;
        }
        // Every member must be a text; a number or anything else throws before RoleInfo changes.
        auto text = [&](const char* key) {
            return DataHelper::Utf8ToWide(role.at(key).get<std::string>());
        };
        const std::wstring gameServerName = text("gameServerName");
        const std::wstring serverId = text("serverID");
        const std::wstring roleName = text("roleName");
        const std::wstring roleId = text("roleID");
        const std::wstring rolelv = text("rolelv");
        const std::wstring roleviplv = text("roleviplv");
        {
            std::lock_guard<std::mutex> lock(mAccountStateMutex);
            mSdkContext.mRoleInfo.update([&](RoleInfo::Fields& fields) {
                fields.gameServerName = gameServerName;
                fields.serverId = serverId;
                fields.roleName = roleName;
                fields.roleId = roleId;
                fields.rolelv = rolelv;
                fields.roleviplv = roleviplv;
            });
        }
        const std::map<std::wstring, std::wstring> event = {{L"roleLevel", rolelv},
                                                            {L"roleVipLevel", roleviplv}};
        if (type == 1) {
            Venlark_Entry::Venlark_SendGameInfoLog(L"6", L"role-register", event);
        } else if (type == 2) {
            Venlark_Entry::Venlark_SendGameInfoLog(L"7", L"role-login", event);
        }
        SendGameInfo();
    });
}

void Venlark_Entry_Account::SendGameInfo() {
    post_task([] {
        run_guarded("info", "Venlark_Entry_Account::SendGameInfo exception e = {}", [] {
            const std::wstring reply = Venlark_GetData::getdata(USER_ROLE_INFO, nullptr);
            if (TraceOn()) {
                Log(kLogNormal, L"trace", L"Venlark_Entry_Account::SendGameInfo(),response={}",
                    DataHelper::MaskJsonForLog(reply, DataHelper::kMaskNonJsonWhole));
            }
        });
    });
}
