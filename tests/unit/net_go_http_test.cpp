// The HTTP transport against the local platform server.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "core/StopSignal.h"
#include "core/Venlark_Settings.h"
#include "net/Venlark_Go_Http.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlatform.h"

using namespace venlark_test;
using namespace std::chrono_literals;

namespace {

// Widens byte by byte with no decoding, so it is right only for ASCII text such as the URLs built
// here. A UTF-8 character would come out as several wrong ones.
std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// GoogleTest builds a new fixture object for each test, so every test gets its own platform, and
// the handlers and request counts it sees are its own.
class GoHttpTest : public testing::Test {
  protected:
    // The path is appended to the base URL as it stands, so it has to begin with a slash.
    std::wstring url(const std::string& path) { return wide(platform_.https().baseUrl() + path); }

    TestPlatform platform_;
};

// The header names of a request, without the ones libcurl adds itself.
std::vector<std::string> ownHeaderNames(const RecordedRequest& request) {
    // Order and repeats are kept, so comparing the result with a list also catches a moved or
    // doubled header.
    std::vector<std::string> names;
    for (const auto& [name, value] : request.headers) {
        if (name == "Host" || name == "Accept" || name == "Content-Length") continue;
        names.push_back(name);
    }
    return names;
}

}  // namespace

TEST_F(GoHttpTest, EmptyUrlSendsNothing) {
    LogCapture log;
    Venlark_Go_Http http;
    // An empty url is refused before anything is sent: the caller gets an empty reply, the cause
    // is kept in errorText(), one kind of log line is written and the server sees no request.
    EXPECT_EQ(http.go_http(L"", L"a=1", true, {}), L"");
    EXPECT_EQ(http.errorText(), L"url is nullptr");
    EXPECT_TRUE(!log.matching("[venlark_http]Venlark_Go_Http, mErrorCode == 1, url == ").empty());
    EXPECT_EQ(platform_.https().requestCount(), 0u);
}

