/*
 * Serves HTTP/1.1 on a loopback port, with TLS if asked, and answers as the installed handler
 * scripts it. One thread accepts connections and each connection has its own thread, which reads a
 * request, opens its envelope, records it, calls the handler and sends the reply with any scripted
 * fault. mutex_ guards the state these threads share, and changed_ announces new requests, ended
 * handler calls and stopping. stop() wakes the accept thread through a pipe, shuts the sockets and
 * joins every thread.
 */
#include "tests/support/PlatformTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace venlark_test {
namespace {

std::string lower(std::string text) {
    // The parameter is unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Text of blanks alone gives an empty string, and a trailing carriage return goes too: " 12 \r"
// becomes "12".
std::string trim(const std::string& text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 307:
            return "Temporary Redirect";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// A peer that went away must not end the test process: the server's own threads take EPIPE
// instead of SIGPIPE. The library's threads keep their own handling, so the tests still see
// whether it is safe there.
void blockSigpipeInThisThread() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    // Plain sends also pass MSG_NOSIGNAL, but SSL_write takes no such flag, so TLS writes depend
    // on this mask.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

// Names match in any letter case and the first of several equal headers wins. A missing header and
// an empty one both give ""; hasHeader() tells them apart.
std::string RecordedRequest::header(const std::string& name) const {
    std::string wanted = lower(name);
    for (const auto& [key, value] : headers) {
        if (lower(key) == wanted) return value;
    }
    return std::string();
}

std::string RecordedRequest::bodyMember(const std::string& name) const {
    // With exceptions off, a body that does not parse gives a discarded value, which is not an
    // object and so yields "". A member that is not a string yields "" as well.
    nlohmann::json body = nlohmann::json::parse(json(), nullptr, false);
    if (!body.is_object()) return std::string();
    auto it = body.find(name);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool RecordedRequest::hasHeader(const std::string& name) const {
    std::string wanted = lower(name);
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& entry) { return lower(entry.first) == wanted; });
}

// Shared by the live_ list and the connection's own thread. The descriptor is closed only when the
// last owner lets go, so its number cannot be reused while stop() may still shut it. The thread
// must be joined before that, as destroying a joinable std::thread ends the process.
struct PlatformTestServer::Connection {
    int fd = -1;
    SSL* ssl = nullptr;
    std::thread thread;
    bool done = false;  // guarded by the server's mutex

    ~Connection() {
        // SSL_set_fd leaves the descriptor to its caller, so SSL_free does not close it.
        if (ssl != nullptr) SSL_free(ssl);
        if (fd >= 0) ::close(fd);
    }

    // Blocking read of up to `size` bytes; 0 at the end of the stream or on error.
    size_t read(char* buffer, size_t size) {
        if (ssl != nullptr) {
            int got = SSL_read(ssl, buffer, static_cast<int>(size));
            return got > 0 ? static_cast<size_t>(got) : 0;
        }
        ssize_t got = ::recv(fd, buffer, size, 0);
        return got > 0 ? static_cast<size_t>(got) : 0;
    }

    // One call may take only part of the data, so it repeats until all is sent. False means that
    // the peer is gone or the write failed.
    bool write(const std::string& data) {
        size_t sent = 0;
        while (sent < data.size()) {
            if (ssl != nullptr) {
                int put = SSL_write(ssl, data.data() + sent, static_cast<int>(data.size() - sent));
                if (put <= 0) return false;
                sent += static_cast<size_t>(put);
            } else {
                ssize_t put = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
                if (put <= 0) return false;
                sent += static_cast<size_t>(put);
            }
        }
        return true;
    }
};

PlatformTestServer::PlatformTestServer(Options options) : options_(std::move(options)) {
    if (options_.tls) {
        sslContext_.reset(SSL_CTX_new(TLS_server_method()));
        if (!sslContext_ ||
            SSL_CTX_use_certificate_chain_file(sslContext_.get(), options_.certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(sslContext_.get(), options_.keyFile.c_str(),
                                        SSL_FILETYPE_PEM) != 1) {
            throw std::runtime_error("test server: cannot load certificate");
        }
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("test server: socket");
    int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The system chooses the port, and getsockname below reads it back.
    address.sin_port = 0;
    // The destructor does not run when the constructor throws, so each failure from here on closes
    // the listening socket itself.
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 128) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("test server: bind");
    }
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("test server: pipe");
    }
    // Started last, since the loop uses the listening socket and the pipe. Clients that connect
    // earlier wait in the listen backlog.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

PlatformTestServer::~PlatformTestServer() {
    stop();
}

std::string PlatformTestServer::baseUrl() const {
    return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

namespace {
// True on a connection's thread while it runs a handler. Without it, setHandler() called from a
// handler would wait for its own call until the time limit.
thread_local bool tls_inHandler = false;
}  // namespace

void PlatformTestServer::setHandler(RequestHandler handler) {
    std::unique_lock<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
    // What the old script captured may go once this returns: let calls still in it end (a
    // handler that replaces the script itself does not wait for itself).
    if (tls_inHandler) return;
    // Waiting releases the mutex, so running calls can finish. After 10 seconds it returns even if
    // one is still running.
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return handlersRunning_ == 0; });
}

std::vector<RecordedRequest> PlatformTestServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t PlatformTestServer::requestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

void PlatformTestServer::clearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

// Counts the requests recorded since the last clearRequests(), not since the start.
bool PlatformTestServer::waitForRequests(size_t count, std::chrono::milliseconds deadline) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return requests_.size() >= count; });
}

