// The hall link against the local hall server: events on the thread that started the client
// and only while it pumps, every frame delivered, sends in order from any thread, one close, a
// release that joins the poll thread, and a hostile hall that cannot crash the game.
#include "channels/game_websocket_client.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/PlatformWindows.h"
#include "tests/support/HallTestServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PumpUntil.h"

using namespace std::chrono_literals;
using venlark_test::HallTestServer;
using venlark_test::pump_until;

namespace {

// Runs game_websocket_client against a hall server on a local port and compares what both ends
// saw. start() binds the three callbacks to an Events record, which counts opens and closes, keeps
// the messages and notes the calling threads. The tests pump their own thread until a count is
// reached, since callbacks arrive only through pumping, and read the hall's list of frames for the
// other direction. The callbacks hold the record by reference, so a test declares Events before
// the client, which is then destroyed first. TraceLines and poll_thread_running() watch the side
// effects: trace output and live threads.
struct Events {
    std::mutex mutex;
    int opens = 0;
    int closes = 0;
    std::vector<std::string> messages;
    std::vector<std::thread::id> threads;

    // The caller must already hold the mutex. It is not recursive, so locking it again in here
    // would deadlock the callbacks in start().
    void note() { threads.push_back(std::this_thread::get_id()); }
    int closeCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return closes;
    }
    int openCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return opens;
    }
    size_t messageCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return messages.size();
    }
};

// Collects debug output while it is in scope. The recorder holds this object's address, so the
// object must stay where it was built, and its lock lets lines come in from other threads.
struct TraceLines {
    std::mutex mutex;
    std::vector<std::string> lines;
    TraceLines() {
        venlark::platform::set_debug_output_recorder([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(line);
        });
    }
    // Removes the recorder before the members are destroyed, as a destructor body runs first. A
    // line traced after that would otherwise reach a dead mutex and vector.
    ~TraceLines() { venlark::platform::set_debug_output_recorder(nullptr); }
    // Matches a whole line, with the "\r\n" added that the recorded lines end in. A line with more
    // text before or after the wanted words does not count; any_contains() is the one for parts.
    bool has(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& l : lines) {
            if (l == line + "\r\n") return true;
        }
        return false;
    }
    bool any_contains(const std::string& part) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& l : lines) {
            if (l.find(part) != std::string::npos) return true;
        }
        return false;
    }
};

// Pumps for a while, for checks that something does not come.
void pump_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) venlark_platform_pump_messages(5);
}

// Looks for the client's poll thread by name. Linux keeps one directory per live thread under
// /proc/self/task, and its comm file holds the thread's name, cut at 15 characters; "venlark-qqws"
// has 12 and fits. If the directory cannot be opened the answer is false, the same as for no such
// thread.
bool poll_thread_running() {
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        // A thread can end between the listing and this open. The read then fails, name stays
        // empty and the entry simply does not match.
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == "venlark-qqws") found = true;
    }
    closedir(dir);
    return found;
}

// Starts a client whose callbacks lock the record, change it and note their thread under the same
// lock, so a count and its thread entry appear together.
std::shared_ptr<game_websocket_client> start(Events& events, const std::wstring& path, int port) {
    auto client = std::make_shared<game_websocket_client>();
    client->start_websocket(
        path, std::to_wstring(port),
        [&events](bool ok) {
            std::lock_guard<std::mutex> lock(events.mutex);
            // A false result is noted for its thread but not counted, so openCount() speaks of
            // successful opens only.
            if (ok) ++events.opens;
            events.note();
        },
        [&events](const std::string& text) {
            std::lock_guard<std::mutex> lock(events.mutex);
            events.messages.push_back(text);
            events.note();
        },
        [&events] {
            std::lock_guard<std::mutex> lock(events.mutex);
            ++events.closes;
            events.note();
        });
    return client;
}

}  // namespace