TEST_F(GoHttpTest, FormPostCarriesTheHeaderLinesInOrder) {
    platform_.https().setHandler([](const RecordedRequest&) { return ScriptedReply::text("ok"); });
    Venlark_Go_Http http;
    // std::map sorts by key, so the order written here doesn't matter: the transport is handed
    // apkMd5, name, vService, vUser. The values cover plain text, an empty text, a line break and
    // characters outside ASCII.
    std::map<std::wstring, std::wstring> headers = {
        {L"vUser", L"MTIzNDU="},
        {L"apkMd5", L""},
        {L"vService", L"line\r\nInjected: yes"},
        {L"name", L"\u4e2d\u6587"},
    };
    EXPECT_EQ(http.go_http(url("/form"), L"jsonStr=AB&dk=CD", true, headers), L"ok");

    auto requests = platform_.https().requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/form");
    EXPECT_EQ(request.rawBody, "jsonStr=AB&dk=CD");
    // Two header lines of the transport come first, then the caller's in key order ('n' before
    // 'v', and "vS" before "vU"), then the content type. apkMd5 would lead the caller's lines, but
    // a header with an empty value is left out.
    std::vector<std::string> expected = {"charset",  "workNetType", "name",
                                         "vService", "vUser",       "Content-Type"};
    EXPECT_EQ(ownHeaderNames(request), expected);
    EXPECT_EQ(request.header("charset"), "UTF-8");
    EXPECT_EQ(request.header("workNetType"), "0");
    // CR and LF are dropped from a value and the rest is joined, so "line\r\nInjected: yes" stays
    // one header. With the line break kept, the server would read a second header named Injected,
    // which is ruled out below.
    EXPECT_EQ(request.header("vService"), "lineInjected: yes");
    // U+4E2D and U+6587 travel as UTF-8, three bytes each.
    EXPECT_EQ(request.header("name"), "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(request.hasHeader("Injected"));
    EXPECT_FALSE(request.hasHeader("Expect"));
    EXPECT_FALSE(request.hasHeader("apkMd5"));
    EXPECT_FALSE(request.hasHeader("netWorkTypeName"));
}

TEST_F(GoHttpTest, LargePlainPostIsSentAtOnceAsText) {
    platform_.https().setHandler([](const RecordedRequest&) { return ScriptedReply::text("ok"); });
    Venlark_Go_Http http;
    // libcurl can announce a large POST with "Expect: 100-continue" and hold the body back for an
    // interim answer, so a large body is used to show that the header stays out. The text is
    // ASCII, so its length in characters equals the length in bytes compared at the end.
    std::wstring body(200000, L'x');
    // The third argument picks the content type of a POST: false gives text/plain, true the form
    // type seen in the test before.
    EXPECT_EQ(http.go_http(url("/plain"), body, false, {}), L"ok");
    auto requests = platform_.https().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Content-Type"), "text/plain");
    EXPECT_FALSE(requests[0].hasHeader("Expect"));
    EXPECT_EQ(requests[0].rawBody.size(), body.size());
}

TEST_F(GoHttpTest, EmptyDataIsAGetWithoutHeaderLines) {
    LogCapture log;
    platform_.https().setHandler([](const RecordedRequest&) { return ScriptedReply::text("got"); });
    Venlark_Go_Http http;
    // Empty data alone makes the request a GET. The form flag is true and a header is passed, yet
    // neither the caller's vUser nor the transport's own charset line is sent.
    EXPECT_EQ(http.go_http(url("/get"), L"", true, {{L"vUser", L"x"}}), L"got");
    auto requests = platform_.https().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_FALSE(requests[0].hasHeader("charset"));
    EXPECT_FALSE(requests[0].hasHeader("vUser"));
    EXPECT_TRUE(
        !log.matching("*********************Go_HttpConnect data********************").empty());
    EXPECT_TRUE(!log.matching(std::string(60, '*')).empty());
}

TEST_F(GoHttpTest, RepliesAsTheServerSentThem) {
    // The status does not decide what go_http returns: the body of a 500 comes back like that of a
    // 200. The text ends at the first NUL, so the seven bytes "abc\0def" give "abc". The explicit
    // length 7 is needed because a std::string built from the bare literal would already stop at
    // the NUL.
    struct Case {
        ScriptedReply reply;
        std::wstring expected;
    } cases[] = {
        {ScriptedReply::text("server error page", 500), L"server error page"},
        {ScriptedReply::text("", 503), L""},
        {ScriptedReply::text(std::string("abc\0def", 7)), L"abc"},
    };
    for (const Case& c : cases) {
        // The handler refers to the case of this pass and is replaced at the start of the next
        // one, before another request goes out.
        platform_.https().setHandler([&](const RecordedRequest&) { return c.reply; });
        Venlark_Go_Http http;
        EXPECT_EQ(http.go_http(url("/r"), L"a=1", true, {}), c.expected);
    }
}

TEST_F(GoHttpTest, BrokenTransfersGiveNoReplyAtAll) {
    // The body has 32 characters and is cut after 10. The ten that arrive are not handed over as a
    // short reply; the result is empty, as for a connection that was refused.
    ScriptedReply truncated = ScriptedReply::text("0123456789ABCDEF0123456789ABCDEF");
    truncated.truncateTo = 10;
    platform_.https().setHandler([&](const RecordedRequest&) { return truncated; });
    Venlark_Go_Http http;
    EXPECT_EQ(http.go_http(url("/t"), L"a=1", true, {}), L"");

    // Port 1 is expected to have no listener, so this exchange fails while connecting, before any
    // request exists.
    Venlark_Go_Http refused;
    EXPECT_EQ(refused.go_http(L"https://127.0.0.1:1/closed", L"a=1", true, {}), L"");
}

TEST_F(GoHttpTest, StalledServerIsCutOffAtTheTimeOut) {
    ScriptedReply stall = ScriptedReply::text("partial body that never ends");
    stall.stall = true;
    // Seven bytes, the word "partial", are let through before the server goes quiet. The empty
    // result therefore shows that text received before the time-out is thrown away.
    stall.stallAfterBytes = 7;
    platform_.https().setHandler([&](const RecordedRequest&) { return stall; });
    Venlark_Go_Http http;
    http.client().timeout = 1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(http.go_http(url("/stall"), L"a=1", true, {}), L"");
    // The limit is one second and the bound two, which leaves a second for connecting and for a
    // slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(GoHttpTest, StopSignalEndsATransferInFlight) {
    ScriptedReply stall = ScriptedReply::text("never");
    stall.stall = true;
    platform_.https().setHandler([&](const RecordedRequest&) { return stall; });
    Venlark_Go_Http http;
    // The time-out is far above the five seconds allowed below, so finishing within them can only
    // be the work of the stop signal.
    http.client().timeout = 20;
    // Waiting until the server has seen the request puts the stop in the middle of the transfer
    // instead of before it. If the wait runs out, the stop is still requested, so go_http returns
    // and the join below cannot hang.
    std::thread stopper([&] {
        platform_.https().waitForRequests(1, 5s);
        StopSignal::instance().request_stop();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(http.go_http(url("/stall"), L"a=1", true, {}), L"");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    stopper.join();
    // Nothing new starts while the stop stands.
    Venlark_Go_Http after;
    EXPECT_EQ(after.go_http(url("/after"), L"a=1", true, {}), L"");
    // The signal is one object for the whole process. Left standing, it would make the transfers
    // of later tests return empty too.
    StopSignal::instance().reset();
    // Only the stalled request was counted, so the call to /after ended without reaching the
    // server.
    EXPECT_EQ(platform_.https().requestCount(), 1u);
}

TEST_F(GoHttpTest, UntrustedCertificateFailsEveryTimeBeforeAnyRequest) {
    // The second server differs from the platform's in its certificate, which the client has no
    // reason to accept. Its handler would answer "leak", so a request that got through would show
    // up in the reply as well as in the count.
    PemFiles cert = platform_.untrustedServerCert();
    PlatformTestServer::Options options;
    options.certFile = cert.certFile;
    options.keyFile = cert.keyFile;
    options.keys = platform_.keys();
    PlatformTestServer impostor(options);
    impostor.setHandler([](const RecordedRequest&) { return ScriptedReply::text("leak"); });
    // Every attempt uses a new object, and all three have to fail, so a first failure must not
    // lead to a later attempt being let through.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Venlark_Go_Http http;
        EXPECT_EQ(http.go_http(wide(impostor.baseUrl() + "/x"), L"a=1", true, {{L"vUser", L"u"}}),
                  L"");
    }
    // The client can give up before the server has finished its side of the handshake, so the
    // server is stopped before its counters are read.
    impostor.stop();
    EXPECT_EQ(impostor.requestCount(), 0u);
    EXPECT_EQ(impostor.handshakeFailures(), 3u);
}

TEST_F(GoHttpTest, HostNameIsVerified) {
    // The certificate names 127.0.0.1 and localhost, not this address.
    platform_.https().setHandler([](const RecordedRequest&) { return ScriptedReply::text("x"); });
    Venlark_Go_Http http;
    std::wstring other = wide("https://127.0.0.2:" + std::to_string(platform_.https().port()));
    EXPECT_EQ(http.go_http(other + L"/x", L"a=1", true, {}), L"");
}

TEST_F(GoHttpTest, FormsFollowRedirectsOnlyOnTheSameHost) {
    const std::string base = platform_.https().baseUrl();
    // The same server on the same port under another name, so the host name is all that differs
    // from base.
    const std::string localhostBase =
        "https://localhost:" + std::to_string(platform_.https().port());
    const std::string plainBase = platform_.http().baseUrl();
    platform_.https().setHandler([&](const RecordedRequest& request) {
        // The default is a 302, and each branch sets where it leads. /keep uses a 307 and a
        // relative Location instead. Any other path counts as the landing place and answers with
        // the method it was called with, which shows how the redirect was followed.
        ScriptedReply reply = ScriptedReply::text("moved", 302);
        if (request.path == "/same")
            reply.headers = {{"Location", base + "/landed"}};
        else if (request.path == "/keep")
            reply = ScriptedReply::text("moved", 307), reply.headers = {{"Location", "/landed"}};
        else if (request.path == "/other-host")
            reply.headers = {{"Location", localhostBase + "/landed"}};
        else if (request.path == "/downgrade")
            reply.headers = {{"Location", plainBase + "/landed"}};
        else
            reply = ScriptedReply::text("landed " + request.method);
        return reply;
    });
    platform_.http().setHandler(
        [](const RecordedRequest&) { return ScriptedReply::text("plain"); });

    Venlark_Go_Http same;
    // After a 302 the POST is repeated as a GET, while the 307 below keeps the method, hence
    // "landed GET" here and "landed POST" there.
    EXPECT_EQ(same.go_http(wide(base + "/same"), L"a=1", true, {}), L"landed GET");
    Venlark_Go_Http keep;
    EXPECT_EQ(keep.go_http(wide(base + "/keep"), L"a=1", true, {}), L"landed POST");
    Venlark_Go_Http otherHost;
    // A redirect to another host name, or from https to http as in the next exchange, ends in an
    // empty reply. Not even the "moved" text of the redirect itself is returned.
    EXPECT_EQ(otherHost.go_http(wide(base + "/other-host"), L"a=1", true, {{L"vUser", L"u"}}), L"");
    Venlark_Go_Http downgrade;
    EXPECT_EQ(downgrade.go_http(wide(base + "/downgrade"), L"a=1", true, {{L"vUser", L"u"}}), L"");
    Venlark_Go_Http plainText;
    // With the form flag false the redirect is not followed at all, and the body of the 302 is the
    // reply.
    EXPECT_EQ(plainText.go_http(wide(base + "/same"), L"a=1", false, {}), L"moved");

    EXPECT_EQ(platform_.http().requestCount(), 0u);
    for (const RecordedRequest& request : platform_.https().requests()) {
        // rfind with position 0 tests for a prefix: the result is 0 only if the Host header begins
        // with "localhost".
        EXPECT_NE(request.header("Host").rfind("localhost", 0), 0u) << request.path;
    }
    auto requests = platform_.https().requests();
    // Two requests each for /same and /keep, which were followed, and one each for /other-host,
    // /downgrade and the plain-text /same: seven in all.
    EXPECT_EQ(requests.size(), 2u + 2u + 1u + 1u + 1u);
}

TEST_F(GoHttpTest, VerboseTraceShowsConnectionNotesOnly) {
    std::optional<venlark::settings::Override<bool>> verbose;
    verbose.emplace(venlark::settings::HttpVerbose, true);
    platform_.https().setHandler(
        [](const RecordedRequest&) { return ScriptedReply::text("reply-secret"); });
    LogCapture log;
    Venlark_Go_Http http;
    EXPECT_EQ(http.go_http(url("/v"), L"jsonStr=BODYSECRET", true, {{L"vToken", L"TOKENSECRET"}}),
              L"reply-secret");
    verbose.reset();
    EXPECT_FALSE(log.matching("[venlark_http]curl: ").empty());
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.utf8.find("SECRET"), std::string::npos) << line.utf8;
    }
}

