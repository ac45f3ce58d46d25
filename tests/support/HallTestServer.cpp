#include "tests/support/HallTestServer.h"

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <optional>
#include <stdexcept>

namespace venlark_test {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct HallTestServer::State {
    Mode mode = Mode::Accept;
    asio::io_context ioc{1};
    std::optional<tcp::acceptor> acceptor;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> paths;
    std::vector<std::string> frames;
    std::vector<WireFrame> wireFrames;
    size_t opened = 0;
    size_t closed = 0;
    std::vector<std::weak_ptr<Session>> sessions;  // io thread only; every connection
    // io thread only: NeverReads links, which no pending read keeps alive; let go at stop.
    std::vector<std::shared_ptr<Session>> unread;
    // io thread only: what a test asked of a link before the hall's side of it had opened.
    std::vector<std::function<void(Session&)>> pending;
    // Set from test threads and read on the io thread, hence atomic.
    std::atomic<bool> echo{false};

    // Runs `update` under the mutex and wakes the waiters after releasing it. `update` must not
    // lock the mutex again, as it is not recursive.
    template <typename Update>
    void record(Update update) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            update();
        }
        changed.notify_all();
    }
    // `pred` runs with the mutex held, so it may read the recordings directly. The result is false
    // if the deadline passes with `pred` still unmet.
    template <typename Pred>
    bool waitFor(std::chrono::milliseconds deadline, Pred pred) const {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, deadline, pred);
    }
};

struct HallTestServer::Session : std::enable_shared_from_this<Session> {
    explicit Session(tcp::socket socket, std::shared_ptr<State> state)
        : ws(std::move(socket)), state(std::move(state)) {}

    websocket::stream<tcp::socket> ws;
    std::shared_ptr<State> state;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    std::deque<std::string> out;
    bool writing = false;
    bool open = false;
    bool ended = false;
    bool closeAfterWrites = false;
    std::array<char, 65536> chunk{};
    std::string raw;  // RawFrames: bytes not yet a whole frame

    void start() {
        auto self = shared_from_this();
        // The request is read from the raw socket, not by the websocket stream, so that its target
        // can be recorded and judged before the upgrade is answered.
        http::async_read(ws.next_layer(), buffer, request,
                         [self](beast::error_code ec, size_t) { self->onRequest(ec); });
    }

    void onRequest(beast::error_code ec) {
        if (ec) return finish();
        const std::string target(request.target());
        state->record([&] { state->paths.push_back(target); });
        const std::string prefix = "/websocket/";
        const bool pathOk = target.size() > prefix.size() && target.rfind(prefix, 0) == 0 &&
                            target.find('/', prefix.size()) == std::string::npos;
        if (state->mode == Mode::RefuseUpgrade || !pathOk || !websocket::is_upgrade(request)) {
            auto response = std::make_shared<http::response<http::string_body>>(
                pathOk ? http::status::forbidden : http::status::not_found, request.version());
            response->body() = "no";
            response->prepare_payload();
            response->keep_alive(false);
            auto self = shared_from_this();
            http::async_write(ws.next_layer(), *response,
                              [self, response](beast::error_code, size_t) { self->finish(); });
            return;
        }
        auto self = shared_from_this();
        ws.read_message_max(64u << 20);
        ws.async_accept(request, [self](beast::error_code ec) {
            if (ec) return self->finish();
            self->open = true;
            self->state->record([&] { ++self->state->opened; });
            if (self->state->mode == Mode::RawFrames) {
                self->readRaw();
            } else if (self->state->mode == Mode::NeverReads) {
                self->state->unread.push_back(self);
            } else {
                self->read();
            }
            auto pending = std::move(self->state->pending);
            self->state->pending.clear();
            for (auto& action : pending) action(*self);
        });
    }

    void read() {
        auto self = shared_from_this();
        ws.async_read(buffer, [self](beast::error_code ec, size_t) {
            if (ec) return self->finish();
            std::string frame = beast::buffers_to_string(self->buffer.data());
            // async_read appends to the buffer; without this the next message would begin with the
            // bytes of this one.
            self->buffer.consume(self->buffer.size());
            // The echo comes before the recording, because the recording moves the frame away.
            if (self->state->echo.load()) self->send(textFrame(frame));
            self->state->record([&] { self->state->frames.push_back(std::move(frame)); });
            self->read();
        });
    }

