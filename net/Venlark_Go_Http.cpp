#include "net/Venlark_Go_Http.h"

#include <dlfcn.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "core/DataHelper.h"
#include "core/StopSignal.h"
#include "core/Venlark_Log.h"
#include "net/Venlark_Net_Settings.h"
#include "platform/Platform.h"

namespace {

constexpr int kMaxRedirects = 10;
// How often a transfer looks at the stop signal.
constexpr int kStopPollMs = 50;

// libcurl stays mapped for the life of the process. A name lookup cannot be cancelled: a
// transfer that gives up on one (time-out or quit) leaves it to finish on libcurl's own resolver
// thread instead of waiting for it, and that thread may return after this library was unloaded.
// It runs only libcurl's code, so libcurl is all that must stay. False when libcurl is part of
// this module, which can be unloaded: then a transfer waits for its lookup as libcurl does.
bool pinLibcurl() {
    Dl_info curl{};
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&curl_easy_init), &curl) == 0 || curl.dli_fname == nullptr ||
        dladdr(reinterpret_cast<void*>(&pinLibcurl), &self) == 0 ||
        curl.dli_fbase == self.dli_fbase) {
        return false;
    }
    return venlark::platform::pin_module_of(reinterpret_cast<const void*>(&curl_easy_init));
}

// Any thread, before the first transfer; the result holds for the process.
bool globalInitOnce() {
    static const bool pinned = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        bool done = pinLibcurl();
        if (!done) LogA(kLogError, "venlark_http", "libcurl could not be kept loaded");
        return done;
    }();
    return pinned;
}

// No child process of the game inherits a connection to the platform.
curl_socket_t openCloseOnExecSocket(void*, curlsocktype, curl_sockaddr* address) {
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiFree {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::wstring withoutLineBreaks(std::wstring text) {
    std::erase_if(text, [](wchar_t c) { return c == L'\r' || c == L'\n' || c == L'\0'; });
    return text;
}

// Scheme and host (with port) of a URL, lower-cased by libcurl's parser; empty when it fails.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

Origin originOf(const std::string& url) {
    Origin origin;
    std::unique_ptr<CURLU, UrlFree> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return origin;
    }
    auto part = [&](CURLUPart which, unsigned flags) {
        char* value = nullptr;
        std::string text;
        if (curl_url_get(handle.get(), which, &value, flags) == CURLUE_OK && value != nullptr) {
            text = value;
        }
        curl_free(value);
        return text;
    };
    origin.scheme = part(CURLUPART_SCHEME, 0);
    origin.host = part(CURLUPART_HOST, 0);
    origin.port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    std::transform(origin.host.begin(), origin.host.end(), origin.host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return origin;
}

int onTrace(CURL*, curl_infotype type, char* data, size_t size, void*) {
    // Connection notes only: header and body bytes carry tokens and keys. HTTP/1.1 is pinned, so
    // no header reaches the notes as HTTP/2 frame text either; such lines are dropped anyway.
    if (type == CURLINFO_TEXT) {
        std::string line(data, size);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.rfind("[HTTP", 0) == 0 || line.rfind("h2", 0) == 0) return 0;
        LogA(kLogNormal, "venlark_http", "curl: {}", line);
    }
    return 0;
}

// One line per failed exchange: the cause as libcurl words it, the code and the host. Never the
// path, the query, a header or the body.
void logFailure(CURLcode code, const std::string& host, std::string cause) {
    if (cause.empty()) cause = curl_easy_strerror(code);
    std::erase_if(cause, [](char c) { return c == '\r' || c == '\n'; });
    LogA(kLogError, "venlark_http", "Venlark_Go_Http failed, code == {}, host == {}, cause == {}",
         static_cast<int>(code), host, cause);
}

// Runs one transfer, looking at the stop signal between waits.
CURLcode runTransfer(CURL* easy) {
    if (StopSignal::instance().stop_requested()) return CURLE_ABORTED_BY_CALLBACK;
    std::unique_ptr<CURLM, MultiFree> multi(curl_multi_init());
    if (!multi) return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    int running = 1;
    while (true) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (running == 0) {
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
                if (message->msg == CURLMSG_DONE) result = message->data.result;
            }
            break;
        }
        if (StopSignal::instance().stop_requested()) break;
        curl_multi_poll(multi.get(), nullptr, 0, kStopPollMs, nullptr);
    }
    curl_multi_remove_handle(multi.get(), easy);
    return result;
}

}  // namespace

CurlHttpClient::CurlHttpClient() : timeout(getNetSettings().timeoutSeconds) {
    headers_ = curl_slist_append(nullptr, "charset:UTF-8");
}

CurlHttpClient::~CurlHttpClient() {
    curl_slist_free_all(headers_);
}

void CurlHttpClient::addHeader(const std::wstring& name, const std::wstring& value) {
    std::wstring line = withoutLineBreaks(name) + L":" + withoutLineBreaks(value);
    std::string ansi = DataHelper::WideToAnsi(line);
    if (curl_slist* grown = curl_slist_append(headers_, ansi.c_str())) headers_ = grown;
}

size_t CurlHttpClient::onWriteData(void* bytes, size_t size, size_t count, void* reply) {
    if (bytes == nullptr || reply == nullptr) return CURL_WRITEFUNC_ERROR;
    auto* text = static_cast<std::string*>(reply);
    // Also a reply without a length announced in advance stays within the cap.
    if (size * count > kMaxReplyBytes - text->size()) return CURL_WRITEFUNC_ERROR;
    text->append(static_cast<const char*>(bytes), size * count);
    return size * count;
}

