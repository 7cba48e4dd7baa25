// The device channels over each transport: the client over TCP, the client
// over a local stream socket, and a connection handed to the application's
// kind of server through its accept entry. A plain socket peer writes and
// reads the messages byte by byte, as the layout gives them; the channel is
// bound to an object that records what it is handed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "netsdk/session/abstract_obj.h"
#include "netsdk/session/app_tcp_client.h"
#include "netsdk/session/app_tcp_server.h"
#include "netsdk/session/net_app.h"
#include "platform/base/paths.h"
#include "tests/util/loopback_peer.h"
#include "util/vresult.h"

namespace netsdk_test {
namespace {

using NETSDK::CAbstractChannel;
using NETSDK::DeviceMessageHeader;
using VELDRA::testing_peer::Listener;
using VELDRA::testing_peer::PeerClosed;
using VELDRA::testing_peer::ReadBytes;
using VELDRA::testing_peer::SendAll;

// Upper bound for the waits on the recording object. A wait that runs out returns normally, and
// the caller's expectation then reports the failure.
constexpr auto kGuard = std::chrono::seconds(10);

// Little-endian bytes of the 24-byte header and the payload.
std::string Message(uint16_t command, const std::string& payload, uint8_t flags = 0,
                    uint32_t value = 0, uint32_t magic = 0x8877, uint32_t result = 0) {
    std::string bytes;
    // Appends the low size bytes of field, lowest first: put(0x8877, 4) gives 77 88 00 00. The
    // sizes below add up to the 24 header bytes, so the order and width of these calls are the
    // layout itself.
    const auto put = [&bytes](uint64_t field, int size) {
        for (int i = 0; i < size; ++i) {
            bytes.push_back(static_cast<char>(field >> (8 * i)));
        }
    };
    put(magic, 4);
    put(payload.size(), 4);
    put(command, 2);
    put(flags, 1);
    put(0, 1);
    put(result, 4);
    put(0, 4);
    put(value, 4);
    return bytes + payload;
}

// Test payload whose bytes depend on their position. i * 7 alone would repeat every 256 bytes; the
// i / 251 term shifts the pattern, so byte 0 is 0 but byte 256 is 1, and a lost or doubled block
// shows up in a comparison.
std::string Counter(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    }
    return bytes;
}

struct Received {
    uint16_t command;
    uint8_t flags;
    uint32_t value;
    std::string payload;
    bool operator==(const Received&) const = default;
};

// Prints the payload's length instead of its bytes, which keeps a failed comparison readable when
// the payload is 200000 bytes long.
std::ostream& operator<<(std::ostream& out, const Received& r) {
    return out << "command " << r.command << " flags " << int{r.flags} << " value " << r.value
               << " with " << r.payload.size() << " bytes";
}

// A protocol object that records what its channel hands it.
class RecordingObj : public NETSDK::CAbstractObj {
public:
    RecordingObj() : CAbstractObj("recording", nullptr) {}

    int OnMessage(const DeviceMessageHeader& header, const uint8_t* payload,
                  uint32_t length) override {
        // Messages may be recorded on another thread than the test's, so the payload is copied
        // into a string under the lock and the test never reads the channel's buffer.
        std::lock_guard<std::mutex> hold(lock_);
        messages_.push_back({header.command, header.flags, header.value,
                             std::string(reinterpret_cast<const char*>(payload), length)});
        changed_.notify_all();
        return 0;
    }
    void OnDisconnect() override {
        // The base handling runs first and without lock_ held; the count rises only afterwards, so
        // a test woken by AwaitDisconnect knows that the base handling is done.
        CAbstractObj::OnDisconnect();
        std::lock_guard<std::mutex> hold(lock_);
        ++disconnects_;
        changed_.notify_all();
    }
    void OnSendProgress(int, uint32_t bytes) override {
        std::lock_guard<std::mutex> hold(lock_);
        // Nobody is notified, because no wait depends on progress: the test reads the sum after
        // SendFrame has returned.
        progress_ += bytes;
    }

    // Returns a copy of what has arrived by the time count is reached or the guard runs out. On a
    // timeout the list is short, and the caller's comparison shows which messages are missing.
    std::vector<Received> AwaitMessages(size_t count) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait_for(hold, kGuard, [&] { return messages_.size() >= count; });
        return messages_;
    }
    bool AwaitDisconnect() {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, kGuard, [&] { return disconnects_ > 0; });
    }
    int Disconnects() {
        std::lock_guard<std::mutex> hold(lock_);
        return disconnects_;
    }
    uint64_t Progress() {
        std::lock_guard<std::mutex> hold(lock_);
        return progress_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Received> messages_;  // lock
    int disconnects_ = 0;             // lock
    uint64_t progress_ = 0;           // lock
};

