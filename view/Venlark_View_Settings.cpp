#include "view/Venlark_View_Settings.h"

#include "core/Venlark_Settings.h"

Venlark_View_Settings getViewSettings() {
    namespace s = venlark::settings;
    return {s::UserCenterPageUrl.get(), s::SwitchAccountPageUrl.get()};
}

Venlark_View_Settings defaultViewSettings() {
    namespace s = venlark::settings;
    return {s::UserCenterPageUrl.fallback(), s::SwitchAccountPageUrl.fallback()};
}
