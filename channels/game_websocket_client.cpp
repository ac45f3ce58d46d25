#include "channels/game_websocket_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/DataHelper.h"
#include "core/MsgDispatcher.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"
#include "platform/Platform.h"

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// A hall frame as the trace shows it: the hall's session keys masked, long frames cut.
std::string masked_for_trace(const std::string& utf8) {
    return DataHelper::WideToUtf8(DataHelper::MaskJsonForLog(DataHelper::Utf8ToWide(utf8)));
}

constexpr std::chrono::seconds kConnectTimeout{10};
constexpr std::chrono::seconds kHandshakeTimeout{5};
constexpr std::chrono::seconds kCloseGuard{2};

// "1" to "65535", decimal digits only; 0 otherwise.
uint16_t parse_port(const std::wstring& text) {
    if (text.empty() || text.size() > 5) return 0;
    unsigned value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return 0;
        value = value * 10 + static_cast<unsigned>(c - L'0');
    }
    return value >= 1 && value <= 65535 ? static_cast<uint16_t>(value) : 0;
}

}  // namespace

// Frames waiting for the owner thread: counted by the poll thread as it posts them, and by
// each task as it runs (a task may outlive the link).
struct IncomingBacklog {
    std::atomic<size_t> frames{0};
    std::atomic<size_t> bytes{0};
};

// Everything of one connection. Touched only on the poll thread once it runs (but for the
// send queue, under its own lock); the owner thread sets it up before the thread starts. The
// handlers of its operations hold it by plain pointer: the poll thread holds it for as long as
// run() can call them, and a handler left in the io_context must not keep the link (and so the
// io_context) alive.
struct game_websocket_client::Link {
    struct Frame {
        std::string bytes;
        UnsentHandler on_unsent;
    };

    asio::io_context ioc{1};
    websocket::stream<beast::tcp_stream> ws{ioc};
    asio::steady_timer closeGuard{ioc};
    beast::flat_buffer buffer;
    bool ended = false;
    bool stopping = false;
    uint16_t port = 0;
    std::string target;
    std::atomic<bool>* open = nullptr;
    nrv::MsgDispatcher* dispatcher = nullptr;  // outlives the poll thread
    OpenHandler on_open;
    MessageHandler on_message;
    CloseHandler on_close;
    std::shared_ptr<IncomingBacklog> incoming = std::make_shared<IncomingBacklog>();

    // The send queue: filled by any thread, emptied by the poll thread.
    std::mutex sendMutex;
    std::deque<Frame> queued;  // accepted, not yet being written
    size_t queuedFrames = 0;   // these and the one being written
    size_t queuedBytes = 0;
    bool writerActive = false;  // a write, or the wake-up for one, is under way
    bool sendsClosed = false;   // the link ended or is ending
    Frame writing;              // poll thread: the frame being written
    bool writeInFlight = false;

    void post_event(std::function<void()> task) {
        if (stopping) return;
        dispatcher->post(std::move(task));
    }

    void connect() {
        Link* self = this;
        beast::get_lowest_layer(ws).expires_after(kConnectTimeout);
        // By address: the hall is on the loopback host and no name is ever looked up.
        tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
        beast::get_lowest_layer(ws).async_connect(endpoint, [self](beast::error_code ec) {
            if (ec) return self->end();
            beast::get_lowest_layer(self->ws).expires_never();
            // The close handshake shares this limit: a hall that answers a protocol error with
            // garbage cannot hold a dead link open for long.
            websocket::stream_base::timeout timeouts{};
            timeouts.handshake_timeout = kHandshakeTimeout;
            timeouts.idle_timeout = websocket::stream_base::none();
            timeouts.keep_alive_pings = false;
            self->ws.set_option(timeouts);
            self->ws.read_message_max(kMaxFrameBytes);
            // The hall reads one frame per command: a long command must not go out as a frame
            // and its continuations.
            self->ws.auto_fragment(false);
            // Once the hall sends its close, the link ends within kCloseGuard whatever the hall
            // does with the rest of the close handshake.
            self->ws.control_callback([self](websocket::frame_type kind, beast::string_view) {
                if (kind != websocket::frame_type::close) return;
                self->closeGuard.expires_after(kCloseGuard);
                self->closeGuard.async_wait([self](beast::error_code ec) {
                    if (!ec) self->end();
                });
            });
            self->ws.text(true);
            const std::string host = "127.0.0.1:" + std::to_string(self->port);
            self->ws.async_handshake(host, self->target, [self](beast::error_code ec) {
                if (ec) return self->end();
                if (self->stopping) return;
                self->open->store(true, std::memory_order_release);
                ws_trace("[qqgamews]连接成功");
                self->post_event([cb = self->on_open] {
                    if (cb) cb(true);
                });
                self->read();
            });
        });
    }