namespace {

// Client sockets of this process connected to `port`, with whether each is close-on-exec.
std::vector<bool> closeOnExecOfSocketsTo(int port) {
    std::vector<bool> found;
    // On Linux this directory holds one entry for each open descriptor of the process. The
    // descriptor that opendir itself uses is listed too and drops out below, since it is not a
    // socket.
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return found;
    while (dirent* entry = readdir(dir)) {
        // atoi would turn "." and ".." into 0, which is a real descriptor.
        if (entry->d_name[0] == '.') continue;
        int fd = std::atoi(entry->d_name);
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // Fails for files, pipes and sockets without a peer, which leaves the connected sockets.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
        // The peer's port is what tells the two ends apart: the client end has the server's port
        // as its peer, while an accepted socket has the client's temporary port. The port is
        // stored in network byte order and has to be converted first.
        if (peer.sin_family != AF_INET || ntohs(peer.sin_port) != port) continue;
        found.push_back((fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
    }
    closedir(dir);
    return found;
}

}  // namespace

TEST_F(GoHttpTest, EachExchangeOpensItsOwnConnectionAndSendsItsRequestOnce) {
    PlatformTestServer& server = platform_.https();
    server.setHandler([](const RecordedRequest& request) {
        ScriptedReply reply = ScriptedReply::text("kept alive");
        // For /close the server takes the request and then drops the connection without answering.
        reply.closeAfterRequest = request.path == "/close";
        return reply;
    });
    for (int i = 0; i < 3; ++i) {
        Venlark_Go_Http http;
        EXPECT_EQ(http.go_http(url("/open"), L"a=1", true, {}), L"kept alive");
    }
    // The exchanges ran one after another against a server that did not close, so a reused
    // connection would give a count below three.
    EXPECT_EQ(server.connectionCount(), 3u);
    // A connection that dies after the request went out is never retried on another one.
    Venlark_Go_Http closed;
    EXPECT_EQ(closed.go_http(url("/close"), L"a=1", true, {}), L"");
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
        // i is captured by value because the loop changes it while the threads are already
        // running. Even numbers call /open and odd ones /close, three threads each.
        threads.emplace_back([&, i] {
            Venlark_Go_Http http;
            EXPECT_EQ(http.go_http(url(i % 2 ? "/close" : "/open"), L"a=1", true, {}),
                      i % 2 ? L"" : L"kept alive");
        });
    }
    // All threads must be joined before the counters are read, and before the vector goes away,
    // because destroying a joinable std::thread ends the process.
    for (auto& thread : threads) thread.join();
    // Three in the first loop, one for the single /close and six from the threads. Ten requests on
    // ten connections means that no request was repeated and no connection shared, even for the
    // four that got no reply.
    EXPECT_EQ(server.requestCount(), 3u + 1u + 6u);
    EXPECT_EQ(server.connectionCount(), 3u + 1u + 6u);
}

TEST_F(GoHttpTest, RepliesOverEightMebibytesFailWithoutAReply) {
    // The limit is 8 * 1024 * 1024 = 8388608 bytes, the number the log line below spells out.
    constexpr size_t cap = CurlHttpClient::kMaxReplyBytes;
    // A reply of exactly the limit is still returned whole, and one more byte loses all of it. An
    // expected size of 0 stands for failure and also decides whether the log line must appear.
    struct Case {
        ScriptedReply reply;
        size_t expected;
    } cases[] = {
        {ScriptedReply::sized(cap), cap},
        {ScriptedReply::sized(cap + 1), 0},
        {ScriptedReply::sized(1000, true), 1000},
        {ScriptedReply::sized(cap + 1, true), 0},
    };
    for (const Case& c : cases) {
        LogCapture log;
        platform_.https().setHandler([&](const RecordedRequest&) { return c.reply; });
        Venlark_Go_Http http;
        EXPECT_EQ(http.go_http(url("/big"), L"a=1", true, {}).size(), c.expected);
        EXPECT_EQ(log.matching("reply larger than 8388608 bytes").size(), c.expected ? 0u : 1u);
    }
}

TEST_F(GoHttpTest, HttpStatusOfTheLastExchange) {
    // /moved leads to /gone, which answers 503, and other paths answer 200. Both final replies
    // have the same body, so only the status can tell them apart.
    platform_.https().setHandler([](const RecordedRequest& request) {
        if (request.path == "/moved") {
            ScriptedReply reply = ScriptedReply::text("", 302);
            reply.headers = {{"Location", "/gone"}};
            return reply;
        }
        return ScriptedReply::text("{\"busy\":1}", request.path == "/gone" ? 503 : 200);
    });
    Venlark_Go_Http http;
    // Before the first exchange the status is 0.
    EXPECT_EQ(http.httpStatus(), 0);
    EXPECT_EQ(http.go_http(url("/ok"), L"a=1", true, {}), L"{\"busy\":1}");
    EXPECT_EQ(http.httpStatus(), 200);
    Venlark_Go_Http moved;
    EXPECT_EQ(moved.go_http(url("/moved"), L"a=1", true, {}), L"{\"busy\":1}");
    // After a redirect the status is that of the last reply, 503, not the 302 on the way.
    EXPECT_EQ(moved.httpStatus(), 503);
    Venlark_Go_Http refused;
    EXPECT_EQ(refused.go_http(L"https://127.0.0.1:1/x", L"a=1", true, {}), L"");
    // Without a connection there is no HTTP reply, so the status is 0.
    EXPECT_EQ(refused.httpStatus(), 0);
}

TEST_F(GoHttpTest, AFailureLogsOneLineWithItsCauseAndHostOnly) {
    PemFiles cert = platform_.untrustedServerCert();
    PlatformTestServer::Options options;
    options.certFile = cert.certFile;
    options.keyFile = cert.keyFile;
    options.keys = platform_.keys();
    PlatformTestServer impostor(options);
    platform_.https().setHandler([](const RecordedRequest& request) {
        ScriptedReply reply = ScriptedReply::text("");
        // Only the start of the path is compared, because the secret text follows it, as in
        // "/close/p-SECRET".
        reply.closeAfterRequest = request.path.rfind("/close/", 0) == 0;
        reply.stallBeforeReply = request.path.rfind("/stall/", 0) == 0;
        return reply;
    });
    // Goes into the path and the query. The body and a header carry the same word, so one search
    // covers all four places a log line could take it from.
    const std::string secrets = "/p-SECRET?q=SECRET";
    // Each case breaks at another stage: certificate check, connecting, name lookup, waiting for
    // the first byte of the reply, and the time-out. The top-level name "invalid" is reserved and
    // is not meant to resolve.
    struct Case {
        std::string base;
        std::string cause;
        std::string host;
    } cases[] = {
        {impostor.baseUrl(), "SSL certificate problem", "127.0.0.1"},
        {"https://127.0.0.1:1", "Failed to connect", "127.0.0.1"},
        {"https://nohost.invalid", "Could not resolve host", "nohost.invalid"},
        {platform_.https().baseUrl() + "/close", "Empty reply from server", "127.0.0.1"},
        {platform_.https().baseUrl() + "/stall", "timed out", "127.0.0.1"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Venlark_Go_Http http;
        // Keeps the /stall case down to about a second.
        http.client().timeout = 1;
        EXPECT_EQ(
            http.go_http(wide(c.base + secrets), L"jsonStr=SECRET", true, {{L"vToken", L"SECRET"}}),
            L"");
        auto failures = log.matching("Venlark_Go_Http failed, code == ");
        // Has to be an ASSERT, since the lines below read the first element.
        ASSERT_EQ(failures.size(), 1u) << c.cause;
        EXPECT_EQ(failures[0].level, 0);
        EXPECT_NE(failures[0].utf8.find(c.cause), std::string::npos) << failures[0].utf8;
        // The comma closes the host field, so a port or path after the host name would break the
        // match.
        EXPECT_NE(failures[0].utf8.find("host == " + c.host + ","), std::string::npos)
            << failures[0].utf8;
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.utf8.find("SECRET"), std::string::npos) << line.utf8;
        }
    }
}