TEST(GameWebsocketClient, OpensOnTheOpenidPathAndDeliversEveryFrameOnTheOwnerThread) {
    TraceLines trace;
    HallTestServer hall;
    Events events;
    auto client = start(events, L"OID123", hall.port());
    ASSERT_TRUE(pump_until([&] { return events.openCount() == 1; }));
    EXPECT_TRUE(client->is_open());
    ASSERT_EQ(hall.paths(), std::vector<std::string>{"/websocket/OID123"});

    // The bytes 0xff and 0xfe cannot occur in UTF-8. The payload must still reach the game
    // unchanged, not be repaired or dropped.
    const std::string invalidUtf8 = "\xff\xfe{\"cmd\":1}";
    hall.sendFrame("hello");
    // Two frames in one write can arrive in a single read, so the client has to go on parsing
    // after the first frame instead of waiting for more data.
    hall.sendFramesInOneWrite({"first", "second"});
    // A text frame must be UTF-8; the hall's other bytes come as a binary frame.
    std::string binary = HallTestServer::textFrame(invalidUtf8);
    // The first byte of a final text frame is 0x81; 0x82 keeps the final bit and changes the
    // opcode from text to binary. Length and payload stay as they were built.
    binary[0] = static_cast<char>(0x82);
    hall.sendRaw(binary);
    // Four messages: "hello", the pair sent in one write, and the binary frame.
    ASSERT_TRUE(pump_until([&] { return events.messageCount() == 4; }));
    {
        std::lock_guard<std::mutex> lock(events.mutex);
        EXPECT_EQ(events.messages,
                  (std::vector<std::string>{"hello", "first", "second", invalidUtf8}));
        for (auto id : events.threads) EXPECT_EQ(id, std::this_thread::get_id());
    }
    const std::string port = std::to_string(hall.port());
    EXPECT_TRUE(trace.has("[qqgamews]connect: http://127.0.0.1:" + port + "/websocket/OID123"));
    EXPECT_TRUE(trace.has("[qqgamews]连接成功"));
    EXPECT_TRUE(trace.has("[qqgamews]received: hello"));
    EXPECT_TRUE(trace.has("[qqgamews]received: second"));

    EXPECT_TRUE(client->send_text("{\"cmd\":\"game_exit\"}"));
    // Asserted, not just expected, because the next line indexes the first frame and would read
    // past an empty list.
    ASSERT_TRUE(hall.waitForFrames(1, 10s));
    EXPECT_EQ(hall.frames()[0], "{\"cmd\":\"game_exit\"}");
    // The length counts the bytes of the payload: {"cmd":"game_exit"} has 19.
    EXPECT_TRUE(trace.has("[qqgamews]Send(len=19): {\"cmd\":\"game_exit\"}"));
    // With a second argument the trace shows that text in place of the first, while the wire still
    // carries the first.
    EXPECT_TRUE(client->send_text("secret-frame", "shown-frame"));
    ASSERT_TRUE(hall.waitForFrames(2, 10s));
    EXPECT_EQ(hall.frames()[1], "secret-frame");
    EXPECT_FALSE(trace.any_contains("secret-frame")) << "the trace shows the masked text";
}

TEST(GameWebsocketClient, OpenidOutsideTheUnreservedSetIsPercentEncoded) {
    // Letters, digits and "-._~" are the unreserved characters of a URI and pass through
    // unchanged.
    EXPECT_EQ(game_websocket_client::encode_path("AZaz09-._~"), "AZaz09-._~");
    // Encoding works on UTF-8 bytes with upper-case hex digits, so the one character made of 0xc3
    // 0xa9 becomes two escapes, "%C3%A9".
    EXPECT_EQ(game_websocket_client::encode_path("a b/?#%\xc3\xa9"), "a%20b%2F%3F%23%25%C3%A9");
    HallTestServer hall;
    Events events;
    // The slashes become %2F, so the ".." between them stays part of one path segment and cannot
    // climb out of "/websocket/".
    auto client = start(events, L"x/../y é", hall.port());
    ASSERT_TRUE(pump_until([&] { return events.openCount() == 1; }));
    EXPECT_EQ(hall.paths(), std::vector<std::string>{"/websocket/x%2F..%2Fy%20%C3%A9"});
}

