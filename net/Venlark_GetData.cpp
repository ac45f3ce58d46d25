/*
 * Runs one request through a GetHttpData made for that call and turns any exception into a logged
 * empty result.
 */
#include "net/Venlark_GetData.h"

#include "core/Venlark_Log.h"
#include "net/GetHttpData.h"

std::wstring Venlark_GetData::getdata(int code, GetDataRequest* request) {
    std::wstring result;
    try {
        GetHttpData worker;
        result = worker.sendReqData(code, request);
    } catch (const std::exception& e) {
        std::string message = e.what();
        LogA(kLogError, "info", "downloadfile exception e = {}",
             message.empty() ? std::string("Unknown exception") : message);
        result.clear();
    } catch (...) {
        // Catches what does not derive from std::exception, which keeps the promise never to
        // throw.
        LogA(kLogError, "info", "downloadfile exception e = {}", "Unknown exception");
        result.clear();
    }
    return result;
}
