/*
 * Builds the bind list as JSON text from one snapshot of the user record. Bound platforms are
 * entered first, the fixed platforms still absent are then marked unbound, and the e-mail entry
 * goes in last.
 */
#include "view/Venlark_Account_Bind_List.h"

#include "core/DataHelper.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Json.h"
#include "net/ServiceUtilities.h"

std::wstring build_account_bind_list() {
    // One copy of the record, so that the list and the e-mail account belong to one user.
    const UserInfo::Fields user = mSdkContext.mUserInfo.get();

    Json bound = Json::object();
    // Anything but an array counts as no bindings. Records without a platform id, or whose code
    // gives an empty name, are left out, and two records of one platform share a single entry.
    if (user.binddingInfo.is_array()) {
        for (const Json& record : user.binddingInfo) {
            const Json* code = VenlarkJson::optional_member(record, "binddingPlatformId");
            if (code == nullptr) continue;
            const std::string name =
                DataHelper::WideToUtf8(platform_code_to_name(VenlarkJson::strict_text(*code)));
            if (!name.empty()) bound[name] = {{"bindstate", "1"}};
        }
    }
    // Runs after the records so that a "1" set above is kept.
    for (const char* name : {"fb", "google", "twitter", "vk"}) {
        if (!bound.contains(name)) bound[name] = {{"bindstate", "0"}};
    }
    Json email = Json::object();
    email["bindstate"] = user.emailAccount.empty() ? "0" : "1";
    email["email"] = VenlarkJson::text(user.emailAccount);
    bound["email"] = std::move(email);

    Json list = Json::object();
    list["data"] = {{"binddingInfo", std::move(bound)}};
    list["desc"] = "ok";
    list["reset"] = "1000";
    list["status"] = "0";
    return VenlarkJson::dump_wide(list);
}