TEST(GameWebsocketClient, FramesFromThreeThreadsAllArriveInPerThreadOrderWhileTheHallFloods) {
    HallTestServer hall;
    Events events;
    auto client = start(events, L"OID", hall.port());
    ASSERT_TRUE(pump_until([&] { return events.openCount() == 1; }));

    constexpr int kPerThread = 1000;
    constexpr int kFlood = 2000;
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t) {
        // The thread number is captured by value, because the loop changes t while the threads
        // run; the client is shared by reference and outlives them through the join below.
        senders.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                client->send_text(std::to_string(t) + ":" + std::to_string(i));
            }
        });
    }
    // The hall writes from this thread while the senders are still busy, so the client has to read
    // and write at the same time. Nothing is pumped until the senders are done, so the callbacks
    // pile up in the queue first.
    for (int i = 0; i < kFlood; ++i) hall.sendFrame("flood-" + std::to_string(i));
    for (auto& s : senders) s.join();
    ASSERT_TRUE(pump_until([&] { return events.messageCount() == kFlood; }, 30s));
    ASSERT_TRUE(hall.waitForFrames(3 * kPerThread, 30s));

    // Holds the next index expected from each sender, starting at 0. Frames of different senders
    // may mix freely, but "1:0" must come before "1:1", and a lost or doubled frame makes the
    // following index differ.
    std::map<int, int> next;
    for (const std::string& frame : hall.frames()) {
        const int thread = std::stoi(frame.substr(0, frame.find(':')));
        const int index = std::stoi(frame.substr(frame.find(':') + 1));
        EXPECT_EQ(index, next[thread]++) << frame;
    }
    for (int t = 0; t < 3; ++t) EXPECT_EQ(next[t], kPerThread);
    std::lock_guard<std::mutex> lock(events.mutex);
    // ASSERT stops at the first wrong message, where EXPECT could print two thousand failures
    // after a single shift.
    for (int i = 0; i < kFlood; ++i) ASSERT_EQ(events.messages[i], "flood-" + std::to_string(i));
}