    void read() {
        Link* self = this;
        ws.async_read(buffer, [self](beast::error_code ec, size_t) {
            if (ec == websocket::error::bad_frame_payload) {
                // The websocket rules end a link whose text is not UTF-8; the game hears why.
                return self->end(
                    "game_websocket_client,a text frame from the hall is not valid UTF-8, the "
                    "link to the hall is closed");
            }
            if (ec) return self->end();
            std::string message = beast::buffers_to_string(self->buffer.data());
            self->buffer.consume(self->buffer.size());
            ws_trace("[qqgamews]received: " + masked_for_trace(message));
            IncomingBacklog& backlog = *self->incoming;
            if (backlog.frames.load() + 1 > kMaxQueuedFrames ||
                backlog.bytes.load() + message.size() > kMaxQueuedBytes) {
                return self->end(
                    "game_websocket_client,the hall's messages wait for the game's thread to pump "
                    "its messages past the bound, the link to the hall is treated as broken");
            }
            backlog.frames.fetch_add(1);
            backlog.bytes.fetch_add(message.size());
            self->post_event(
                [cb = self->on_message, message = std::move(message), counted = self->incoming] {
                    counted->frames.fetch_sub(1);
                    counted->bytes.fetch_sub(message.size());
                    if (cb) cb(message);
                });
            self->read();
        });
    }

    // Any thread: the frame joins the send queue. Refused once the link ended; past the bound
    // the queue closes and true comes back in `overflow`.
    bool accept(std::string bytes, UnsentHandler on_unsent, bool& wake, bool& overflow) {
        std::lock_guard<std::mutex> lock(sendMutex);
        if (sendsClosed) return false;
        if (queuedFrames + 1 > kMaxQueuedFrames || queuedBytes + bytes.size() > kMaxQueuedBytes) {
            sendsClosed = true;
            overflow = true;
            return false;
        }
        ++queuedFrames;
        queuedBytes += bytes.size();
        queued.push_back({std::move(bytes), std::move(on_unsent)});
        wake = !writerActive;
        writerActive = true;
        return true;
    }

    // Poll thread: writes the next frame of the queue, if any.
    void write_next() {
        {
            std::lock_guard<std::mutex> lock(sendMutex);
            if (ended || queued.empty()) {
                writerActive = false;
                return;
            }
            writing = std::move(queued.front());
            queued.pop_front();
        }
        Link* self = this;
        writeInFlight = true;
        // The bytes stay in `writing` until the write completed: the write reads them.
        ws.async_write(asio::buffer(writing.bytes), [self](beast::error_code ec, size_t) {
            if (ec || self->ended) return self->end();
            self->writeInFlight = false;
            {
                std::lock_guard<std::mutex> lock(self->sendMutex);
                --self->queuedFrames;
                self->queuedBytes -= self->writing.bytes.size();
            }
            self->writing = Frame();
            self->write_next();
        });
    }

    // The connection is over (refused, dropped, closed by the hall, broken, or stopped): one
    // close event and the unsent frames' handlers, unless the client itself is stopping.
    // `fault`: the level-0 line of a link that broke.
    void end(const char* fault = nullptr) {
        if (ended) return;
        ended = true;
        open->store(false, std::memory_order_release);
        std::vector<UnsentHandler> unsent;
        {
            std::lock_guard<std::mutex> lock(sendMutex);
            sendsClosed = true;
            if (writeInFlight && writing.on_unsent) unsent.push_back(std::move(writing.on_unsent));
            for (Frame& frame : queued) {
                if (frame.on_unsent) unsent.push_back(std::move(frame.on_unsent));
            }
            queued.clear();
        }
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().close(ignored);
        // Nothing more runs here (a stream timer may still be armed): the poll thread ends.
        ioc.stop();
        if (stopping) return;
        if (fault != nullptr) LogA(kLogError, "error", "{}", fault);
        ws_trace("[qqgamews]连接断开");
        // The unsent frames' reports come before the close reaches the owner thread.
        for (UnsentHandler& handler : unsent) {
            // A game that quits inside one stops the client: the rest, and the close, are
            // dropped.
            if (stopping) return;
            if (const std::optional<std::string> failure = failure_of(handler)) {
                ws_trace("[qqgamews]unsent: " + *failure);
            }
        }
        post_event([cb = on_close] {
            if (cb) cb();
        });
    }