// The application's server, showing the connection its accept entry made.
class ObservedServer : public NETSDK::CAppTcpServer {
public:
    // Result of the latest NewSource call, not owned here. It changes only when a new source is
    // made, so a test can clear it and see whether a later accept needed one.
    VELDRA::CVTcpSource* made = nullptr;

protected:
    VELDRA::CVTcpSource* NewSource() override {
        made = CAppTcpServer::NewSource();
        return made;
    }
};

enum class Transport { kTcpClient, kLocalClient, kAccepted };

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. The suite also
// builds its test names from it, so the texts must stay distinct and free of spaces and
// punctuation.
void PrintTo(Transport transport, std::ostream* out) {
    *out << (transport == Transport::kTcpClient     ? "TcpClient"
             : transport == Transport::kLocalClient ? "LocalClient"
                                                    : "Accepted");
}

// A connected channel of the transport, bound to a recording object, with
// the test's own reference, and the peer's end of the connection.
class ChannelTest : public testing::TestWithParam<Transport> {
protected:
    void SetUp() override {
        // Created before the connection, because each of the helpers below binds the channel to
        // it.
        object_ = new RecordingObj();
        switch (GetParam()) {
            case Transport::kTcpClient:
                ConnectTcp();
                break;
            case Transport::kLocalClient:
                ConnectLocal();
                break;
            case Transport::kAccepted:
                Accept();
                break;
        }
        // A fatal assertion in a helper leaves only that helper, so the outcome is checked again
        // here to keep the test body from running on a half-made connection.
        ASSERT_NE(channel_, nullptr);
        ASSERT_GE(peer_, 0);
    }
    void TearDown() override {
        // TearDown also runs when SetUp failed, hence the checks. The channel is closed before the
        // references go, so the object hears of the disconnect while it still exists.
        if (channel_) {
            channel_->Close();
            channel_->Release();
        }
        object_->Release();
        if (peer_ >= 0) {
            close(peer_);
        }
        if (!local_path_.empty()) {
            unlink(local_path_.c_str());
        }
    }

    // The channel sees only what the peer has written once the object has it.
    void PeerWrites(const std::string& bytes) { ASSERT_TRUE(SendAll(peer_, bytes)); }

    RecordingObj* object_ = nullptr;
    CAbstractChannel* channel_ = nullptr;
    int peer_ = -1;
    // Takes part only in the kAccepted case. For the two clients it never gets a source, so
    // expecting a source count of 0 holds there as well.
    ObservedServer server_;

private:
    void Bind(CAbstractChannel* channel) {
        // The test's own reference, given back in TearDown; it keeps channel_ usable after the
        // connection has ended.
        channel->AddRef();
        channel_ = channel;
        ASSERT_TRUE(object_->Bind(channel));
    }
    void ConnectTcp() {
        Listener listener;
        VELDRA::CVTcpOption option;
        option.address.SetAddress("127.0.0.1", listener.port());
        // Bound before connecting, so the object is in place before the first byte can arrive.
        Bind(new NETSDK::CAppTcpClient());
        ASSERT_EQ(channel_->Connect(option, 5000), 0);
        // Connecting and accepting can share one thread, since the kernel completes a connection
        // to a listening socket before accept is called.
        peer_ = listener.Accept();
    }
    void ConnectLocal() {
        // The process id keeps test processes running side by side from using the same socket
        // path.
        local_path_ = platform::TempFolder() + "/netsdk-local-" + std::to_string(getpid());
        // Binding a local socket fails when its path already exists, so a leftover from an earlier
        // run is removed first.
        unlink(local_path_.c_str());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof(address.sun_path), "%s", local_path_.c_str());
        const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(listen(listening, 1), 0);
        VELDRA::CVTcpOption option;
        option.address.SetRaw(reinterpret_cast<sockaddr*>(&address), sizeof(address));
        Bind(new NETSDK::CAppLocalClient());
        EXPECT_EQ(channel_->Connect(option, 5000), 0);
        peer_ = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        // Only the listening socket ends here; the accepted connection in peer_ has its own
        // descriptor.
        close(listening);
    }
    void Accept() {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        peer_ = pair[1];
        // A socket pair has no IP address, so the server is told one. The call runs NewSource,
        // which fills server_.made for the next line. The connection is live before it is bound,
        // but the peer writes nothing until SetUp is over.
        ASSERT_EQ(server_.OnAccept(pair[0], VELDRA::CVIPAddress("10.1.2.3", 4000)), 0);
        Bind(dynamic_cast<CAbstractChannel*>(server_.made));
    }

    // Set only by ConnectLocal; while it is empty, TearDown has no path to remove.
    std::string local_path_;
};