    void readRaw() {
        auto self = shared_from_this();
        ws.next_layer().async_read_some(asio::buffer(chunk),
                                        [self](beast::error_code ec, size_t n) {
                                            if (ec) return self->finish();
                                            self->raw.append(self->chunk.data(), n);
                                            while (self->takeWireFrame()) {
                                            }
                                            self->readRaw();
                                        });
    }

    // One whole frame off the front of `raw`, recorded; false when none is whole yet.
    bool takeWireFrame() {
        auto byte = [this](size_t i) { return static_cast<uint8_t>(raw[i]); };
        if (raw.size() < 2) return false;
        size_t pos = 2;
        uint64_t length = byte(1) & 0x7f;
        if (length >= 126) {
            const size_t extra = length == 126 ? 2 : 8;
            if (raw.size() < pos + extra) return false;
            length = 0;
            for (size_t i = 0; i < extra; ++i) length = (length << 8) | byte(pos + i);
            pos += extra;
        }
        const bool masked = (byte(1) & 0x80) != 0;
        const size_t mask = pos;
        if (masked) pos += 4;
        if (raw.size() < pos || raw.size() - pos < length) return false;
        WireFrame frame;
        frame.fin = (byte(0) & 0x80) != 0;
        frame.opcode = byte(0) & 0x0f;
        frame.payload = raw.substr(pos, static_cast<size_t>(length));
        if (masked) {
            for (size_t i = 0; i < frame.payload.size(); ++i) {
                frame.payload[i] = static_cast<char>(frame.payload[i] ^ raw[mask + i % 4]);
            }
        }
        raw.erase(0, pos + static_cast<size_t>(length));
        state->record([&] { state->wireFrames.push_back(std::move(frame)); });
        return true;
    }

    // Call on the io thread only. One write runs at a time and the rest wait in `out`, since
    // overlapping async_write calls could mix their bytes. After finish() the bytes are dropped.
    void send(std::string bytes) {
        if (ended) return;
        out.push_back(std::move(bytes));
        if (!writing) write();
    }

    void write() {
        writing = true;
        auto self = shared_from_this();
        // The buffer points into the front string, which therefore stays queued until the handler
        // pops it. Appending to a deque leaves its existing elements where they are.
        asio::async_write(
            ws.next_layer(), asio::buffer(out.front()), [self](beast::error_code ec, size_t) {
                self->writing = false;
                if (ec) return self->finish();
                self->out.pop_front();
                if (!self->out.empty()) return self->write();
                // Checked once the queue is empty, so everything queued earlier is sent first.
                // Only the sending side is shut; reading goes on until the client ends the link.
                if (self->closeAfterWrites) {
                    beast::error_code ignored;
                    self->ws.next_layer().shutdown(tcp::socket::shutdown_send, ignored);
                }
            });
    }

    // Several pending operations may fail after one close and each comes here; `ended` makes the
    // closing and counting happen once. A connection that never completed its upgrade is not
    // counted.
    void finish() {
        if (ended) return;
        ended = true;
        beast::error_code ignored;
        ws.next_layer().close(ignored);
        if (open) state->record([&] { ++state->closed; });
    }
};

HallTestServer::HallTestServer(Mode mode) : state_(std::make_shared<State>()) {
    state_->mode = mode;
    tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    if (mode == Mode::NeverListen) {
        // A port that was free a moment ago and that nobody listens on now.
        tcp::acceptor probe(state_->ioc, loopback);
        port_ = probe.local_endpoint().port();
        return;
    }
    state_->acceptor.emplace(state_->ioc);
    state_->acceptor->open(loopback.protocol());
    state_->acceptor->set_option(tcp::acceptor::reuse_address(true));
    if (mode == Mode::NeverReads) {
        // Inherited by the accepted links: the client's writes back up after a few frames.
        state_->acceptor->set_option(asio::socket_base::receive_buffer_size(65536));
    }
    state_->acceptor->bind(loopback);
    state_->acceptor->listen();
    port_ = state_->acceptor->local_endpoint().port();
    auto state = state_;
    struct Loop {
        static void next(std::shared_ptr<State> state) {
            state->acceptor->async_accept([state](beast::error_code ec, tcp::socket socket) {
                if (ec) return;
                auto session = std::make_shared<Session>(std::move(socket), state);
                state->sessions.push_back(session);
                session->start();
                next(state);
            });
        }
    };
    Loop::next(state);
    thread_ = std::thread([state] { state->ioc.run(); });
}

