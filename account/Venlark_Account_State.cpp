/*
 * Holds the account mutex and two UUID texts, which the getters copy under it; callers must not
 * already hold it.
 */
#include "account/Venlark_Account_State.h"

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