TEST(GameWebsocketClient, HallCloseGivesOneCloseThenTheLinkIsDownAndSendsAreSkipped) {
    TraceLines trace;
    HallTestServer hall;
    Events events;
    auto client = start(events, L"OID", hall.port());
    ASSERT_TRUE(pump_until([&] { return events.openCount() == 1; }));
    hall.close();
    ASSERT_TRUE(pump_until([&] { return events.closeCount() == 1; }));
    EXPECT_FALSE(client->is_open());
    EXPECT_FALSE(client->send_text("late"));
    EXPECT_TRUE(trace.has("[qqgamews]连接断开"));
    // Further pumping gives a second close, if one were queued, the chance to be delivered before
    // the count is read again.
    pump_for(200ms);
    EXPECT_EQ(events.closeCount(), 1);
    // The skipped send returned false and also put nothing on the wire.
    EXPECT_TRUE(hall.frames().empty());
    std::lock_guard<std::mutex> lock(events.mutex);
    for (auto id : events.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// Both ways of failing look the same to the game: one close, no successful open, and a client that
// refuses to send.
TEST(GameWebsocketClient, ARefusedUpgradeOrNoListenerNeverOpensAndClosesOnce) {
    for (auto mode : {HallTestServer::Mode::RefuseUpgrade, HallTestServer::Mode::NeverListen}) {
        SCOPED_TRACE(mode == HallTestServer::Mode::RefuseUpgrade ? "refused" : "no listener");
        HallTestServer hall(mode);
        Events events;
        auto client = start(events, L"OID", hall.port());
        ASSERT_TRUE(pump_until([&] { return events.closeCount() == 1; }));
        EXPECT_EQ(events.openCount(), 0);
        EXPECT_FALSE(client->is_open());
        EXPECT_FALSE(client->send_text("x"));
    }
}

TEST(GameWebsocketClient, APortOutsideOneTo65535StartsNothing) {
    // The range ends are tested just outside, at 0 and 65536. "+80" and " 80" would pass a
    // standard number parser, so the port has to consist of digits alone.
    for (const wchar_t* port : {L"", L"0", L"65536", L"-1", L"80x", L"+80", L" 80", L"123456"}) {
        Events events;
        auto client = std::make_shared<game_websocket_client>();
        // The call returns true even though nothing starts, so its result does not tell a caller
        // that a link is on its way.
        EXPECT_TRUE(client->start_websocket(L"OID", port, nullptr, nullptr, nullptr));
        EXPECT_FALSE(client->is_open());
        EXPECT_FALSE(poll_thread_running());
    }
}

TEST(GameWebsocketClient, ReleaseJoinsThePollThreadAndNoCallbackFollowsEvenUnpumped) {
    HallTestServer hall;
    Events events;
    auto client = start(events, L"OID", hall.port());
    // Nothing is pumped: the open, the messages and the close stay queued for this thread.
    ASSERT_TRUE(hall.waitForOpen(1, 10s));
    const auto end = std::chrono::steady_clock::now() + 10s;
    // The hall can see the upgrade before the client has read the reply, hence the wait. is_open()
    // turns true without pumping, so it does not depend on the open callback having been
    // delivered.
    while (!client->is_open() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
    }
    hall.sendFrame("queued");
    ASSERT_TRUE(client->send_text("ping"));
    ASSERT_TRUE(hall.waitForFrames(1, 10s));
    EXPECT_TRUE(poll_thread_running());
    EXPECT_EQ(events.openCount() + events.closeCount(), 0) << "no pump, no callbacks";

    const auto before = std::chrono::steady_clock::now();
    // Lets go of the test's handle; the poll thread must be gone by the time this returns.
    client.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_FALSE(poll_thread_running()) << "the release joined the poll thread";
    // Pumping now would deliver whatever was still queued for this thread. The counts must stay at
    // zero, since a late callback would reach a client that no longer exists.
    pump_for(100ms);
    EXPECT_EQ(events.openCount(), 0);
    EXPECT_EQ(events.closeCount(), 0);
    EXPECT_EQ(events.messageCount(), 0u);
}

TEST(GameWebsocketClient, ReleaseWithTheLinkOpenAndFramesInFlightIsPrompt) {
    HallTestServer hall;
    Events events;
    auto client = start(events, L"OID", hall.port());
    ASSERT_TRUE(pump_until([&] { return events.openCount() == 1; }));
    std::atomic<bool> go{true};
    std::thread sender([&] {
        // Paced like a busy game, not a tight loop that only measures the queue's growth.
        while (go.load()) {
            client->send_text(std::string(4096, 'p'));
            std::this_thread::sleep_for(100us);
        }
    });
    // An ASSERT in this stretch would return past the join below, and destroying a thread that is
    // still joinable ends the process.
    hall.waitForFrames(10, 10s);
    const auto before = std::chrono::steady_clock::now();
    // Called while the other thread keeps sending, so stop() and send_text() have to bear each
    // other. The sender goes on calling until go turns false.
    client->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    go = false;
    sender.join();
    EXPECT_FALSE(client->is_open());
    EXPECT_FALSE(poll_thread_running());
    pump_for(50ms);
    EXPECT_EQ(events.closeCount(), 0) << "a link the client stops reports no close";
}

TEST(GameWebsocketClient, AHostileHallOnlyClosesTheLink) {
    // 0x81 starts a final text frame and 0x7f says that a 64-bit length follows. The eight bytes
    // 00 00 01 00 00 00 00 00 make 2^40. The explicit size of 10 is needed because the literal
    // contains zero bytes.
    const std::string oneTerabyte("\x81\x7f\x00\x00\x01\x00\x00\x00\x00\x00", 10);
    // The header announces one byte over the cap; the client refuses it before the payload.
    const std::string tooLarge =
        HallTestServer::textFrame(std::string(game_websocket_client::kMaxFrameBytes + 1, 'x'))
            .substr(0, 100);
    // The second byte is the mask bit plus length 1, followed by the four-byte mask key and one
    // byte of payload.
    const std::string masked = "\x81\x81\x01\x02\x03\x04x";  // servers never mask
    // The low four bits of 0x8f are opcode 15, which the protocol leaves undefined. The size is
    // given because the second byte is zero.
    const std::string reservedOpcode("\x8f\x00", 2);
    int index = 0;
    for (const std::string& bytes : {oneTerabyte, tooLarge, masked, reservedOpcode}) {
        // The number names the failing case: 0 is the huge length, 1 the frame over the cap, 2 the
        // masked frame, 3 the reserved opcode.
        SCOPED_TRACE(index++);
        HallTestServer hall;
        Events events;
        auto client = start(events, L"OID", hall.port());
        ASSERT_TRUE(pump_until([&] { return events.openCount() == 1; }));
        hall.sendRaw(bytes);
        ASSERT_TRUE(pump_until([&] { return events.closeCount() == 1; }, 20s));
        EXPECT_EQ(events.messageCount(), 0u);
        EXPECT_FALSE(client->is_open());
    }
}

TEST(GameWebsocketClient, EveryCommandGoesOutAsOneFrameWhateverItsSize) {
    HallTestServer hall(HallTestServer::Mode::RawFrames);
    Events events;
    auto client = start(events, L"OID", hall.port());
    ASSERT_TRUE(pump_until([&] { return events.openCount() == 1; }));
    const size_t sizes[] = {1, 125, 126, 4095, 4096, 4097, 65535, 65536, 70000, 1u << 20};
    std::vector<std::string> sent;
    for (size_t size : sizes) {
        std::string text(size, 'c');
        text[0] = '{';
        text[size - 1] = '}';
        ASSERT_TRUE(client->send_text(text));
        sent.push_back(std::move(text));
    }
    ASSERT_TRUE(hall.waitForWireFrames(sent.size(), 10s));
    const auto frames = hall.wireFrames();
    ASSERT_EQ(frames.size(), sent.size()) << "no continuation frames";
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_TRUE(frames[i].fin);
        EXPECT_EQ(frames[i].opcode, 1) << "a text frame";
        EXPECT_TRUE(frames[i].payload == sent[i]);
    }
}

namespace {

// Waits, without pumping, until `pred` holds.
template <typename Pred>
bool wait_unpumped(Pred pred, std::chrono::milliseconds deadline = 10s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(GameWebsocketClient, HallMessagesTheGameDoesNotPumpAreBoundedThenTheLinkBreaks) {
    const size_t kFrames = game_websocket_client::kMaxQueuedFrames;
    const size_t kBig = game_websocket_client::kMaxFrameBytes;
    const struct {
        const char* name;
        size_t count;
        size_t size;
        size_t delivered;
    } cases[] = {
        {"frames", kFrames + 1, 1, kFrames},
        {"bytes", game_websocket_client::kMaxQueuedBytes / kBig + 1, kBig,
         game_websocket_client::kMaxQueuedBytes / kBig},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        HallTestServer hall;
        Events events;
        auto client = start(events, L"OID", hall.port());
        ASSERT_TRUE(pump_until([&] { return events.openCount() == 1; }));
        // The game stops pumping; the hall goes on sending.
        hall.sendFramesInOneWrite(std::vector<std::string>(c.count, std::string(c.size, 'm')));
        ASSERT_TRUE(log.wait_for("the link to the hall is treated as broken", 20s));
        EXPECT_TRUE(wait_unpumped([&] { return !client->is_open(); }));
        EXPECT_FALSE(client->send_text("x"));
        // What was queued before the bound still comes, then one close.
        ASSERT_TRUE(pump_until([&] { return events.closeCount() == 1; }, 20s));
        EXPECT_EQ(events.messageCount(), c.delivered);
        pump_for(50ms);
        EXPECT_EQ(events.closeCount(), 1);
        const auto lines = log.matching("game_websocket_client,");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 0);
        EXPECT_NE(lines[0].utf8.find("wait for the game's thread"), std::string::npos);
    }
}

TEST(GameWebsocketClient, FramesAHallDoesNotReadAreBoundedThenTheLinkBreaks) {
    LogCapture log;
    HallTestServer hall(HallTestServer::Mode::NeverReads);
    Events events;
    auto client = start(events, L"OID", hall.port());
    ASSERT_TRUE(pump_until([&] { return events.openCount() == 1; }));
    std::atomic<int> unsent{0};
    std::atomic<bool> unsentOnThisThread{false};
    const auto self = std::this_thread::get_id();
    const std::string mib(1u << 20, 'w');
    int accepted = 0;
    // 16 MiB may wait beside what the kernel's buffers took.
    while (accepted < 64 && client->send_text(mib, "w", [&] {
        ++unsent;
        if (std::this_thread::get_id() == self) unsentOnThisThread = true;
    })) {
        ++accepted;
    }
    ASSERT_LT(accepted, 64) << "the queue has no bound";
    EXPECT_GE(accepted, 16);
    ASSERT_TRUE(log.wait_for("the frames waiting to be sent to the hall passed the bound"));
    EXPECT_TRUE(wait_unpumped([&] { return !client->is_open(); }));
    EXPECT_FALSE(client->send_text("x"));
    ASSERT_TRUE(pump_until([&] { return events.closeCount() == 1; }));
    // Every frame still waiting was reported, on the link's thread: all but the few the
    // kernel's buffers took.
    EXPECT_GE(unsent.load(), accepted - 8);
    EXPECT_LE(unsent.load(), accepted);
    EXPECT_FALSE(unsentOnThisThread.load());
    const auto lines = log.matching("game_websocket_client,");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 0);
}

TEST(GameWebsocketClient, FramesStillWaitingWhenTheLinkEndsAreReportedOnceUnlessStopped) {
    const struct {
        const char* name;
        HallTestServer::Mode mode;
        bool stopByClient;
        bool reported;
        bool stopInsideReport;  // a game that quits inside the first report
    } cases[] = {
        {"written, then the hall drops the link", HallTestServer::Mode::Accept, false, false,
         false},
        {"waiting, then the hall drops the link", HallTestServer::Mode::NeverReads, false, true,
         false},
        {"waiting, then the game stops the link", HallTestServer::Mode::NeverReads, true, false,
         false},
        {"waiting, the game quits inside the report", HallTestServer::Mode::NeverReads, false, true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HallTestServer hall(c.mode);
        Events events;
        auto client = start(events, L"OID", hall.port());
        ASSERT_TRUE(pump_until([&] { return events.openCount() == 1; }));
        std::atomic<int> unsent{0};
        constexpr int kSent = 8;  // 8 MiB: more than the kernel takes of a hall that stalls
        game_websocket_client* raw = client.get();
        const bool stopInside = c.stopInsideReport;
        for (int i = 0; i < kSent; ++i) {
            ASSERT_TRUE(
                client->send_text(std::string(1u << 20, 'p'), "p", [&unsent, raw, stopInside] {
                    ++unsent;
                    if (stopInside) raw->stop();
                }));
        }
        if (c.mode == HallTestServer::Mode::Accept) {
            ASSERT_TRUE(hall.waitForFrames(kSent, 10s));
        }
        if (c.stopByClient) {
            client->stop();
        } else {
            hall.stop();
            // A client stopped inside the report drops its close event with the rest.
            if (!c.stopInsideReport) {
                ASSERT_TRUE(pump_until([&] { return events.closeCount() == 1; }));
            }
        }
        if (c.stopInsideReport) {
            ASSERT_TRUE(wait_unpumped([&] { return unsent.load() == 1; }));
            EXPECT_FALSE(client->is_open());
        } else if (c.reported) {
            EXPECT_GE(unsent.load(), 1);
            EXPECT_LE(unsent.load(), kSent);
        } else {
            EXPECT_EQ(unsent.load(), 0);
        }
        const int seen = unsent.load();
        client.reset();
        EXPECT_EQ(unsent.load(), seen) << "each frame reported at most once";
    }
}

TEST(GameWebsocketClient, ATextFrameThatIsNotUtf8EndsTheLinkWithOneLine) {
    const std::string texts[] = {"\xff", "ok\xe4\xb8", "\xc0\xaf", "\xed\xa0\x80",
                                 std::string(5000, 'a') + "\xfe"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        LogCapture log;
        HallTestServer hall;
        Events events;
        auto client = start(events, L"OID", hall.port());
        ASSERT_TRUE(pump_until([&] { return events.openCount() == 1; }));
        hall.sendFrame("before");
        hall.sendFrame(text);
        ASSERT_TRUE(pump_until([&] { return events.closeCount() == 1; }, 20s));
        EXPECT_EQ(events.messageCount(), 1u);
        EXPECT_FALSE(client->is_open());
        const auto lines = log.matching("game_websocket_client,");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 0);
        EXPECT_EQ(lines[0].utf8,
                  "[error]game_websocket_client,a text frame from the hall is not valid UTF-8, "
                  "the link to the hall is closed");
    }
}
