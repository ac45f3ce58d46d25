#include "view/Venlark_Account_Bind_List.h"

#include <mutex>

#include "core/DataHelper.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Json.h"
#include "net/ServiceUtilities.h"
#include "net/UserInfo.h"
#include "net/Venlark_Account_State.h"

std::wstring build_account_bind_list() {
    Json bindings;
    std::wstring emailAccount;
    {
        // One snapshot: an e-mail bind writes both under this mutex.
        std::lock_guard<std::mutex> lock(mAccountStateMutex);
        mSdkContext.mUserInfo().update([&](UserInfo::Fields& user) {
            bindings = user.binddingInfo;
            emailAccount = user.emailAccount;
        });
    }
    Json entries = Json::object();
    if (bindings.is_array()) {
        for (const Json& record : bindings) {
            const Json* code = VenlarkJson::optional_member(record, "binddingPlatformId");
            if (code == nullptr) continue;
            const std::wstring name = platform_code_to_name(VenlarkJson::strict_text(*code));
            if (!name.empty()) entries[DataHelper::WideToUtf8(name)] = {{"bindstate", "1"}};
        }
    }
    for (const char* name : {"fb", "google", "twitter", "vk"}) {
        if (!entries.contains(name)) entries[name] = {{"bindstate", "0"}};
    }
    if (!emailAccount.empty()) {
        entries["email"] = {{"bindstate", "1"}, {"email", VenlarkJson::text(emailAccount)}};
    } else {
        entries["email"] = {{"bindstate", "0"}, {"email", ""}};
    }
    Json list = Json::object();
    list["data"] = {{"binddingInfo", std::move(entries)}};
    list["desc"] = "ok";
    list["reset"] = "1000";
    list["status"] = "0";
    return VenlarkJson::dump_wide(list);
}
