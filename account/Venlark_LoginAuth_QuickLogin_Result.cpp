// The login result of the quick-login family: the channel's quick login, the login with another
// platform's account and the e-mail account login apply a reply in the same steps, with the
// differences of their Variant.
#include <mutex>
#include <stdexcept>

#include "account/Venlark_Account_HeartBeat.h"
#include "account/Venlark_LoginAuth_QuickLogin.h"
#include "account/Venlark_LoginAuth_Reply.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "info/Venlark_Statics.h"
#include "info/Venlark_StatisticsDb_Option.h"
#include "info/Venlark_Statistics_Mode.h"
#include "net/RequestParamMaps.h"
#include "net/UserInfo.h"
#include "net/Venlark_Account_State.h"

namespace {

using VenlarkJson::optional_member;
using VenlarkJson::required_member;
using VenlarkJson::strict_text;

// Under mAccountStateMutex.
std::wstring mExtendInfo;
// Written only by a successful login that takes the full path in success(), whereas mExtendInfo is
// taken from any readable reply that carries it, even a failed one. The two can therefore stem
// from different replies.
std::wstring mBindingMode;

// An id of 10 characters is ignored, one of 11 is accepted; the device login applies the same
// bound to the kept original id.
constexpr size_t kMinNewDeviceIdLength = 11;

const wchar_t* const kClosureKey = L"venlark_account_closure_customer_service_msg";
const wchar_t* const kNoDataKey = L"venlark_http_error_nodata";

// The constants below fill this struct by position. Five of its fields are bools, so a field
// inserted or moved here silently shifts their meaning unless all three constants change with it.
struct Variant {
    const wchar_t* traceName;      // null: no trace line
    bool answersPage;              // the channel's quick login has no page
    bool extendInfoAnyJson;        // else "extendInfo" must be a text
    const wchar_t* closedMessage;  // message of the closed account with a configured uid
    bool logoutFirst;              // the game hears a logout before the success
    bool emailAccountFromEmail;    // an empty "emailAccount" takes the user's "email"
    bool storesDeviceId;           // a new "deviceUniqueId" of the reply is kept
    bool successDescFromReply;     // else "success"
};

const Variant kQuickLogin = {nullptr, false, true, kNoDataKey, false, false, false, false};
const Variant kOpenIdLogin = {L"Venlark_LoginAuth_QuickLogin::QuickLoginByOpenIdCheckResult",
                              true,
                              false,
                              kClosureKey,
                              true,
                              false,
                              true,
                              false};
const Variant kEmailLogin = {L"Venlark_LoginAuth_QuickLogin::QuickLoginByEmailAccountCheckResult",
                             true,
                             false,
                             kClosureKey,
                             true,
                             true,
                             true,
                             true};

class LoginResult {
  public:
    LoginResult(const Variant& variant, QuickLoginRequestContext* context, int loginType)
        : v_(variant), context_(context), loginType_(loginType) {
        // Stands until the reply's own "desc" is read, so a reply that is not JSON is reported
        // with this text.
        info_.desc = L"network_fail";
    }

    void apply(const std::wstring& reply) {
        // A login that quit cut short reports nothing.
        if (quick_login_cut_short_by_quit()) return;
        if (v_.traceName != nullptr && TraceOn()) {
            Log(kLogNormal, L"trace", L"{0},line={1},data={2}", v_.traceName, __LINE__,
                account_reply_for_log(reply));
        }
        if (reply.empty()) {
            Venlark_Statics::LoginFail(-3, L"network_fail", L"");
            answer(L"1", L"0", L"network_fail");
            return;
        }
        if (const std::optional<std::string> failure = failure_of([&] { applyReply(reply); })) {
            LogErrorA("info", "__FILE__ __FUNCTION__ exception e = {}", *failure);
            replyFailed();
        }
    }

  private:
    void applyReply(const std::wstring& reply) {
        // Fills desc, status and reset in that order. If "reset" is missing, the throw leaves desc
        // and status from the reply and reset empty.
        const Json parsed = Venlark_LoginAuth_QuickLogin::readResultInfo(reply, info_);
        std::wstring isConfigured;
        std::wstring uid;
        // Absent members leave the strings empty, but a member that is present and not a text
        // throws and fails the login.
        if (const Json* member = optional_member(parsed, "isConfigured")) {
            isConfigured = strict_text(*member);
        }
        if (const Json* member = optional_member(parsed, "uid")) uid = strict_text(*member);
        // Done before the outcome is decided, so failed and closed-account replies update it as
        // well.
        if (const Json* member = optional_member(parsed, "extendInfo")) keepExtendInfo(*member);

        // Tested before succeeded(), so status 1 with reset 1200 always goes to the closed-account
        // path.
        if (info_.status == L"1" && info_.reset == L"1200") {
            closedAccount(isConfigured, uid);
        } else if (info_.succeeded()) {
            success(parsed, uid);
        } else {
            failure();
        }
    }

    void keepExtendInfo(const Json& member) {
        std::wstring extend;
        if (v_.extendInfoAnyJson) {
            extend = VenlarkJson::dump_wide(member);
        } else {
            extend = strict_text(member);
        }
        {
            std::lock_guard<std::mutex> lock(mAccountStateMutex);
            mExtendInfo = extend;
        }
        Log(kLogNormal, L"info", L"Response extendInfo = {0}",
            DataHelper::MaskJsonForLog(extend, DataHelper::kMaskNonJsonWhole));
    }

