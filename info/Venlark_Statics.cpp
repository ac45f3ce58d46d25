#include "info/Venlark_Statics.h"

#include <ctime>

#include "core/DataHelper.h"

std::wstring Venlark_Statics::toBase64(std::wstring text) {
    if (text.empty()) return {};
    const std::string bytes = DataHelper::WideToAnsi(text);
    return DataHelper::AnsiToWide(DataHelper::Base64Encode(
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

std::wstring Venlark_Statics::getLocalTimeText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32] = {0};
    std::strftime(buffer, sizeof(buffer), "%Y-%m-%d:%H:%M:{}", &local);
    return DataHelper::AnsiToWide(buffer);
}
