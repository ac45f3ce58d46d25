#include "entry/Venlark_Entry.h"

#include "core/LocaleRes.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"

#ifdef VENLARK_STATIC_TESTING
namespace {
std::function<void()> g_startupOverride;
}
void venlark_testing::set_startup_override(std::function<void()> override) {
    g_startupOverride = std::move(override);
}
#endif

void Venlark_Entry::Venlark_Init_Stub(const std::wstring& gameType, const std::wstring& gameVersion,
                                      const std::wstring& extraVersion, const std::wstring&,
                                      VenlarkSDKInitStruct* table) {
#ifdef VENLARK_STATIC_TESTING
    if (g_startupOverride) {
        g_startupOverride();
        return;
    }
#endif
    mGameCallbacks.store(table, std::memory_order_release);
    mGameType = gameType;
    mSdkContext.mRoleInfo.update([&](RoleInfo::Fields& role) {
        role.mGameVersion = gameVersion;
        role.mExtraVersion = extraVersion;
    });
}

void Venlark_Entry::SetLanguage(const wchar_t* language) {
    LocaleRes::setLanguage(language);
}

std::wstring Venlark_Entry::GetConfigFilePath(const std::wstring& name) {
    return config_file_path(mResourcePath, name);
}
