// Requests per second through Venlark_GetData::getdata to the local HTTPS platform server on
// loopback, against plain libcurl posting the same sealed form with the same headers: once
// with a new easy handle per request (a new connection each time, as getdata does) and once
// reusing one handle (keep-alive, no new TLS handshake), which getdata never does.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>

#include "core/DataHelper.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Init_Config.h"
#include "info/Venlark_Statics.h"
#include "net/GetHttpData.h"
#include "net/InitInfo.h"
#include "net/Venlark_GetData.h"
#include "net/Venlark_Go_Http.h"
#include "tests/support/TestPlatform.h"

using namespace venlark_test;

namespace {

using clock_type = std::chrono::steady_clock;
// Timed calls per measurement. perSecond adds 10 untimed ones, so the server sees 310 requests for
// each run that sends one per call.
constexpr int kRequests = 300;

// Write callback for libcurl, which may deliver a reply in several pieces, hence the append. It
// must return the full byte count: any other value makes libcurl abort the transfer with a write
// error.
size_t collect(void* bytes, size_t size, size_t count, void* reply) {
    static_cast<std::string*>(reply)->append(static_cast<char*>(bytes), size * count);
    return size * count;
}

// Ten calls warm up caches and lazy set-up before the clock starts. The result is the timed calls
// over the elapsed seconds: 300 calls in 0.5 s give 600.
template <typename Body>
double perSecond(Body&& body) {
    for (int i = 0; i < 10; ++i) body();
    const auto start = clock_type::now();
    for (int i = 0; i < kRequests; ++i) body();
    return kRequests / std::chrono::duration<double>(clock_type::now() - start).count();
}

}  // namespace

int main() {
    TestPlatform platform(5);
    venlark_draw_session_key();
    PlatformInterfaceVersion.set(2);
    const std::string base = platform.https().baseUrl();
    const std::wstring wideBase(base.begin(), base.end());
    mSdkContext.mInitInfo().praseToBaseInfo(
        LR"({"status":"1","errorCode":"0","data":{"sessionId":"S","initInfo":{"ucenterEntryUrl":")" +
        wideBase + LR"(/entry"}}})");
    const std::wstring body =
        L"{\"service\":\"kest.platform.ucenter.login\",\"userName\":\"bench\"}";
    GetHttpData::setBodyBuilderForTesting(LOGIN, [&](const GetDataRequest*) { return body; });
    platform.https().setHandler(
        [](const RecordedRequest&) { return ScriptedReply::text("{\"status\":\"1\"}"); });

    size_t failures = 0;
    const double viaGetdata = perSecond([&] {
        if (Venlark_GetData::getdata(LOGIN, nullptr).empty()) ++failures;
    });
    const size_t getdataConnections = platform.https().connectionCount();

    // The same sealed form and header lines for plain libcurl.
    const std::string form =
        GetHttpData::wrapAesV2(DataHelper::WideToUtf8(body), std::to_string(current_time_millis()));
    curl_slist* headers = curl_slist_append(nullptr, "charset:UTF-8");
    headers = curl_slist_append(headers, "workNetType:0");
    for (const auto& [name, value] : Venlark_Statics::getClientInfoHeaders()) {
        headers = curl_slist_append(headers, DataHelper::WideToUtf8(name + L":" + value).c_str());
    }
    headers = curl_slist_append(headers, "Content-Type:application/x-www-form-urlencoded");
    headers = curl_slist_append(headers, "Expect:");
    const std::string url = base + "/entry";
    const std::string caFile = DataHelper::WideToUtf8(getNetSettings().caFile);
    auto configure = [&](CURL* easy, std::string& reply) {
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, form.c_str());
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
    };
    // Where getdata's time goes: the header block, the envelope, and the transport alone.
    const std::wstring wideUrl = DataHelper::Utf8ToWide(url);
    const std::wstring wideForm = DataHelper::Utf8ToWide(form);
    const auto block = Venlark_Statics::getClientInfoHeaders();
    const double transportOnly = perSecond([&] {
        Venlark_Go_Http http;
        if (http.go_http(wideUrl, wideForm, true, block).empty()) ++failures;
    });
    const double blocks = perSecond([&] { Venlark_Statics::getClientInfoHeaders(); });
    const double envelopes =
        perSecond([&] { GetHttpData::wrapAesV2(DataHelper::WideToUtf8(body), "1735000000000"); });
    const size_t before = platform.https().connectionCount();
    const double plainNewHandle = perSecond([&] {
        std::string reply;
        CURL* easy = curl_easy_init();
        configure(easy, reply);
        if (curl_easy_perform(easy) != CURLE_OK) ++failures;
        curl_easy_cleanup(easy);
    });
    const size_t newHandleConnections = platform.https().connectionCount() - before;
    CURL* shared = curl_easy_init();
    const size_t beforeShared = platform.https().connectionCount();
    const double plainReused = perSecond([&] {
        std::string reply;
        configure(shared, reply);
        if (curl_easy_perform(shared) != CURLE_OK) ++failures;
    });
    const size_t reusedConnections = platform.https().connectionCount() - beforeShared;
    curl_easy_cleanup(shared);
    curl_slist_free_all(headers);
    GetHttpData::clearBodyBuildersForTesting();

    std::printf(
        "%d sequential requests to the local HTTPS server (target getdata >= 0.9 of "
        "plain libcurl with a new handle each)\n",
        kRequests);
    std::printf("  getdata                      %7.1f req/s  (%zu connections)\n", viaGetdata,
                getdataConnections);
    std::printf("  libcurl, new handle each     %7.1f req/s  (%zu connections)  ratio %.2f\n",
                plainNewHandle, newHandleConnections, viaGetdata / plainNewHandle);
    std::printf("  libcurl, one reused handle   %7.1f req/s  (%zu connections)  ratio %.2f\n",
                plainReused, reusedConnections, viaGetdata / plainReused);
    std::printf("  Venlark_Go_Http alone        %7.1f req/s\n", transportOnly);
    std::printf("  client-information block    %9.0f /s; AES wrap %9.0f /s\n", blocks, envelopes);
    std::printf("  failed requests: %zu\n", failures);
    return 0;
}