TEST_F(GoHttpTest, ConnectionsAreCloseOnExec) {
    // The server holds its reply back, which keeps the connection open long enough to be inspected
    // from the main thread.
    ScriptedReply stall = ScriptedReply::text("");
    stall.stallBeforeReply = true;
    platform_.https().setHandler([&](const RecordedRequest&) { return stall; });
    std::thread exchange([&] {
        Venlark_Go_Http http;
        EXPECT_EQ(http.go_http(url("/stall"), L"a=1", true, {}), L"");
    });
    ASSERT_TRUE(platform_.https().waitForRequests(1, 5s));
    // Taken while the exchange is still waiting, because the stop below ends it and the socket
    // would be gone.
    std::vector<bool> sockets = closeOnExecOfSocketsTo(platform_.https().port());
    StopSignal::instance().request_stop();
    exchange.join();
    // The reset comes after the join. Done earlier, it could withdraw the stop before the exchange
    // had noticed it.
    StopSignal::instance().reset();
    ASSERT_EQ(sockets.size(), 1u);
    EXPECT_TRUE(sockets[0]);
}

TEST_F(GoHttpTest, TraceOffersHttp11OnlyAndShowsNoHeader) {
    std::optional<venlark::settings::Override<bool>> verbose;
    verbose.emplace(venlark::settings::HttpVerbose, true);
    platform_.https().setHandler([](const RecordedRequest&) { return ScriptedReply::text("x"); });
    LogCapture log;
    Venlark_Go_Http http;
    EXPECT_EQ(http.go_http(url("/v"), L"a=1", true, {{L"vUser", L"HEADERVALUE"}}), L"x");
    verbose.reset();
    EXPECT_FALSE(log.matching("ALPN: offers http/1.1").empty());
    EXPECT_TRUE(log.matching("h2").empty());
    EXPECT_TRUE(log.matching("HEADERVALUE").empty());
    EXPECT_TRUE(log.matching("charset").empty());
}
