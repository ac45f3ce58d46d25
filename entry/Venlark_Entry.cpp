/*
 * Passes the language on to LocaleRes unchanged, null included, and builds configuration paths
 * from mResourcePath as it stands at the call.
 */
#include "entry/Venlark_Entry.h"

#include "core/LocaleRes.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_GameCallbacks.h"
#include "core/Venlark_Globals.h"

void Venlark_Entry::SetLanguage(const wchar_t* language) {
    LocaleRes::setLanguage(language);
}

std::wstring Venlark_Entry::GetConfigFilePath(const std::wstring& name) {
    return config_file_path(mResourcePath, name);
}