// Every accepted connection counts, including ended ones and those whose TLS handshake failed.
size_t PlatformTestServer::connectionCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

size_t PlatformTestServer::handshakeFailures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handshakeFailures_;
}

// Must not be called from a handler, which would make a connection's thread join itself. Later
// calls return at once.
void PlatformTestServer::stop() {
    std::list<std::shared_ptr<Connection>> live;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        // shutdown makes a blocked read return but keeps the descriptor open, so the connection's
        // thread can still use it.
        for (auto& connection : live_) ::shutdown(connection->fd, SHUT_RDWR);
    }
    // Cuts short the delays and waits that go through waitStopping().
    changed_.notify_all();
    char wake = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wakePipe_[1], &wake, 1);
    // The accept thread is joined first, so that no connection can be added after the list is
    // taken below.
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Connections accepted while stopping was being set.
        for (auto& connection : live_) ::shutdown(connection->fd, SHUT_RDWR);
        live.swap(live_);
    }
    // Joined without the mutex: each thread needs it in finish() to mark itself done, so holding
    // it here would deadlock.
    for (auto& connection : live) {
        if (connection->thread.joinable()) connection->thread.join();
    }
    ::close(listenFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
}

// Serves as a sleep that stop() can cut short and, with a zero timeout, as a plain check.
bool PlatformTestServer::waitStopping(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return stopping_; });
}

// Called for each new connection, so a finished one stays in the list until the next arrives or
// the server stops. The threads are joined after the lock is released.
void PlatformTestServer::reapFinished() {
    std::list<std::shared_ptr<Connection>> finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = live_.begin(); it != live_.end();) {
            if ((*it)->done) {
                finished.push_back(*it);
                it = live_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& connection : finished) connection->thread.join();
}

void PlatformTestServer::waitForClientOrStop(Connection& connection) {
    char chunk[4096];
    while (true) {
        pollfd fd{connection.fd, POLLIN, 0};
        // The 50 ms limit bounds how long a stop goes unnoticed while the client is silent. What
        // the client sends meanwhile is read and discarded.
        int ready = ::poll(&fd, 1, 50);
        if (ready > 0 && connection.read(chunk, sizeof chunk) == 0) return;
        if (waitStopping(std::chrono::milliseconds(0))) return;
    }
}

void PlatformTestServer::acceptLoop() {
    blockSigpipeInThisThread();
    while (true) {
        // There is no timeout, so the pipe is what lets stop() end the wait.
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        reapFinished();
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        // Held until the thread object is stored. finish() needs the same mutex to set `done`, so
        // the reaper cannot meet a done connection whose thread is not assigned yet.
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;  // the connection closes with its last owner
        ++connections_;
        live_.push_back(connection);
        connection->thread = std::thread([this, connection] { serve(connection); });
    }
}

