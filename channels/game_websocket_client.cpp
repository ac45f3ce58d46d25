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

#include "core/DataHelper.h"
#include "core/MsgDispatcher.h"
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

// Everything of one connection. Touched only on the poll thread once it runs; the owner
// thread sets it up before the thread starts. The handlers of its operations hold it by plain
// pointer: the poll thread holds it for as long as run() can call them, and a handler left in
// the io_context must not keep the link (and so the io_context) alive.
struct game_websocket_client::Link {
    asio::io_context ioc{1};
    websocket::stream<beast::tcp_stream> ws{ioc};
    asio::steady_timer closeGuard{ioc};
    beast::flat_buffer buffer;
    std::deque<std::string> outgoing;
    bool writing = false;
    bool ended = false;
    bool stopping = false;
    uint16_t port = 0;
    std::string target;
    std::atomic<bool>* open = nullptr;
    nrv::MsgDispatcher* dispatcher = nullptr;  // outlives the poll thread
    OpenHandler on_open;
    MessageHandler on_message;
    CloseHandler on_close;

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
            if (ec) return self->end();
            std::string message = beast::buffers_to_string(self->buffer.data());
            self->buffer.consume(self->buffer.size());
            ws_trace("[qqgamews]received: " + masked_for_trace(message));
            self->post_event([cb = self->on_message, message = std::move(message)] {
                if (cb) cb(message);
            });
            self->read();
        });
    }

    void queue(std::string frame, std::string shown) {
        if (ended || stopping || !open->load(std::memory_order_acquire)) return;
        ws_trace("[qqgamews]Send(len=" + std::to_string(frame.size()) +
                 "): " + masked_for_trace(shown));
        outgoing.push_back(std::move(frame));
        if (!writing) write();
    }

    void write() {
        Link* self = this;
        writing = true;
        ws.async_write(asio::buffer(outgoing.front()), [self](beast::error_code ec, size_t) {
            self->writing = false;
            if (ec || self->ended) {
                self->outgoing.clear();
                return self->end();
            }
            self->outgoing.pop_front();
            if (!self->outgoing.empty() && !self->ended) self->write();
        });
    }

    // The connection is over (refused, dropped, closed by the hall, or stopped): one close
    // event, unless the client itself is stopping.
    void end() {
        if (ended) return;
        ended = true;
        open->store(false, std::memory_order_release);
        // A frame being written stays until its write completes: the write reads its bytes.
        if (!writing) outgoing.clear();
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().close(ignored);
        // Nothing more runs here (a stream timer may still be armed): the poll thread ends.
        ioc.stop();
        if (stopping) return;
        ws_trace("[qqgamews]连接断开");
        post_event([cb = on_close] {
            if (cb) cb();
        });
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
    try {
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
                try {
                    link->ioc.run();
                    return;
                } catch (const std::exception& e) {
                    ws_trace(std::string("[qqgamews]poll: ") + e.what());
                }
            }
        });
    } catch (const std::exception& e) {
        // No window or no thread: the link stays down and the watchdog sees it.
        ws_trace(std::string("[qqgamews]start: ") + e.what());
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

bool game_websocket_client::send_text(const std::string& text, const std::string& shown) {
    if (!is_open()) return false;
    std::shared_ptr<Link> link;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        link = link_;
    }
    if (!link) return false;
    // Weak: a frame still queued when the poll thread has ended must not keep the link alive.
    asio::post(link->ioc, [weak = std::weak_ptr<Link>(link), text, shown] {
        if (auto self = weak.lock()) self->queue(text, shown);
    });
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
