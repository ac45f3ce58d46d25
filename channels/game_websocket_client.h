// The QQ game hall link: one websocket connection to the hall's server on the loopback host.
// The connection runs on a poll thread of its own (one io_context); its events are posted to
// the thread that started the client, which receives them when it pumps its messages.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>  // before Boost 1.74 asio, which uses std::exchange without it

namespace nrv {
class MsgDispatcher;
}

class game_websocket_client {
  public:
    using OpenHandler = std::function<void(bool)>;
    using MessageHandler = std::function<void(const std::string&)>;
    using CloseHandler = std::function<void()>;
    // Runs when the link ends before a frame it accepted was written whole.
    using UnsentHandler = std::function<void()>;

    // Frames larger than this close the link: a hostile hall cannot make the game allocate.
    static constexpr size_t kMaxFrameBytes = 4u << 20;
    // What may wait in each direction: frames accepted and not yet written (a hall that stopped
    // reading), and hall messages not yet run on the owner thread (a game that stopped pumping).
    // Past either bound the link counts as broken, as if the hall had dropped it: a stalled
    // peer cannot grow the game's memory without end.
    static constexpr size_t kMaxQueuedFrames = 4000;
    static constexpr size_t kMaxQueuedBytes = 16u << 20;

    game_websocket_client();
    // Any thread: stop().
    ~game_websocket_client();
    game_websocket_client(const game_websocket_client&) = delete;
    game_websocket_client& operator=(const game_websocket_client&) = delete;

    // The owner thread (the one that will pump): takes the three handlers and connects to
    // 127.0.0.1:`port` with the target "/websocket/" + `path`. Always true; the outcome comes
    // through the handlers, each run on this thread. A port that is not decimal 1 to 65535
    // starts nothing. A second call on the same client does nothing.
    bool start_websocket(const std::wstring& path, const std::wstring& port, OpenHandler on_open,
                         MessageHandler on_message, CloseHandler on_close);

    // Any thread: handshake done and the connection not closing.
    bool is_open() const { return open_.load(std::memory_order_acquire); }

    // Any thread: hands one text frame to the poll thread, which sends frames in the order they
    // were handed over, each as one websocket frame whatever its size. Skipped when the link is
    // not open. `shown` is what the trace line prints in place of the text (for frames that
    // carry a credential). False when skipped; also when the frames waiting to be written would
    // pass kMaxQueuedFrames or kMaxQueuedBytes: then the link ends as broken (one level-0 line,
    // on_close, and the unsent frames' handlers).
    // `on_unsent` (may be empty) runs once, on the poll thread, when the hall drops the link or
    // the link breaks before this frame was written whole, before on_close is posted; never
    // after stop().
    bool send_text(const std::string& text);
    bool send_text(const std::string& text, const std::string& shown,
                   UnsentHandler on_unsent = nullptr);

    // Any thread; idempotent. Closes the connection, joins the poll thread and drops the posted
    // events that have not run, and the frames not yet written, unreported; returns once no
    // handler can run any more (a handler running on the owner thread is waited for, unless
    // this is that thread; on the poll thread itself, inside an unsent handler, it does not wait
    // for itself).
    void stop();

    // The target's openid part: bytes outside RFC 3986's unreserved set percent-encoded.
    static std::string encode_path(const std::string& utf8);
    // "[qqgamews]..." lines, to the debugger output.
    static void ws_trace(const std::string& utf8Line);

  private:
    struct Link;

    std::mutex mutex_;  // start and stop
    bool started_ = false;
    bool stopped_ = false;
    std::atomic<bool> open_{false};
    std::shared_ptr<Link> link_;
    std::shared_ptr<nrv::MsgDispatcher> dispatcher_;
};

// UTF-16 to UTF-8, cut at the first NUL.
std::string ws_wide_to_utf8(const wchar_t* text);
