// The common client-information block that every platform request and statistics upload
// carries as HTTP headers, and the small text helpers it is made with.
#pragma once

#include <map>
#include <string>

class Venlark_Statics {
  public:
    // Any thread. The 36 entries, made afresh from the current state; ordered by name.
    static std::map<std::wstring, std::wstring> getClientInfoHeaders();

    // Standard Base64 of the text's ANSI bytes, on one line; "" for "".
    static std::wstring toBase64(std::wstring text);
    // "YYYY-MM-DD:HH:MM:{}" in local time.
    static std::wstring getLocalTimeText();
    static std::wstring valueOrZero(std::wstring text);
    static bool isEmpty(std::wstring text);
    // "0|0|0|0", made once.
    static std::wstring getCpuInfo();
};