    void closedAccount(const std::wstring& isConfigured, const std::wstring& uid) {
        mUserLoginSuccess.store(false);
        if (isConfigured == L"1" && !uid.empty()) {
            Venlark_Statics::LoginFail(-3, v_.closedMessage, kClosureKey);
        } else {
            // Reached only with reset "1200", so the conversion yields 1200 and cannot throw.
            Venlark_Statics::exitGame(std::stoi(info_.reset), info_.reset, info_.desc);
        }
        answer(info_.status, info_.reset, info_.desc);
    }

    void success(const Json& parsed, std::wstring uid) {
        if (v_.logoutFirst) Venlark_Statics::Logout();
        // Only now: a failure reply never rewrites the user.
        if (!uid.empty()) {
            std::lock_guard<std::mutex> lock(mAccountStateMutex);
            mSdkContext.mUserInfo().update([&uid](UserInfo::Fields& user) { user.userId = uid; });
        }
        const std::wstring successDesc = v_.successDescFromReply ? info_.desc : L"success";
        if (loginType_ != 0 && loginType_ != 10) {
            Venlark_Statics::LoginSuccess(L"", uid);
            mUserLoginSuccess.store(true);
            answer(info_.status, info_.reset, successDesc);
            return;
        }
        const std::wstring tokenId = strict_text(required_member(parsed, "tokenId"));
        const std::wstring loginType = strict_text(required_member(parsed, "loginType"));
        const std::wstring bindingMode = strict_text(required_member(parsed, "bindingMode"));
        {
            std::lock_guard<std::mutex> lock(mAccountStateMutex);
            mBindingMode = bindingMode;
        }
        // The record has its own lock; the parser logs, so the account-state mutex stays free.
        if (!mSdkContext.mUserInfo().praseToBaseInfo(parsed)) {
            throw std::runtime_error("userInfo could not be read");
        }
        UserInfo& user = mSdkContext.mUserInfo();
        uid = user.getUserId();
        if (v_.emailAccountFromEmail) {
            std::lock_guard<std::mutex> lock(mAccountStateMutex);
            user.update([](UserInfo::Fields& f) {
                if (f.emailAccount.empty()) f.emailAccount = f.email;
            });
        }
        if (v_.storesDeviceId) {
            if (const Json* member = optional_member(parsed, "deviceUniqueId")) {
                keepNewDeviceId(VenlarkJson::converted_text(*member));
            }
        }
        mSdkContext.mAccountHeartBeat().startHeartbeat();
        if (loginType == L"1" || loginType == L"2") {
            Venlark_Statistics_Mode::sendAccountRegister();
        } else if (loginType == L"10" || loginType == L"11") {
            Venlark_Statistics_Mode::sendAccountLogin();
        }
        Venlark_Statics::LoginSuccess(tokenId, uid);
        mUserLoginSuccess.store(true);
        answer(info_.status, info_.reset, successDesc);
    }

    static void keepNewDeviceId(const std::wstring& id) {
        if (id.size() < kMinNewDeviceIdLength) return;
        if (id == mSdkContext.mUserInfo().getDeviceUniqueId()) return;
        Venlark_StatisticsDb_Option::setUserData(L"User", L"DeviceUniqueId", id);
        std::lock_guard<std::mutex> lock(mAccountStateMutex);
        mSdkContext.mUserInfo().setDeviceUniqueId(id);
    }

    void failure() {
        if (const std::optional<std::string> failure =
                failure_of([&] { Venlark_Statics::LoginFail(10, info_.reset, info_.desc); })) {
            LogErrorA("info", "__FILE__ __FUNCTION__ exception e = {}", *failure);
            Venlark_Statics::LoginFail(-3, kNoDataKey, info_.desc);
        }
        answer(info_.status, info_.reset, info_.desc);
    }

    // The reply could not be applied (the failure is logged).
    void replyFailed() {
        mUserLoginSuccess.store(false);
        Venlark_Statics::LoginFail(-3, info_.reset, info_.desc);
        // The page never hears a success for a login that failed.
        if (info_.succeeded()) {
            answer(L"1", L"0", L"network_fail");
        } else {
            answer(info_.status, info_.reset, info_.desc);
        }
    }

    // The single gate to the page: for the channel's quick login it does nothing, so the steps
    // above need not check the variant.
    void answer(const std::wstring& status, const std::wstring& reset, const std::wstring& desc) {
        if (v_.answersPage) {
            Venlark_LoginAuth_QuickLogin::ProcessCallBack(context_, status, reset, desc);
        }
    }

    // A reference, so the variant must outlive this object; the three constants have static
    // lifetime.
    const Variant& v_;
    QuickLoginRequestContext* context_;
    const int loginType_;
    ResultInfo info_;
};

}  // namespace

// The copy is made while the lock is held, so a login reply arriving on another thread cannot
// change it halfway.
std::wstring current_extend_info() {
    std::lock_guard<std::mutex> lock(mAccountStateMutex);
    return mExtendInfo;
}

// Empty until a login has taken the full path.
std::wstring current_binding_mode() {
    std::lock_guard<std::mutex> lock(mAccountStateMutex);
    return mBindingMode;
}

void Venlark_LoginAuth_QuickLogin::QuickLoginCheckResult(QuickLoginRequestContext* context,
                                                         const std::wstring& reply, int loginType) {
    LoginResult(kQuickLogin, context, loginType).apply(reply);
}

void Venlark_LoginAuth_QuickLogin::QuickLoginByOpenIdCheckResult(QuickLoginRequestContext* context,
                                                                 const std::wstring& reply,
                                                                 int loginType) {
    LoginResult(kOpenIdLogin, context, loginType).apply(reply);
}

void Venlark_LoginAuth_QuickLogin::QuickLoginByEmailAccountCheckResult(
    QuickLoginRequestContext* context, const std::wstring& reply, int loginType) {
    LoginResult(kEmailLogin, context, loginType).apply(reply);
}
