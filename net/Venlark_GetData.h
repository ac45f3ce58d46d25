// The one entry of every INIT, user-center and billing request.
#pragma once

#include <string>

#include "net/GetDataRequest.h"

class Venlark_GetData {
  public:
    // Runs the whole exchange on the calling thread (up to the transport's time-out) and
    // returns the unwrapped reply, "" on every failure. Never throws. `request` is only read;
    // it may be null except for INIT, where null reads as the first try.
    static std::wstring getdata(int code, GetDataRequest* request);
};