TEST_P(ChannelTest, MessagesFromThePeerReachTheObjectWhole) {
    const std::string xml = "<answer code='1'/>";
    const std::string large = Counter(200000);
    // The three messages go out as one run of bytes, so the channel has to find the boundaries
    // from the length fields. The large payload exceeds the 65536 that GetMaxReceive answers, and
    // the empty one must still be delivered.
    PeerWrites(Message(401, "") + Message(417, xml, 1) + Message(501, large, 0, 7));
    const std::vector<Received> expected = {{401, 0, 0, ""}, {417, 1, 0, xml}, {501, 0, 7, large}};
    EXPECT_EQ(object_->AwaitMessages(3), expected);
    EXPECT_EQ(object_->Disconnects(), 0);
}

TEST_P(ChannelTest, FramesLeaveAsOneStream) {
    const std::string payload = Counter(70000);
    const DeviceMessageHeader header = DeviceMessageHeader::Request(304, payload.size());
    ASSERT_EQ(channel_->SendFrame(header, reinterpret_cast<const uint8_t*>(payload.data()),
                                  static_cast<uint32_t>(payload.size()), 5, 0,
                                  VELDRA::SendProgress::kReported),
              0);
    // A request leaves with 0x80008f6a in its result field, where the other messages built here
    // carry 0.
    const std::string request = Message(304, payload, 0, 0, 0x8877, 0x80008f6a);
    EXPECT_EQ(ReadBytes(peer_, request.size()), request);
    // The header counts as progress too: 24 + 70000 = 70024 bytes.
    EXPECT_EQ(object_->Progress(), request.size()) << "the object hears of every piece";
    ASSERT_EQ(channel_->SendRaw(reinterpret_cast<const uint8_t*>("raw"), 3, 5, 0,
                                VELDRA::SendProgress::kQuiet),
              0);
    // Exactly the three bytes given arrive, with no header put in front of them.
    EXPECT_EQ(ReadBytes(peer_, 3), "raw");
}

TEST_P(ChannelTest, AQuietConnectionSendsHeartbeats) {
    channel_->StartHeartbeat(20);
    const std::string heartbeat = Message(400, "");
    EXPECT_EQ(ReadBytes(peer_, heartbeat.size()), heartbeat);
    // The second read shows that the heartbeat repeats and is not sent just once.
    EXPECT_EQ(ReadBytes(peer_, heartbeat.size()), heartbeat);
}

TEST_P(ChannelTest, ABadMagicEndsTheConnection) {
    // The header is well formed apart from the magic, whose two low bytes are swapped, so nothing
    // else can be the reason for the disconnect.
    PeerWrites(Message(401, "", 0, 0, 0x7788));
    EXPECT_TRUE(object_->AwaitDisconnect());
    EXPECT_TRUE(PeerClosed(peer_));
    EXPECT_EQ(server_.GetSourceCount(), 0);
}

TEST_P(ChannelTest, ClosingTellsTheObjectBeforeItReturns) {
    channel_->Close();
    // Read without waiting, unlike in the bad magic test: the notice must have been given, exactly
    // once, by the time Close returns.
    EXPECT_EQ(object_->Disconnects(), 1);
    EXPECT_TRUE(PeerClosed(peer_));
    EXPECT_EQ(server_.GetSourceCount(), 0);
    EXPECT_EQ(channel_->SendRaw(reinterpret_cast<const uint8_t*>("x"), 1, 5, 0,
                                VELDRA::SendProgress::kQuiet),
              VELDRA::V_ERR_SOCKET);
}

