// One blocking HTTP(S) exchange over libcurl. An object serves one go_http call on the thread
// that made it; separate objects run at the same time on different threads. Certificates and
// host names are always verified. Each exchange opens its own connection and sends its request
// once; every phase of it, the name lookup included, ends at the time-out and when the stop
// signal rises.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <map>
#include <string>

class CurlHttpClient {
  public:
    CurlHttpClient();
    ~CurlHttpClient();
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    // Appends "name:value" (CR and LF removed); an empty value means the header is not sent.
    void addHeader(const std::wstring& name, const std::wstring& value);

    // Each returns libcurl's result; `reply` holds the body only when the result is CURLE_OK.
    // A failure logs one line with its cause and the host.
    CURLcode post(const std::string& url, const std::string& data, std::string& reply);
    CURLcode postForm(const std::string& url, const std::string& data, std::string& reply);
    CURLcode get(const std::string& url, std::string& reply);

    static size_t onWriteData(void* bytes, size_t size, size_t count, void* reply);

    // HTTP status of the last exchange; 0 when no response arrived.
    long lastStatus() const { return lastStatus_; }

    int timeout;  // seconds, connect plus transfer

    // A longer reply fails its exchange.
    static constexpr size_t kMaxReplyBytes = 8u << 20;

  private:
    enum class Method { Get, Post, PostForm };
    CURLcode perform(Method method, const std::string& url, const std::string& data,
                     std::string& reply);

    curl_slist* headers_ = nullptr;
    long lastStatus_ = 0;
};

class Venlark_Go_Http {
  public:
    Venlark_Go_Http();

    // POST of `data` (a form with `form`, else plain text) or, when `data` is empty, a GET
    // without the header lines. Returns the reply body, or "" on any failure.
    std::wstring go_http(const std::wstring& url, const std::wstring& data, bool form,
                         const std::map<std::wstring, std::wstring>& headers);

    // "url is nullptr" after a call with an empty URL.
    const std::wstring& errorText() const { return mErrorText; }
    // HTTP status of the last exchange of this object, 0 when no response arrived.
    long httpStatus() const;
    CurlHttpClient& client() { return mClient; }

  private:
    std::wstring mErrorText;
    std::wstring netWorkTypeName;
    std::wstring networkSubType;
    CurlHttpClient mClient;
};
