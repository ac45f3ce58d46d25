#include "account/Venlark_Page_Request.h"

#include <utility>

#include "core/DataHelper.h"
#include "core/Venlark_GameCallbacks.h"

Venlark_Page_Request::Venlark_Page_Request(Venlark_Page_Request&& other) noexcept
    : request_(std::exchange(other.request_, nullptr)),
      answered_(std::exchange(other.answered_, false)) {}

Venlark_Page_Request& Venlark_Page_Request::operator=(Venlark_Page_Request&& other) noexcept {
    if (this != &other) {
        release();
        request_ = std::exchange(other.request_, nullptr);
        answered_ = std::exchange(other.answered_, false);
    }
    return *this;
}

Venlark_Page_Request::~Venlark_Page_Request() {
    release();
}

int Venlark_Page_Request::argc() const {
    if (request_ == nullptr || request_->argc < 0 || request_->argv == nullptr) return 0;
    return request_->argc;
}

std::wstring Venlark_Page_Request::arg(int index) const {
    if (index < 0 || index >= argc()) return {};
    return DataHelper::FromGameText(request_->argv[index]);
}

bool Venlark_Page_Request::canReply() const {
    // Once quit began a page hears nothing more; the call is still released.
    return request_ != nullptr && !answered_ && request_->reply != nullptr && !sdk_quitting();
}

bool Venlark_Page_Request::replyJson(const std::wstring& json) {
    if (!canReply()) return false;
    // Converted before the answer counts as given: a failed conversion leaves it unanswered.
    const std::u16string text = DataHelper::WideToUtf16(json);
    const char16_t* texts[] = {text.c_str()};
    answered_ = true;
    request_->reply(request_, 1, texts);
    return true;
}

bool Venlark_Page_Request::replyEmpty() {
    if (!canReply()) return false;
    answered_ = true;
    request_->reply(request_, 0, nullptr);
    return true;
}

void Venlark_Page_Request::release() noexcept {
    sdk_ui_request* request = std::exchange(request_, nullptr);
    if (request != nullptr && request->release != nullptr) request->release(request);
}

sdk_ui_request* Venlark_Page_Request::detach() noexcept {
    answered_ = false;
    return std::exchange(request_, nullptr);
}