CURLcode CurlHttpClient::post(const std::string& url, const std::string& data, std::string& reply) {
    return perform(Method::Post, url, data, reply);
}

CURLcode CurlHttpClient::postForm(const std::string& url, const std::string& data,
                                  std::string& reply) {
    return perform(Method::PostForm, url, data, reply);
}

CURLcode CurlHttpClient::get(const std::string& url, std::string& reply) {
    return perform(Method::Get, url, std::string(), reply);
}

CURLcode CurlHttpClient::perform(Method method, const std::string& url, const std::string& data,
                                 std::string& reply) {
    const bool quickExit = globalInitOnce();
    reply.clear();
    lastStatus_ = 0;
    const Origin start = originOf(url);
    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    if (!easy) {
        logFailure(CURLE_FAILED_INIT, start.host, std::string());
        return CURLE_FAILED_INIT;
    }
    const Venlark_Net_Settings settings = getNetSettings();
    const std::string caFile = DataHelper::WideToAnsi(settings.caFile);
    CURL* handle = easy.get();
    char errorText[CURL_ERROR_SIZE] = {};

    if (method != Method::Get) {
        // No 100-continue round trip: the body goes with the headers.
        curl_slist* withExpect = curl_slist_append(headers_, "Expect:");
        if (withExpect != nullptr) headers_ = withExpect;
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, data.c_str());
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CurlHttpClient::onWriteData);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout) * 1000L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(timeout));
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // A connection of its own that no later transfer reuses: libcurl sends a request again only
    // on a reused connection that died, and the platform must never get a request twice.
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &openCloseOnExecSocket);
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplyBytes));
#if LIBCURL_VERSION_NUM >= 0x075700
    // A lookup still running when the transfer ends is left to finish on its own (see above).
    if (quickExit) curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
#else
    (void)quickExit;
#endif
    if (method == Method::PostForm) {
        curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 0L);
        curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, 120L);
        curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, 60L);
    }
    if (settings.httpVerbose) {
        curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &onTrace);
    }

    auto fail = [&](CURLcode code, std::string cause) {
        reply.clear();
        logFailure(code, start.host, std::move(cause));
        return code;
    };
    // Forms follow redirects, but only to the same host and never down from https; libcurl's
    // own following can check neither, so each hop is taken here.
    std::string current = url;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    for (int hop = 0;; ++hop) {
        curl_easy_setopt(handle, CURLOPT_URL, current.c_str());
        errorText[0] = '\0';
        CURLcode result = runTransfer(handle);
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        lastStatus_ = status;
        if (result != CURLE_OK) {
            // The write callback refuses only what goes past the cap.
            if (result == CURLE_WRITE_ERROR || result == CURLE_FILESIZE_EXCEEDED) {
                return fail(result, "reply larger than " + std::to_string(kMaxReplyBytes) +
                                        " bytes (" + errorText + ")");
            }
            if (result == CURLE_ABORTED_BY_CALLBACK && errorText[0] == '\0') {
                return fail(result, "stopped at quit");
            }
            return fail(result, errorText);
        }
        char* location = nullptr;
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
        if (method != Method::PostForm || status < 300 || status > 399 || location == nullptr) {
            return CURLE_OK;
        }
        std::string next = location;
        Origin target = originOf(next);
        if (hop + 1 >= kMaxRedirects) return fail(CURLE_TOO_MANY_REDIRECTS, std::string());
        if (target.host.empty() || !(target == start)) {
            return fail(CURLE_UNSUPPORTED_PROTOCOL, "redirect to another origin refused");
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail(CURLE_OPERATION_TIMEDOUT, std::string());
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        // As libcurl does by default: 301, 302 and 303 go on as a GET, 307 and 308 re-post.
        if (status == 301 || status == 302 || status == 303) {
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        }
        reply.clear();
        current = next;
    }
}

Venlark_Go_Http::Venlark_Go_Http() = default;

long Venlark_Go_Http::httpStatus() const {
    return mClient.lastStatus();
}

std::wstring Venlark_Go_Http::go_http(const std::wstring& url, const std::wstring& data, bool form,
                                      const std::map<std::wstring, std::wstring>& headers) {
    if (url.empty()) {
        Log(kLogError, L"venlark_http", L"Venlark_Go_Http, mErrorCode == {}, url == {}", 1, url);
        mErrorText = L"url is nullptr";
        return std::wstring();
    }
    if (data.empty()) {
        Log(kLogNormal, L"venlark_http",
            L"*********************Go_HttpConnect data********************");
        Log(kLogNormal, L"venlark_http", L"{}", data);
        Log(kLogNormal, L"venlark_http", L"{}", std::wstring(60, L'*'));
    }
    mClient.addHeader(L"workNetType", L"0");
    mClient.addHeader(L"netWorkTypeName", netWorkTypeName);
    mClient.addHeader(L"networkSubType", networkSubType);
    for (const auto& [name, value] : headers) mClient.addHeader(name, value);

    const std::string narrowUrl = DataHelper::WideToUtf8(url);
    const std::string narrowData = DataHelper::WideToUtf8(data);
    std::string reply;
    if (!data.empty()) {
        if (form) {
            mClient.addHeader(L"Content-Type", L"application/x-www-form-urlencoded");
            mClient.postForm(narrowUrl, narrowData, reply);
        } else {
            mClient.addHeader(L"Content-Type", L"text/plain");
            mClient.post(narrowUrl, narrowData, reply);
        }
    } else {
        mClient.get(narrowUrl, reply);
    }
    // Ends at the first zero byte, as the reply text always has.
    return DataHelper::AnsiToWide(reply);
}