HallTestServer::~HallTestServer() {
    stop();
}

void HallTestServer::stop() {
    if (!thread_.joinable()) return;
    auto state = state_;
    asio::post(state->ioc, [state] {
        beast::error_code ignored;
        state->acceptor->close(ignored);
        for (auto& weak : state->sessions) {
            if (auto session = weak.lock()) session->finish();
        }
        state->unread.clear();
        // Every operation now ends with an error and run() returns by itself, so no handler
        // (holding its session, which holds the state) is left behind in the io_context.
    });
    thread_.join();
}

std::vector<std::string> HallTestServer::paths() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->paths;
}

std::vector<std::string> HallTestServer::frames() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->frames;
}

std::vector<HallTestServer::WireFrame> HallTestServer::wireFrames() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->wireFrames;
}

bool HallTestServer::waitForWireFrames(size_t count, std::chrono::milliseconds deadline) const {
    return state_->waitFor(deadline, [&] { return state_->wireFrames.size() >= count; });
}

size_t HallTestServer::openCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->opened;
}

size_t HallTestServer::closedCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->closed;
}

// Counts all upgrades accepted so far, not the links open now: a wait for 2 succeeds even if the
// first link has closed.
bool HallTestServer::waitForOpen(size_t count, std::chrono::milliseconds deadline) const {
    return state_->waitFor(deadline, [&] { return state_->opened >= count; });
}

bool HallTestServer::waitForFrames(size_t count, std::chrono::milliseconds deadline) const {
    return state_->waitFor(deadline, [&] { return state_->frames.size() >= count; });
}

bool HallTestServer::waitForClosed(size_t count, std::chrono::milliseconds deadline) const {
    return state_->waitFor(deadline, [&] { return state_->closed >= count; });
}

std::string HallTestServer::textFrame(const std::string& payload) {
    std::string frame;
    // 0x81 is the final-fragment bit 0x80 plus opcode 1, text.
    frame.push_back(static_cast<char>(0x81));
    const uint64_t size = payload.size();
    // The length takes the shortest form, high byte first: 5 is the single byte 05, 300 is 126
    // then 01 2c, and 65536 is 127 then eight bytes ending in 01 00 00. The mask bit 0x80 stays
    // clear.
    if (size < 126) {
        frame.push_back(static_cast<char>(size));
    } else if (size < 65536) {
        frame.push_back(static_cast<char>(126));
        frame.push_back(static_cast<char>(size >> 8));
        frame.push_back(static_cast<char>(size & 0xff));
    } else {
        frame.push_back(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.push_back(static_cast<char>((size >> shift) & 0xff));
        }
    }
    return frame + payload;
}

// On the io thread, to the newest open link; a link whose upgrade the hall has not finished yet
// (the client may already see it open) gets it once it opens.
void HallTestServer::onNewestLink(std::function<void(Session&)> action) {
    auto state = state_;
    asio::post(state->ioc, [state, action = std::move(action)] {
        // Sessions are stored in the order they were accepted, so the search runs backwards.
        for (auto it = state->sessions.rbegin(); it != state->sessions.rend(); ++it) {
            auto session = it->lock();
            if (session && session->open && !session->ended) return action(*session);
        }
        state->pending.push_back(action);
    });
}

void HallTestServer::sendRaw(const std::string& bytes) {
    onNewestLink([bytes](Session& session) { session.send(bytes); });
}

void HallTestServer::sendFrame(const std::string& text) {
    sendRaw(textFrame(text));
}

void HallTestServer::sendFramesInOneWrite(const std::vector<std::string>& texts) {
    std::string bytes;
    // Joined into one queue entry, so the frames go out in one write: "a" and "b" become 81 01 61
    // 81 01 62.
    for (const auto& text : texts) bytes += textFrame(text);
    sendRaw(bytes);
}

void HallTestServer::close() {
    onNewestLink([](Session& session) {
        session.closeAfterWrites = true;
        // A final close frame (0x88) with a payload of 2 bytes: status 0x03e8 = 1000, normal
        // closure.
        session.send(std::string("\x88\x02\x03\xe8", 4));
    });
}

void HallTestServer::setEcho(bool echo) {
    state_->echo.store(echo);
}

}  // namespace venlark_test
