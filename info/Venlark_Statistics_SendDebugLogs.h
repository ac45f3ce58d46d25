// The launch record, stored after every successful INIT.
#pragma once

#include <string>

class Venlark_Statistics_SendDebugLogs {
  public:
    // Pool worker of the INIT task. Stores the launch record; with the INIT reply's
    // statistics URL, takes that URL and uploads at once. Never throws.
    static void SendInitStatistics(const std::wstring& url);
};