TEST_P(ChannelTest, TheTransportsOwnParts) {
    struct Expected {
        bool accepted;
        int connect;  // to an IPv4 address, while connected
    };
    const Expected expected =
        GetParam() == Transport::kTcpClient     ? Expected{false, VELDRA::V_ERR_CONNECTED}
        : GetParam() == Transport::kLocalClient ? Expected{false, VELDRA::V_ERR_FAMILY}
                                                // Connected by its device, never by us.
                                                : Expected{true, NETERR_NO_ANSWER};
    EXPECT_EQ(channel_->IsAccepted(), expected.accepted);
    EXPECT_NE(channel_->GetSendLock(), nullptr);
    // Asked twice because callers must share one lock; a new one for each call would not keep
    // their sends apart.
    EXPECT_EQ(channel_->GetSendLock(), channel_->GetSendLock());
    EXPECT_EQ(channel_->GetMaxReceive(), 65536u);
    VELDRA::CVTcpOption option;
    option.address.SetAddress("127.0.0.1", 1);
    // Nothing needs to listen on port 1: the channel is already connected, and the expected codes
    // are refusals that differ by transport.
    EXPECT_EQ(channel_->Connect(option, 100), expected.connect);
    // Counted by the transport: the test's reference and the connection's.
    EXPECT_GE(channel_->AddRef(), 3);
    // Both calls answer the new count. The two references named above make 3 after AddRef and 2
    // after Release; lower bounds are used since others may hold references too.
    EXPECT_GE(channel_->Release(), 2);
}

INSTANTIATE_TEST_SUITE_P(Transports, ChannelTest,
                         testing::Values(Transport::kTcpClient, Transport::kLocalClient,
                                         Transport::kAccepted),
                         [](const testing::TestParamInfo<Transport>& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

// A closed accepted connection goes back to its server's pool whatever its
// count: the pool hands it out again once nothing references it.
TEST(AcceptedChannel, OutlivesItsLastReferenceInThePool) {
    ObservedServer server;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(server.OnAccept(pair[0], VELDRA::CVIPAddress("10.1.2.3", 4001)), 0);
    // Kept as a plain pointer and still read after the last Release below, which works because the
    // pool, not the count, decides how long the source lives.
    VELDRA::CVTcpSource* first = server.made;
    auto* channel = dynamic_cast<CAbstractChannel*>(first);
    ASSERT_NE(channel, nullptr);
    channel->AddRef();
    channel->Close();
    EXPECT_TRUE(PeerClosed(pair[1]));
    close(pair[1]);
    EXPECT_EQ(server.GetPool().GetFree(), nullptr) << "still referenced";
    EXPECT_EQ(channel->Release(), 0);
    // The receive thread gives its reference back last.
    for (int wait = 0; first->GetRefCount() != 0 && wait < 5000; ++wait) {
        // Polls in steps of a millisecond, for about five seconds at the least, until the count
        // reaches 0.
        usleep(1000);
    }
    ASSERT_EQ(server.GetPool().GetCount(), 1);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // Cleared so that a value after the next accept could only come from a new NewSource call.
    server.made = nullptr;
    ASSERT_EQ(server.OnAccept(pair[0], VELDRA::CVIPAddress("10.1.2.3", 4002)), 0);
    EXPECT_EQ(server.made, nullptr) << "the pooled connection was taken";
    EXPECT_EQ(server.GetSourceCount(), 1);
    // The second connection is still open at this point; stopping the server must end it, which
    // the peer sees next.
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_TRUE(PeerClosed(pair[1]));
    close(pair[1]);
}

// The application object's server never listens, yet takes what its accept
// entry is given, and gives it back when the peer goes.
TEST(ApplicationServer, IsStoppedAndTakesAcceptedConnections) {
    NETSDK::CAppTcpServer& server = NETSDK::CNetApp::Instance().TcpServer();
    EXPECT_EQ(server.GetState(), VELDRA::CVTcpServer::kStopped);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(server.OnAccept(pair[0], VELDRA::CVIPAddress("10.1.2.3", 4003)), 0);
    EXPECT_EQ(server.GetSourceCount(), 1);
    // Closing the peer's end is the only thing that ends this connection. The server notices in
    // its own time, so the source count is polled, not read once.
    close(pair[1]);
    for (int wait = 0; server.GetSourceCount() != 0 && wait < 5000; ++wait) {
        usleep(1000);
    }
    EXPECT_EQ(server.GetSourceCount(), 0);
    EXPECT_EQ(server.GetState(), VELDRA::CVTcpServer::kStopped);
}

}  // namespace
}  // namespace netsdk_test
