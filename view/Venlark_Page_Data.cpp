#include "view/Venlark_Page_Data.h"

#include "core/DataHelper.h"

std::wstring page_field_text(const Json& object, const char* key) {
    return VenlarkJson::converted_text(VenlarkJson::required_member(object, key));
}

std::wstring page_data_for_log(const std::wstring& text) noexcept {
    return DataHelper::MaskJsonForLog(text);
}