    // The send queue overflowed: the link counts as broken.
    void overflow() {
        end("game_websocket_client,the frames waiting to be sent to the hall passed the bound, "
            "the link to the hall is treated as broken");
    }

    void stop() {
        stopping = true;
        end();
    }
};

game_websocket_client::game_websocket_client() = default;

game_websocket_client::~game_websocket_client() {
    stop();
}

bool game_websocket_client::start_websocket(const std::wstring& path, const std::wstring& port,
                                            OpenHandler on_open, MessageHandler on_message,
                                            CloseHandler on_close) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_ || stopped_) return true;
    started_ = true;
    const std::string portText = DataHelper::WideToUtf8(port);
    const std::string pathText = encode_path(DataHelper::WideToUtf8(path));
    ws_trace("[qqgamews]connect: http://127.0.0.1:" + portText + "/websocket/" + pathText);
    const uint16_t number = parse_port(port);
    if (number == 0) return true;
    std::shared_ptr<Link> link;
    const std::optional<std::string> failure = failure_of([&] {
        auto dispatcher = std::make_shared<nrv::MsgDispatcher>();
        link = std::make_shared<Link>();
        link->port = number;
        link->target = "/websocket/" + pathText;
        link->open = &open_;
        link->on_open = std::move(on_open);
        link->on_message = std::move(on_message);
        link->on_close = std::move(on_close);
        link->dispatcher = dispatcher.get();
        link->connect();
        dispatcher_ = dispatcher;
        link_ = link;
        dispatcher->start_thread([link] {
            venlark::platform::set_current_thread_name("venlark-qqws");
            for (;;) {
                const std::optional<std::string> thrown = failure_of([&] { link->ioc.run(); });
                if (!thrown) return;
                ws_trace("[qqgamews]poll: " + *thrown);
            }
        });
    });
    if (failure) {
        // No window or no thread: the link stays down and the watchdog sees it.
        ws_trace("[qqgamews]start: " + *failure);
        open_.store(false);
        link_.reset();
        dispatcher_.reset();
        if (link) link->stop();
    }
    return true;
}

bool game_websocket_client::send_text(const std::string& text) {
    return send_text(text, text);
}

bool game_websocket_client::send_text(const std::string& text, const std::string& shown,
                                      UnsentHandler on_unsent) {
    if (!is_open()) return false;
    std::shared_ptr<Link> link;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        link = link_;
    }
    if (!link) return false;
    bool wake = false;
    bool overflow = false;
    const bool accepted = link->accept(text, std::move(on_unsent), wake, overflow);
    // Weak: a task still queued when the poll thread has ended must not keep the link alive.
    const std::weak_ptr<Link> weak(link);
    if (overflow) {
        asio::post(link->ioc, [weak] {
            if (auto self = weak.lock()) self->overflow();
        });
    }
    if (!accepted) return false;
    ws_trace("[qqgamews]Send(len=" + std::to_string(text.size()) + "): " + masked_for_trace(shown));
    if (wake) {
        asio::post(link->ioc, [weak] {
            if (auto self = weak.lock()) self->write_next();
        });
    }
    return true;
}

void game_websocket_client::stop() {
    std::shared_ptr<Link> link;
    std::shared_ptr<nrv::MsgDispatcher> dispatcher;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        open_.store(false, std::memory_order_release);
        link = std::move(link_);
        dispatcher = std::move(dispatcher_);
    }
    // run() returns after the handler in hand, however many frames are queued behind it.
    if (link) link->ioc.stop();
    if (dispatcher) dispatcher->wait_threads();  // joins the poll thread
    // The poll thread is gone: the connection is closed here, and no handler runs again.
    if (link) link->stop();
    // Drops the events the poll thread posted that have not run.
    dispatcher.reset();
}

std::string game_websocket_client::encode_path(const std::string& utf8) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : utf8) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

void game_websocket_client::ws_trace(const std::string& utf8Line) {
    try {
        venlark::platform::debug_output(utf8Line + "\r\n");
    } catch (...) {
    }
}

std::string ws_wide_to_utf8(const wchar_t* text) {
    if (text == nullptr) return std::string();
    return DataHelper::WideToUtf8(std::wstring_view(text));
}