// Runs on the connection's own thread and handles one request per pass of the loop, so that a
// kept-alive connection can carry several. The TLS handshake happens here too, and a slow client
// does not hold up the accept loop.
void PlatformTestServer::serve(std::shared_ptr<Connection> connection) {
    blockSigpipeInThisThread();
    // The socket is shut at once so that the client sees the end; it is closed when reaped.
    auto finish = [&] {
        ::shutdown(connection->fd, SHUT_RDWR);
        std::lock_guard<std::mutex> lock(mutex_);
        connection->done = true;
    };
    if (sslContext_) {
        connection->ssl = SSL_new(sslContext_.get());
        SSL_set_fd(connection->ssl, connection->fd);
        if (SSL_accept(connection->ssl) != 1) {
            ERR_clear_error();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++handshakeFailures_;
            }
            return finish();
        }
    }
    // Bytes read beyond one request stay here and begin the next.
    std::string buffer;
    char chunk[16384];
    while (true) {
        // Head of the request.
        size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            size_t got = connection->read(chunk, sizeof chunk);
            if (got == 0) return finish();
            buffer.append(chunk, got);
        }
        RecordedRequest request;
        std::string head = buffer.substr(0, headEnd);
        buffer.erase(0, headEnd + 4);
        size_t lineEnd = head.find("\r\n");
        std::string requestLine = head.substr(0, lineEnd);
        size_t firstSpace = requestLine.find(' ');
        size_t secondSpace = requestLine.find(' ', firstSpace + 1);
        request.method = requestLine.substr(0, firstSpace);
        // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, which gives the 6-character target
        // "/a?x=1" and the path "/a".
        request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        request.path = request.target.substr(0, request.target.find('?'));
        size_t position = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (position < head.size()) {
            size_t next = head.find("\r\n", position);
            // The head was cut before its final line break, so the last header ends at the end of
            // the text.
            if (next == std::string::npos) next = head.size();
            std::string line = head.substr(position, next - position);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                request.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
            }
            position = next + 2;
        }
        // A request without Content-Length is taken to have no body.
        size_t length = 0;
        std::string lengthText = request.header("Content-Length");
        if (!lengthText.empty()) length = std::stoul(lengthText);
        while (buffer.size() < length) {
            size_t got = connection->read(chunk, sizeof chunk);
            if (got == 0) return finish();
            buffer.append(chunk, got);
        }
        request.rawBody = buffer.substr(0, length);
        buffer.erase(0, length);
        request.opened = openRequest(request.rawBody, options_.keys);
        request.arrived = std::chrono::steady_clock::now();

        RequestHandler handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recording, copying the handler and counting the call share one lock. So setHandler()
            // either sees this call and waits for it, or this call already gets the new handler.
            requests_.push_back(request);
            handler = handler_;
            if (handler) ++handlersRunning_;
        }
        // Sent before the handler runs, so waitForRequests() may return before the reply is made.
        changed_.notify_all();

        // The answer while no handler is installed.
        ScriptedReply reply = ScriptedReply::text("", 404);
        if (handler) {
            struct Running {
                PlatformTestServer& server;
                // Dropping the count and then notifying is what releases a waiting setHandler().
                ~Running() {
                    tls_inHandler = false;
                    {
                        std::lock_guard<std::mutex> lock(server.mutex_);
                        --server.handlersRunning_;
                    }
                    server.changed_.notify_all();
                }
            } running{*this};
            tls_inHandler = true;
            reply = handler(request);
        }
        // The request has been recorded by now, but the client gets no byte of a reply.
        if (reply.closeAfterRequest) return finish();
        if (reply.stallBeforeReply) {
            waitForClientOrStop(*connection);
            return finish();
        }
        std::string body = reply.body;
        // A request that could not be opened gets its reply body unsealed. A DES reply uses the
        // session key from the request; an AES reply draws a fresh 16-byte key each time and is
        // given the master key. wrongKey replaces the session key or the master key respectively.
        if (reply.wrap == ScriptedReply::Wrap::AsRequest && request.opened.ok) {
            if (request.opened.kind == EnvelopeKind::Des) {
                body = sealDesReply(
                    body, reply.wrongKey ? std::string("wrongkey") : request.opened.sessionKey);
            } else if (request.opened.kind == EnvelopeKind::Aes) {
                unsigned char key[16];
                RAND_bytes(key, sizeof key);
                body = sealAesReply(
                    body, std::string(reinterpret_cast<char*>(key), sizeof key),
                    reply.wrongKey ? std::string("0123456789abcdef") : options_.keys.masterKey);
            }
        }
        // The delay lies outside the handler call, so it does not hold up setHandler(). If the
        // server stops meanwhile, nothing is sent.
        if (reply.delay.count() > 0 && waitStopping(reply.delay)) return finish();

        // The largest size_t means no truncation; 0 is a real value and sends the headers without
        // a body.
        bool closeAfter = lower(request.header("Connection")) == "close" || reply.stall ||
                          reply.truncateTo != static_cast<size_t>(-1);
        std::string response =
            "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
        response += "Content-Type: text/plain; charset=utf-8\r\n";
        if (reply.chunked) {
            response += "Transfer-Encoding: chunked\r\n";
        } else {
            response += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        }
        // Scripted headers are added to the standard ones and do not replace them.
        for (const auto& [name, value] : reply.headers) response += name + ": " + value + "\r\n";
        response += closeAfter ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
        // With a 10-byte body and stallAfterBytes 4, the headers announce 10 bytes, 4 are sent,
        // and the client waits for the other 6.
        if (reply.stall) {
            connection->write(response + body.substr(0, reply.stallAfterBytes));
            waitForClientOrStop(*connection);
            return finish();
        }
        // Like a stall, but the connection ends at once, so the client sees the body break off
        // early.
        if (reply.truncateTo != static_cast<size_t>(-1)) {
            connection->write(response + body.substr(0, reply.truncateTo));
            return finish();
        }
        if (reply.chunked) {
            constexpr size_t kChunk = 65536;
            bool written = connection->write(response);
            // Each part is preceded by its size in hex: 70000 bytes go out as 65536 ("10000") and
            // 4464 ("1170"). An empty body goes straight to the closing zero chunk.
            for (size_t at = 0; written && at < body.size(); at += kChunk) {
                std::string part = body.substr(at, kChunk);
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", part.size());
                written = connection->write(size + part + "\r\n");
            }
            if (!written || !connection->write("0\r\n\r\n") || closeAfter) return finish();
            continue;
        }
        if (!connection->write(response + body) || closeAfter) return finish();
    }
}

}  // namespace venlark_test
