// One page call that the SDK holds: answered at most once, and released exactly once, after any
// answer. Move-only; any thread, one owner at a time (the answer may come later, from a pool
// task). Destroying a held request releases it without an answer.
#pragma once

#include <string>

#include "account/sdk_ui_records.h"

class Venlark_Page_Request {
  public:
    Venlark_Page_Request() = default;
    explicit Venlark_Page_Request(sdk_ui_request* request) noexcept : request_(request) {}
    Venlark_Page_Request(Venlark_Page_Request&& other) noexcept;
    Venlark_Page_Request& operator=(Venlark_Page_Request&& other) noexcept;
    Venlark_Page_Request(const Venlark_Page_Request&) = delete;
    Venlark_Page_Request& operator=(const Venlark_Page_Request&) = delete;
    ~Venlark_Page_Request();

    // True while the request is held (not yet released).
    explicit operator bool() const { return request_ != nullptr; }

    // The call's arguments; 0 and empty texts once released.
    int argc() const;
    std::wstring arg(int index) const;

    // True when an answer can still go out: held, not answered, the page set `reply`, and quit
    // has not begun.
    bool canReply() const;
    // Code 1 with the JSON text. False (nothing sent) when no answer can go out.
    bool replyJson(const std::wstring& json);
    // Code 0 with no text. False (nothing sent) when no answer can go out.
    bool replyEmpty();
    // Ends the SDK's use of the request; later calls do nothing.
    void release() noexcept;
    // Hands the unanswered request on to a new owner, which must release it; this object then
    // holds nothing. Null when nothing is held.
    sdk_ui_request* detach() noexcept;

  private:
    sdk_ui_request* request_ = nullptr;
    bool answered_ = false;
};
