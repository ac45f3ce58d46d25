// A stand-in for the publisher's platform services on 127.0.0.1: HTTPS (or plain HTTP) with a
// certificate made for the test run. It opens both request envelopes with its own cipher code,
// records every request as it arrived, and answers by script: replies sealed in the request's
// envelope, delays, stalls, error statuses, garbage, truncated bodies and wrong keys.
//
// Threads: one accept thread and one thread per connection. The handler runs on a connection
// thread, several at once when requests overlap; it must be safe for that. Everything else may
// be called from any thread.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/ServerEnvelope.h"

namespace venlark_test {

struct RecordedRequest {
    std::string method;
    std::string target;                                        // as sent: path and query
    std::string path;                                          // without the query
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string rawBody;
    OpenedRequest opened;
    std::chrono::steady_clock::time_point arrived;  // when its body was in

    // First header of that name (letter case ignored), or empty.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
    // The opened body without its padding zeros.
    std::string json() const { return stripZeros(opened.body); }
    // A text member of the opened JSON body ("service", "interfaceId", ...), or empty: what
    // a script answers by, since the request code itself is not on the wire.
    std::string bodyMember(const std::string& name) const;
};

struct ScriptedReply {
    enum class Wrap {
        AsRequest,  // sealed in the envelope the request came in (raw for a plain request)
        Raw,        // the body exactly as given
    };
    int status = 200;
    std::string body;
    Wrap wrap = Wrap::AsRequest;
    bool wrongKey = false;               // seal under keys the client does not hold
    std::chrono::milliseconds delay{0};  // wait before anything is sent
    // Send the status line, the headers and `stallAfterBytes` body bytes, then send nothing
    // more until the client gives up or the server stops.
    bool stall = false;
    size_t stallAfterBytes = 0;
    // Announce the whole body but send only this many bytes, then close.
    size_t truncateTo = static_cast<size_t>(-1);
    // Close the connection after reading the request, without a byte of reply.
    bool closeAfterRequest = false;
    // Send nothing at all until the client gives up or the server stops.
    bool stallBeforeReply = false;
    // Send the body in chunks, without announcing its length.
    bool chunked = false;
    std::vector<std::pair<std::string, std::string>> headers;

    // A body of `size` bytes of filler.
    static ScriptedReply sized(size_t size, bool chunked = false) {
        ScriptedReply reply = text(std::string(size, 'v'));
        reply.wrap = Wrap::Raw;
        reply.chunked = chunked;
        return reply;
    }
    static ScriptedReply text(std::string body, int status = 200) {
        ScriptedReply reply;
        reply.body = std::move(body);
        reply.status = status;
        return reply;
    }
};

using RequestHandler = std::function<ScriptedReply(const RecordedRequest&)>;

class PlatformTestServer {
  public:
    struct Options {
        bool tls = true;
        std::string certFile;  // tls only
        std::string keyFile;
        EnvelopeKeys keys;
    };

    // Listens on 127.0.0.1 on a free port at once. Throws when it cannot.
    explicit PlatformTestServer(Options options);
    ~PlatformTestServer();
    PlatformTestServer(const PlatformTestServer&) = delete;
    PlatformTestServer& operator=(const PlatformTestServer&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:<port>" (or http).
    std::string baseUrl() const;

    // Replaces the script; without one every request gets 404 and an empty body. Returns once
    // the calls of the old script under way have ended (at most 10 s), so what it captured may
    // then be destroyed.
    void setHandler(RequestHandler handler);

    std::vector<RecordedRequest> requests() const;
    size_t requestCount() const;
    void clearRequests();
    // True once at least `count` requests were recorded, false at the deadline.
    bool waitForRequests(size_t count, std::chrono::milliseconds deadline) const;

    size_t connectionCount() const;
    size_t handshakeFailures() const;

    // Ends every connection (stalled ones too) and joins the threads. Idempotent.
    void stop();

  private:
    struct Connection;
    void acceptLoop();
    void serve(std::shared_ptr<Connection> connection);
    bool waitStopping(std::chrono::milliseconds timeout);
    // Holds a connection open until the client goes away or the server stops.
    void waitForClientOrStop(Connection& connection);
    void reapFinished();

    Options options_;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    int port_ = 0;
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> sslContext_{nullptr, &SSL_CTX_free};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    RequestHandler handler_;
    size_t handlersRunning_ = 0;  // handler calls under way
    std::vector<RecordedRequest> requests_;
    size_t connections_ = 0;
    size_t handshakeFailures_ = 0;
    std::list<std::shared_ptr<Connection>> live_;

    std::thread acceptThread_;
};

}  // namespace venlark_test
