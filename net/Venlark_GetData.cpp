#include "net/Venlark_GetData.h"

#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "net/GetHttpData.h"

std::wstring Venlark_GetData::getdata(int code, GetDataRequest* request) {
    std::wstring result;
    if (!run_guarded("info", "downloadfile exception e = {}", [&] {
            GetHttpData worker;
            result = worker.sendReqData(code, request);
        })) {
        result.clear();
    }
    return result;
}
