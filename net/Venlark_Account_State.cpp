#include "net/Venlark_Account_State.h"

#include <utility>

#include "core/Venlark_Globals.h"
#include "net/UserInfo.h"

std::mutex mAccountStateMutex;
std::wstring loginUUID;
std::wstring payUUID;

std::wstring current_login_uuid() {
    std::lock_guard<std::mutex> lock(mAccountStateMutex);
    return loginUUID;
}

std::wstring current_pay_uuid() {
    std::lock_guard<std::mutex> lock(mAccountStateMutex);
    return payUUID;
}

UserIds current_user_ids() {
    // A login may write the user in steps under this mutex; a parse writes it under the
    // record's own lock alone. Holding both covers either.
    std::lock_guard<std::mutex> lock(mAccountStateMutex);
    UserInfo::Fields user = mSdkContext.mUserInfo().get();
    return {std::move(user.userId), std::move(user.tokenId), std::move(user.userPlatformId)};
}
