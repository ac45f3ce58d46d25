// The UserInfo model: the logged-in user, filled from the platform's login replies.
// Written by the login result handlers (pool workers, or the UI library's thread for a login
// with another platform's account) and by logout; read by request bodies and the
// client-information block on any thread. Behind its own lock (core/Guarded.h): every accessor
// holds it while it copies a field in or out, and each parser holds it for its whole run, so a
// reader never sees half a reply. Parsers write the fields directly and never call the
// accessors.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/Guarded.h"
#include "core/Venlark_Json.h"

class UserInfo {
  public:
    struct Fields {
        std::wstring userId;
        std::wstring tokenId;
        std::wstring accountPlatformId;
        std::wstring userName;
        std::wstring nickName;
        std::wstring email;
        std::wstring emailAccount;
        std::wstring phone;
        std::wstring loginType;
        Json returnJson;
        int32_t bindPhoneIsNeed = 0;
        std::wstring loginTime;
        int32_t isLimit = 0;
        std::wstring limitDesc;
        std::wstring deviceUniqueId;
        std::wstring originalUserType;
        std::wstring currentUserType;
        std::wstring userPlatformId;
        Json binddingInfo;
        std::wstring kestId;
        Json realnameLimit;
        std::wstring identityStatus;
        std::wstring idNum;
        std::wstring realName;
        std::wstring loginToken;
        std::wstring isNeedActivate;
        std::wstring activateTokenId;
    };

    // A copy of every field, taken under the lock.
    Fields get() const { return fields_.get(); }

    // Runs `change` on the fields under the lock; `change` must not call back into UserInfo.
    template <typename Change>
    void update(Change&& change) {
        fields_.write(std::forward<Change>(change));
    }

    // A user-center reply ("data" object, or the reply itself when it has none). Throws the
    // reply's first unreadable member to the caller; fields read before it keep their values.
    void praseLoginInfo(const Json& reply);
    // A quick-login reply. False, with the failure logged, when it could not be read whole;
    // fields read before the failure keep their values.
    bool praseToBaseInfo(const Json& reply);
    // Rebuilds the binding list from a reply's "bindInfo"; throws on a malformed element and
    // then keeps the old list.
    void updateUserBindingInfo(const Json& list);

    std::wstring getUserId() const { return copy(&Fields::userId); }
    std::wstring getTokenId() const { return copy(&Fields::tokenId); }
    void setTokenId(std::wstring value) { put(&Fields::tokenId, std::move(value)); }
    void setAccountPlatformId(std::wstring value) {
        put(&Fields::accountPlatformId, std::move(value));
    }
    std::wstring getUserName() const { return copy(&Fields::userName); }
    std::wstring getEmail() const { return copy(&Fields::email); }
    void setEmail(std::wstring value) { put(&Fields::email, std::move(value)); }
    void setEmailAccount(std::wstring value) { put(&Fields::emailAccount, std::move(value)); }
    std::wstring getPhone() const { return copy(&Fields::phone); }
    void setPhone(std::wstring value) { put(&Fields::phone, std::move(value)); }
    std::wstring getLoginType() const { return copy(&Fields::loginType); }
    void setLoginType(std::wstring value) { put(&Fields::loginType, std::move(value)); }
    Json getReturnJson() const { return copy(&Fields::returnJson); }
    void setReturnJson(const Json& value) { swapIn(&Fields::returnJson, value); }
    void setLoginTime(std::wstring value) { put(&Fields::loginTime, std::move(value)); }
    void setLimitDesc(std::wstring value) { put(&Fields::limitDesc, std::move(value)); }
    std::wstring getDeviceUniqueId() const { return copy(&Fields::deviceUniqueId); }
    void setDeviceUniqueId(std::wstring value) { put(&Fields::deviceUniqueId, std::move(value)); }
    void setOriginalUserType(std::wstring value) {
        put(&Fields::originalUserType, std::move(value));
    }
    std::wstring getCurrentUserType() const { return copy(&Fields::currentUserType); }
    void setCurrentUserType(std::wstring value) { put(&Fields::currentUserType, std::move(value)); }
    std::wstring getUserPlatformId() const { return copy(&Fields::userPlatformId); }
    Json getBinddingInfo() const { return copy(&Fields::binddingInfo); }
    void setBinddingInfo(const Json& value) { swapIn(&Fields::binddingInfo, value); }
    std::wstring getKestId() const { return copy(&Fields::kestId); }
    void setRealnameLimit(const Json& value) { swapIn(&Fields::realnameLimit, value); }
    void setIdentityStatus(std::wstring value) { put(&Fields::identityStatus, std::move(value)); }
    void setIdNum(std::wstring value) { put(&Fields::idNum, std::move(value)); }
    void setRealName(std::wstring value) { put(&Fields::realName, std::move(value)); }
    void setLoginToken(std::wstring value) { put(&Fields::loginToken, std::move(value)); }
    void setIsNeedActivate(std::wstring value) { put(&Fields::isNeedActivate, std::move(value)); }
    void setActivateTokenId(std::wstring value) { put(&Fields::activateTokenId, std::move(value)); }

  private:
    template <typename T>
    T copy(T Fields::*field) const {
        return fields_.read([field](const Fields& f) { return f.*field; });
    }
    // The value was taken by value, so a field set to itself keeps its text.
    void put(std::wstring Fields::*field, std::wstring value) {
        fields_.write([&](Fields& f) { (f.*field).swap(value); });
    }
    // The copy is made before the lock, so a value read from this record is safe to pass.
    void swapIn(Json Fields::*field, const Json& value) {
        Json copied = value;
        fields_.write([&](Fields& f) { (f.*field).swap(copied); });
    }

    Guarded<Fields> fields_;
};
