/*
 * Runs the TCP client and its local-socket variant against real sockets on this machine. The
 * recording client's hooks, called from the receive thread, write what they see under a mutex and
 * then signal an event; the test thread waits for that event before it compares. When the peer or
 * a handler ends the connection, the receive thread reports the close and then its own end; when
 * the owner calls Close(), the thread ends first and the close report follows. A last test races
 * both ways of closing with a sending thread and counts that each client is deleted.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/paths.h"
#include "tests/util/loopback_peer.h"
#include "util/vsocket.h"
#include "util/vthread.h"

namespace VELDRA {
namespace {

using namespace testing_peer;

constexpr uint32_t kForever = 0xFFFFFFFF;

// A client that records what its hooks saw, in order.
class RecordingClient : public CVTcpClient {
public:
    // Set both handlers before Connect(): the receive thread reads them without taking the lock.
    std::function<int(uint8_t*, uint32_t, uint32_t&)> on_packet;
    std::function<int()> on_after_recv;
    // Manual reset, so a test that starts waiting after the thread has ended still passes.
    CVEvent ended{CVEvent::kManualReset};
    // Auto reset: one wait uses up the signal, and two packets handled before a wait leave only
    // one signal. A test expecting several packets has to check the received size as well.
    CVEvent got_data{CVEvent::kAutoReset};

    // Closes here and not just in the base class, because the receive thread calls this class's
    // hooks and uses its members, which are destroyed before the base destructor runs.
    ~RecordingClient() override { Close(0); }

    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> hold(lock_);
        return events_;
    }
    std::string Received() {
        std::lock_guard<std::mutex> hold(lock_);
        return received_;
    }
    std::vector<uint32_t> Pieces() {
        std::lock_guard<std::mutex> hold(lock_);
        return pieces_;
    }

protected:
    // Notes the packet, runs the test's handler, then stores the bytes. The mutex is dropped
    // around the handler, so a handler may block or call Events() without deadlocking on this
    // non-recursive lock. The signal comes last, so whoever it wakes finds the bytes already
    // stored.
    int OnPacket(uint8_t* buffer, uint32_t length, uint32_t& consumed) override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            events_.push_back("packet " + std::to_string(length));
        }
        int code = 0;
        if (on_packet) {
            code = on_packet(buffer, length, consumed);
        } else {
            consumed = length;
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            received_.append(reinterpret_cast<char*>(buffer), consumed);
        }
        got_data.Set();
        return code;
    }
    int OnAfterRecv() override { return on_after_recv ? on_after_recv() : 0; }
    void OnClose(int reason) override { Record("close", reason); }
    void OnThreadEnd(int code) override {
        Record("end", code);
        ended.Set();
    }
    void OnSendData(int kind, uint32_t bytes) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (kind == 1) {
            pieces_.push_back(bytes);
        }
    }

private:
    void Record(const char* what, int code) {
        char text[64];
        // With %#x a zero prints as plain 0 and other values get the prefix: 77 becomes 0x4d. The
        // expected strings in the tests rely on this.
        snprintf(text, sizeof(text), "%s %#x", what, static_cast<unsigned>(code));
        std::lock_guard<std::mutex> hold(lock_);
        events_.push_back(text);
    }

    std::mutex lock_;
    std::vector<std::string> events_;
    std::string received_;
    std::vector<uint32_t> pieces_;
};

// Must format codes exactly as Record() does, since the results are compared as text.
std::string Code(int code) {
    char text[32];
    snprintf(text, sizeof(text), "%#x", static_cast<unsigned>(code));
    return text;
}

class TcpClientFamilyTest : public ::testing::TestWithParam<int> {};

TEST_P(TcpClientFamilyTest, ConnectSendReceiveAndPeerClose) {
    const int family = GetParam();
    Listener listener(family);
    RecordingClient client;
    CVTcpOption settings(LoopbackHost(family), listener.port());
    ASSERT_EQ(client.Connect(settings, 2000), V_OK);
    EXPECT_EQ(client.GetState(), CVTcpClient::kConnected);
    EXPECT_EQ(client.GetRefCount(), 1) << "the connection's reference";
    EXPECT_EQ(client.peer_address.GetPort(), listener.port());
    EXPECT_EQ(client.local_address.GetFamily(), family);
    // The kernel completes the connection in the listen queue, which is why Connect() could
    // succeed before this call accepts it.
    int peer = listener.Accept();
    ASSERT_GE(peer, 0);

    EXPECT_EQ(client.Send("hello", 5), V_OK);
    EXPECT_EQ(ReadBytes(peer, 5), "hello");
    ASSERT_TRUE(SendAll(peer, "abc"));
    ASSERT_EQ(client.got_data.Wait(5000), V_OK);
    close(peer);
    ASSERT_EQ(client.ended.Wait(5000), V_OK);
    EXPECT_EQ(client.Received(), "abc");
    const std::string closed = Code(V_ERR_PEER_CLOSED);
    // The close and end hooks both get the code that ended the receive, in that order.
    EXPECT_EQ(client.Events(),
              (std::vector<std::string>{"packet 3", "close " + closed, "end " + closed}));
    EXPECT_EQ(client.GetState(), CVTcpClient::kNotConnected);
    // The ended event is set inside the thread's end hook, before the thread drops its reference,
    // so the count may still be 1 here. The limit turns a lost reference into a failed check
    // instead of a hang.
    for (int wait = 0; client.GetRefCount() != 0 && wait < 5000; ++wait) {
        v_sleep(1);  // the thread gives the connection's reference back last
    }
    EXPECT_EQ(client.GetRefCount(), 0);
    // The receive thread has already closed the connection, so the owner finds nothing left to
    // close.
    EXPECT_EQ(client.Close(0), V_ERR_NOT_CONNECTED);
}

TEST_P(TcpClientFamilyTest, ClosedByItsOwnerEndsTheThreadWithZero) {
    const int family = GetParam();
    Listener listener(family);
    RecordingClient client;
    ASSERT_EQ(client.Connect(CVTcpOption(LoopbackHost(family), listener.port()), 2000), V_OK);
    int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    EXPECT_EQ(client.Close(77), V_OK);
    // Close() returns only after both hooks have run, so the list is complete without waiting. The
    // reason 77 goes to OnClose alone; the thread itself ends with 0.
    EXPECT_EQ(client.Events(), (std::vector<std::string>{"end 0", "close 0x4d"}))
        << "the thread ends first, then the closer's OnClose";
    EXPECT_TRUE(PeerClosed(peer));
    close(peer);
    EXPECT_EQ(client.Send("x", 1), V_ERR_SOCKET);
}

INSTANTIATE_TEST_SUITE_P(Loopback, TcpClientFamilyTest, ::testing::Values(AF_INET, AF_INET6),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // The returned text becomes the last part of the test's name, so it
                             // may hold only letters, digits and underscores.
                             return info.param == AF_INET ? std::string("IPv4")
                                                          : std::string("IPv6");
                         });

// A connected client and its peer's socket.
class TcpClientTest : public ::testing::Test {
protected:
    // Replaces the address in the given settings with the listener's, so callers pass port 0 as a
    // placeholder and only their other options count.
    void Connect(CVTcpOption settings = CVTcpOption("127.0.0.1", 0), int buffer_size = 0) {
        settings.address = CVIPAddress("127.0.0.1", listener_.port());
        ASSERT_EQ(client_.Connect(settings, 2000, buffer_size), V_OK);
        peer_ = listener_.Accept();
        ASSERT_GE(peer_, 0);
    }
    void TearDown() override {
        // The result is ignored because many tests have closed the client already or never
        // connected it.
        client_.Close(0);
        if (peer_ >= 0) {
            close(peer_);
        }
    }

    Listener listener_;
    RecordingClient client_;
    int peer_ = -1;
};

TEST_F(TcpClientTest, UnconsumedBytesStayAtTheFront) {
    std::vector<std::string> seen;
    client_.on_packet = [&](uint8_t* buffer, uint32_t length, uint32_t& consumed) {
        seen.emplace_back(reinterpret_cast<char*>(buffer), length);
        // The first call takes 2 of the 5 bytes, so "cde" moves to the front and "fg" is received
        // behind it, giving "cdefg".
        consumed = seen.size() == 1 ? 2 : length;
        return 0;
    };
    Connect();
    ASSERT_TRUE(SendAll(peer_, "abcde"));
    // Waiting between the two sends keeps them from arriving as one packet.
    ASSERT_EQ(client_.got_data.Wait(5000), V_OK);
    ASSERT_TRUE(SendAll(peer_, "fg"));
    ASSERT_EQ(client_.got_data.Wait(5000), V_OK);
    // Closing ends the receive thread, which writes to seen without a lock and holds a reference
    // to this local.
    client_.Close(0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "abcde");
    EXPECT_EQ(seen[1], "cdefg");
}

TEST_F(TcpClientTest, OverConsumingHandlerEndsTheConnection) {
    client_.on_packet = [](uint8_t*, uint32_t length, uint32_t& consumed) {
        // Claims 6 bytes when only 5 are held, which the client answers with V_ERR_INVALID_ARG as
        // the reason for the close and the thread's end.
        consumed = length + 1;
        return 0;
    };
    Connect();
    ASSERT_TRUE(SendAll(peer_, "12345"));
    ASSERT_EQ(client_.ended.Wait(5000), V_OK);
    const std::string code = Code(V_ERR_INVALID_ARG);
    EXPECT_EQ(client_.Events(),
              (std::vector<std::string>{"packet 5", "close " + code, "end " + code}));
}

TEST_F(TcpClientTest, HandlerAndAfterReceiveResultsEndTheConnection) {
    client_.on_packet = [](uint8_t*, uint32_t length, uint32_t& consumed) {
        consumed = length;
        return 0;
    };
    // Atomic because the test sets it while the receive thread reads it. It starts false so the
    // hook cannot end the connection before Connect() has returned.
    std::atomic<bool> fail_after{false};
    client_.on_after_recv = [&] { return fail_after ? 0x1234 : 0; };
    Connect();
    fail_after = true;
    ASSERT_EQ(client_.ended.Wait(5000), V_OK);
    // There is no packet event: the peer sent nothing, so the hook also runs after a wait that
    // brought no data.
    EXPECT_EQ(client_.Events(), (std::vector<std::string>{"close 0x1234", "end 0x1234"}));
}

TEST_F(TcpClientTest, ReceiveBufferCapacity) {
    // A size of 0 selects the default of 65536 bytes.
    Connect(CVTcpOption("127.0.0.1", 0), 0);
    EXPECT_EQ(client_.GetBufferCapacity(), 65536u);
    client_.Close(0);
    // Leaves -1 behind so that TearDown() cannot close the same descriptor number a second time.
    close(std::exchange(peer_, -1));
    Connect(CVTcpOption("127.0.0.1", 0), 131072);
    EXPECT_EQ(client_.GetBufferCapacity(), 131072u);
    client_.Close(0);
    close(std::exchange(peer_, -1));
    Connect(CVTcpOption("127.0.0.1", 0), 1024);
    EXPECT_EQ(client_.GetBufferCapacity(), 1024u);
    // The capacity bounds what one handler call sees.
    std::string big(5000, 'z');
    ASSERT_TRUE(SendAll(peer_, big));
    // Loops on the total size because signals can merge: 5000 bytes through a 1024-byte buffer
    // take at least five handler calls.
    while (client_.Received().size() < big.size()) {
        ASSERT_EQ(client_.got_data.Wait(5000), V_OK);
    }
    for (const std::string& event : client_.Events()) {
        // rfind() at position 0 is a prefix test; substr(7) then skips "packet " to reach the
        // number.
        if (event.rfind("packet ", 0) == 0) {
            EXPECT_LE(std::stoul(event.substr(7)), 1024u);
        }
    }
}

TEST_F(TcpClientTest, ConnectRefusals) {
    EXPECT_EQ(client_.Close(0), V_ERR_NOT_CONNECTED);
    // The .invalid domain never resolves, so the option ends up without a usable address family
    // and the refusal comes before any connection attempt.
    EXPECT_EQ(client_.Connect(CVTcpOption("no-such-host.invalid", 80), 100), V_ERR_FAMILY);
    Connect();
    EXPECT_EQ(client_.Connect(CVTcpOption("127.0.0.1", listener_.port()), 100), V_ERR_CONNECTED);
    client_.Close(0);
    uint16_t port = 0;
    {
        Listener gone;  // a port nothing listens on once it is closed
        port = gone.port();
    }
    RecordingClient refused;
    EXPECT_EQ(refused.Connect(CVTcpOption("127.0.0.1", port), 2000), V_ERR_CONNECT);
    EXPECT_EQ(refused.Connect(CVTcpOption("127.0.0.1", port), -1), V_ERR_CONNECT);
    EXPECT_EQ(refused.GetState(), CVTcpClient::kNotConnected);
}

// The client stays unconnected throughout, which shows the order of the checks: an empty send
// succeeds and bad arguments are named before the missing connection matters.
TEST_F(TcpClientTest, SendOfNothingTouchesNoSocket) {
    EXPECT_EQ(client_.Send("x", 0), V_OK);
    EXPECT_EQ(client_.Send("x", 1), V_ERR_SOCKET) << "not connected";
    const uint8_t* none[] = {nullptr};
    const uint32_t zero[] = {0};
    EXPECT_EQ(client_.SendV(none, zero), V_OK);
    const uint8_t* one[] = {reinterpret_cast<const uint8_t*>("a")};
    const uint32_t two_lengths[] = {1, 1};
    EXPECT_EQ(client_.SendV(one, two_lengths), V_ERR_INVALID_ARG);
    const uint32_t five[] = {5};
    // A null pointer is accepted with length 0 above, but not with length 5.
    EXPECT_EQ(client_.SendV(none, five), V_ERR_INVALID_ARG);
    EXPECT_EQ(client_.Send(nullptr, 3), V_ERR_NULL);
}

// The buffer lengths handed to one SendV() call and the piece sizes it should report.
struct SplitCase {
    std::vector<uint32_t> lengths;
    std::vector<uint32_t> pieces;
};

TEST_F(TcpClientTest, VectoredSendsSplitAtBlockBoundaries) {
    Connect();
    // Blocks hold 65536 bytes and are filled across buffer ends, so only the total decides the
    // split. For example 24 + 65513 = 65537 gives 65536 and 1, and 65526 + 20 + 0 = 65546 gives
    // 65536 and 10.
    const SplitCase cases[] = {
        {{24, 65536 - 24}, {65536}},
        {{24, 65536 - 23}, {65536, 1}},
        {{24, 100}, {124}},
        {{100}, {100}},
        {{65536 * 2 + 5}, {65536, 65536, 5}},
        {{10, 20, 30}, {60}},
        {{65536 - 10, 20, 0}, {65536, 10}},
        {{0, 70000}, {65536, 4464}},
    };
    // Keeps counting through all buffers and cases, wrapping after 255, so a dropped or shifted
    // byte shows up in the comparison.
    uint8_t fill = 0;
    for (const SplitCase& c : cases) {
        std::vector<std::string> buffers;
        std::string expected;
        for (uint32_t length : c.lengths) {
            std::string piece(length, '\0');
            for (char& ch : piece) {
                ch = static_cast<char>(fill++);
            }
            expected += piece;
            buffers.push_back(std::move(piece));
        }
        // Collected only after all the strings are in place: growing the vector moves them, and a
        // short string keeps its text inside the object, so an earlier pointer could be left
        // dangling.
        std::vector<const uint8_t*> pointers;
        for (const std::string& b : buffers) {
            pointers.push_back(reinterpret_cast<const uint8_t*>(b.data()));
        }
        // The recorded pieces add up over the cases, so only those after this position belong to
        // the current one.
        const size_t before = client_.Pieces().size();
        // The peer is read on this same thread afterwards, so the socket buffers have to hold a
        // whole case, up to 131077 bytes.
        ASSERT_EQ(client_.SendV(pointers, c.lengths, 0, SendProgress::kReported), V_OK);
        EXPECT_EQ(ReadBytes(peer_, expected.size()), expected);
        std::vector<uint32_t> pieces = client_.Pieces();
        EXPECT_EQ(std::vector<uint32_t>(pieces.begin() + static_cast<long>(before), pieces.end()),
                  c.pieces)
            << "first length " << c.lengths[0];
    }
}

TEST_F(TcpClientTest, SendTimeoutTellsWhetherTheMessageStarted) {
    CVTcpOption settings("127.0.0.1", 0);
    // Small buffers on this side keep the 8 MB message from fitting, so the send has to stop
    // partway.
    settings.send_buffer_size = 4096;
    settings.recv_buffer_size = 4096;
    Connect(settings);
    // The peer never reads: the first large message goes out in part.
    std::string big(8 << 20, 'b');
    EXPECT_EQ(client_.Send(big.data(), static_cast<uint32_t>(big.size()), 100), V_ERR_SEND_PARTIAL);
    // The buffers are still full from the first message, so not one byte of this one leaves and
    // the code differs from the partial case.
    EXPECT_EQ(client_.Send("next", 4, 100), V_ERR_SEND_TIMEOUT) << "nothing of it went out";
    const uint8_t* pieces[] = {reinterpret_cast<const uint8_t*>("a")};
    const uint32_t lengths[] = {1};
    EXPECT_EQ(client_.SendV(pieces, lengths, 50), V_ERR_SEND_TIMEOUT);
}

TEST_F(TcpClientTest, CloseWakesAReceiveThreadWaitingLong) {
    CVTcpOption settings("127.0.0.1", 0);
    // Ten minutes, so the wait cannot run out by itself within the test.
    settings.recv_timeout = 600000;
    settings.stop_timeout = 200;  // a thread that did not wake would be given up
    Connect(settings);
    v_sleep(20);  // let the receive thread reach its wait
    EXPECT_EQ(client_.Close(0), V_OK);
    EXPECT_EQ(client_.Events(), (std::vector<std::string>{"end 0", "close 0"}));
}

TEST_F(TcpClientTest, SecondCloseWhileTheFirstWaitsAnswersClosing) {
    CVEvent in_hook(CVEvent::kManualReset), release(CVEvent::kManualReset);
    client_.on_after_recv = [&] {
        // Holding the receive thread in this hook keeps the first Close() waiting for it. Both
        // events are manual reset, so later passes through the hook go straight on.
        in_hook.Set();
        release.Wait(kForever);
        return 0;
    };
    Connect();
    ASSERT_EQ(in_hook.Wait(5000), V_OK);
    std::atomic<int> first{1};
    std::thread closer([&] { first = client_.Close(1); });
    // The second Close() must not run before the first has entered its closing state.
    while (client_.GetState() != CVTcpClient::kClosing) {
        v_sleep(1);
    }
    EXPECT_EQ(client_.Close(2), V_ERR_CLOSING);
    // Has to come before the join: the closing thread waits for the receive thread, which is
    // blocked in the hook.
    release.Set();
    closer.join();
    EXPECT_EQ(first, V_OK);
}

TEST_F(TcpClientTest, ConnectTimesOutAgainstAListenerThatNeverAccepts) {
    Listener full(AF_INET, 0);
    std::vector<std::unique_ptr<RecordingClient>> queued;
    int code = V_OK;
    // Nothing accepts, so connections pile up until the kernel stops completing them and one
    // Connect() runs into its 300 ms limit. The loop ends at that first failure or after 16 tries.
    for (int i = 0; i < 16 && code == V_OK; ++i) {
        auto client = std::make_unique<RecordingClient>();
        CVTcpOption settings("127.0.0.1", full.port());
        settings.create_thread = false;
        code = client->Connect(settings, 300);
        // Keeps the earlier clients alive so that their connections go on filling the queue.
        queued.push_back(std::move(client));
    }
    EXPECT_EQ(code, V_ERR_CONNECT_TIMEOUT) << "the accept queue never filled";
    EXPECT_EQ(queued.back()->GetState(), CVTcpClient::kNotConnected);
}

TEST_F(TcpClientTest, ClientWithoutThreadReceivesOnItsCallersThread) {
    CVTcpOption settings("127.0.0.1", 0);
    settings.create_thread = false;
    Connect(settings);
    ASSERT_TRUE(SendAll(peer_, "pull"));  // on loopback it is there once sent
    // The handler runs inside this call, so the received text is complete when it returns.
    EXPECT_EQ(client_.Receive(100), V_OK);
    EXPECT_EQ(client_.Received(), "pull");
    EXPECT_EQ(client_.Receive(0), V_OK) << "a quiet wait is no failure";
    close(std::exchange(peer_, -1));
    // Without a receive thread the peer's close is only reported; the connection stays open until
    // the Close() below, which therefore answers V_OK.
    EXPECT_EQ(client_.Receive(5000), V_ERR_PEER_CLOSED);
    EXPECT_EQ(client_.Close(0), V_OK);
    EXPECT_EQ(client_.GetRefCount(), 1) << "its owner keeps the connection's reference";
    // With a receive thread, that thread gives this reference back. Here the owner has to do it.
    client_.Release();
    EXPECT_EQ(client_.Receive(0), V_ERR_NOT_CONNECTED);
}

TEST(LocalClientTest, FamiliesAreKeptApart) {
    // The process id keeps test processes running side by side off each other's socket path.
    std::string path = platform::TempFolder() + "/vlocal" + std::to_string(getpid());
    int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    // A file left at this path would make bind() fail.
    unlink(path.c_str());
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(server, 4), 0);
    CVTcpOption local;
    local.address.SetRaw(reinterpret_cast<sockaddr*>(&address), sizeof(address));

    CVTcpClient tcp;
    EXPECT_EQ(tcp.Connect(local, 100), V_ERR_FAMILY);
    CVLocalClient client;
    EXPECT_EQ(client.Connect(CVTcpOption("127.0.0.1", 80), 100), V_ERR_FAMILY);
    ASSERT_EQ(client.Connect(local, 1000), V_OK);
    int peer = accept(server, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(client.Send("unix", 4), V_OK);
    EXPECT_EQ(ReadBytes(peer, 4), "unix");
    EXPECT_EQ(client.Close(0), V_OK);
    close(peer);
    close(server);
    unlink(path.c_str());
}

// Deletes itself when its last reference goes, as the device channels do.
class SelfDeletingClient : public CVTcpClient {
public:
    explicit SelfDeletingClient(std::atomic<int>* deleted) : deleted_(deleted) {}
    ~SelfDeletingClient() override {
        // Runs on whichever thread drops the last reference, which may be the receive thread
        // itself.
        Close(0);
        ++*deleted_;
    }
    int Release() override {
        // The count is kept in a local because no member may be touched after the delete.
        int count = CVTcpClient::Release();
        if (count <= 0) {
            delete this;
        }
        return count;
    }

private:
    std::atomic<int>* deleted_;
};

TEST(TcpClientStressTest, ConnectAndCloseRacingThePeerIsClean) {
    Listener listener;
    std::atomic<int> deleted{0};
    constexpr int kRounds = 150;
    for (int i = 0; i < kRounds; ++i) {
        auto* client = new SelfDeletingClient(&deleted);
        // Taken before Connect(), so the receive thread giving back the connection's reference
        // cannot delete the client while the test and the sender still use it.
        client->AddRef();  // the test's own reference
        CVTcpOption settings("127.0.0.1", listener.port());
        settings.recv_timeout = 5;
        ASSERT_EQ(client->Connect(settings, 2000), V_OK);
        int peer = listener.Accept();
        ASSERT_GE(peer, 0);
        std::thread sender([client] {
            for (int n = 0; n < 20; ++n) {
                // The result does not matter: the connection may be closed under the sender at any
                // moment.
                client->Send("ping", 4, 50);
            }
        });
        if (i % 2 == 0) {
            close(peer);  // the peer goes first: the receive thread closes
            client->Close(0);
        } else {
            client->Close(0);  // the owner goes first
            close(peer);
        }
        // The sender uses the client without a reference of its own, so it must finish before the
        // test gives its reference up.
        sender.join();
        client->Release();
    }
    // The last reference may be dropped by a receive thread after the loop, so deletions can still
    // be coming in.
    for (int wait = 0; deleted < kRounds && wait < 5000; ++wait) {
        v_sleep(1);
    }
    // Equality catches both a client that leaked and one that was destroyed twice.
    EXPECT_EQ(deleted, kRounds);
}

}  // namespace
}  // namespace VELDRA
