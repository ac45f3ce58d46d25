// A stand-in for the QQ game hall's local websocket server on 127.0.0.1. It accepts the upgrade
// only on "/websocket/<openid>", records every upgrade target and every frame that arrives, and
// is scripted from the test: send a frame, several frames in one TCP write, raw bytes, a close;
// refuse every upgrade; never listen at all; take each wire frame as it comes without putting
// fragments together; or stop reading once the upgrade is done.
//
// Threads: one io thread runs every connection. Everything else may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>  // before Boost 1.74 asio, which uses std::exchange without it
#include <vector>

namespace venlark_test {

class HallTestServer {
  public:
    enum class Mode {
        Accept,         // upgrades on /websocket/<openid>
        RefuseUpgrade,  // answers every upgrade with 403
        NeverListen,    // a free port that nobody listens on
        RawFrames,      // upgrades, then records each wire frame as it is (no reassembly)
        NeverReads,     // upgrades, then reads nothing (a small receive window fills soon)
    };

    // One websocket frame as it came over the wire, unmasked.
    struct WireFrame {
        bool fin = false;
        int opcode = 0;
        std::string payload;
    };

    explicit HallTestServer(Mode mode = Mode::Accept);
    ~HallTestServer();
    HallTestServer(const HallTestServer&) = delete;
    HallTestServer& operator=(const HallTestServer&) = delete;

    int port() const { return port_; }

    // Every upgrade request's target, accepted or not, in arrival order.
    std::vector<std::string> paths() const;
    // Every frame's payload from every connection, in arrival order.
    std::vector<std::string> frames() const;
    // RawFrames: every frame from every connection, in arrival order.
    std::vector<WireFrame> wireFrames() const;
    size_t openCount() const;    // upgrades accepted
    size_t closedCount() const;  // accepted connections that ended

    bool waitForOpen(size_t count, std::chrono::milliseconds deadline) const;
    bool waitForFrames(size_t count, std::chrono::milliseconds deadline) const;
    bool waitForWireFrames(size_t count, std::chrono::milliseconds deadline) const;
    bool waitForClosed(size_t count, std::chrono::milliseconds deadline) const;

    // To the newest accepted connection; nothing when there is none.
    void sendFrame(const std::string& text);
    void sendFramesInOneWrite(const std::vector<std::string>& texts);
    void sendRaw(const std::string& bytes);
    // A close frame, then the server stops sending.
    void close();
    // From now on every frame that arrives is also sent back on its connection.
    void setEcho(bool echo);

    // An unmasked text frame as a server sends it.
    static std::string textFrame(const std::string& payload);

    // Ends every connection (the client sees its link dropped) and joins the io thread.
    // Idempotent.
    void stop();

  private:
    struct State;
    struct Session;
    void onNewestLink(std::function<void(Session&)> action);
    std::shared_ptr<State> state_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace venlark_test
