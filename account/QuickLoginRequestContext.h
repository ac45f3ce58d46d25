// One request of the quick-login family, from its starter to the end of its result handler:
// the request's parameter record, the account page's call to answer (when a page started it)
// and the caller's pair of callbacks. Owned by one thread at a time: the starter until it
// posts the task, then the task, which destroys it after the result handler ran.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "account/Venlark_Page_Request.h"
#include "net/GetDataRequest.h"

// The caller's pair; every starter passes the do-nothing pair and no operation calls it.
struct QuickLoginCallbacks {
    std::function<void(std::wstring, std::wstring)> onSuccess;
    std::function<void(int, std::wstring)> onFail;
};

void on_login_success_empty(const std::wstring& token, const std::wstring& userId);
void on_login_fail_empty(int code, const std::wstring& message);
// {on_login_success_empty, on_login_fail_empty}.
std::unique_ptr<QuickLoginCallbacks> empty_quick_login_callbacks();

// The "status", "reset" and "desc" texts of an interface-id reply. "0" with "1000" is success.
struct ResultInfo {
    std::wstring status;
    std::wstring reset;
    std::wstring desc;
    bool succeeded() const { return status == L"0" && reset == L"1000"; }
};

// True from the start of quit (or unload) until the library starts again: a request it cuts
// short, or drops unrun, reports nothing to the game or the page.
bool quick_login_cut_short_by_quit();

class QuickLoginRequestContext {
  public:
    // An empty record whose userPlatformId is the account kind's platform code; no page.
    QuickLoginRequestContext(std::wstring userPlatformId,
                             std::unique_ptr<QuickLoginCallbacks> callbacks);
    QuickLoginRequestContext(const QuickLoginRequestContext&) = delete;
    QuickLoginRequestContext& operator=(const QuickLoginRequestContext&) = delete;
    // A page call still held gets the base ending (code 0, no text) unless it was answered
    // or the library is quitting, and is released in any case.
    ~QuickLoginRequestContext();

    std::unique_ptr<GetDataRequest> dataRequest;
    Venlark_Page_Request pageRequest;
    std::unique_ptr<QuickLoginCallbacks> callbacks;
};
