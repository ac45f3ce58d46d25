// The small text helpers of the client-information block that statistics pages use.
#pragma once

#include <string>

class Venlark_Statics {
  public:
    // Standard Base64 of the text's ANSI bytes, on one line; "" for "".
    static std::wstring toBase64(std::wstring text);
    // "YYYY-MM-DD:HH:MM:{}" in local time.
    static std::wstring getLocalTimeText();
};
