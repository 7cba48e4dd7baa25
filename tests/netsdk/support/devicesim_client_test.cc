// The simulator's test-side client, driven against the real simulator with a raw
// socket standing in for the network library.
#include "tests/netsdk/support/devicesim_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/netsdk/support/devicesim_fixture.h"

namespace devicesim {
namespace {

constexpr uint32_t kRequestResult = 0x80008f6a;
constexpr uint32_t kBadCredentials = 0x80008f0b;

void PutU16(std::vector<uint8_t>* out, size_t offset, uint16_t value) {
    (*out)[offset] = static_cast<uint8_t>(value);
    (*out)[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Stores the low byte first: 0x8877 becomes 77 88 00 00. The four bytes must already exist, as the
// vector is not grown.
void PutU32(std::vector<uint8_t>* out, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        (*out)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The top byte is widened to unsigned before the shift, because a value of 0x80 or more would
// otherwise be shifted into the sign bit of an int.
uint32_t GetU32(const uint8_t* data) {
    return data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
}

// Builds the 80-byte login body: user name at 0, password at 32, two 16-bit fields at 48 and 50,
// and zeros elsewhere. The name must fit in 32 bytes and the password in 16, or a later field
// overwrites its end; nothing here checks that.
std::vector<uint8_t> PlainLogin(const std::string& user, const std::string& password) {
    std::vector<uint8_t> request(80);
    std::memcpy(request.data(), user.data(), user.size());
    std::memcpy(request.data() + 32, password.data(), password.size());
    PutU16(&request, 48, 0x727a);
    PutU16(&request, 50, 2);
    return request;
}

// The parts of a received message that the tests look at: three header fields and the body.
struct Message {
    uint16_t command = 0;
    uint32_t result = 0;
    uint32_t value = 0;
    std::vector<uint8_t> payload;
};

// The network library's side of one connection.
class RawPeer {
public:
    // Connects to the loopback address of the given family. A constructor cannot return a failure,
    // so tests ask connected() or notice that Send() fails.
    RawPeer(int family, uint16_t port) : fd_(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // Large enough for either family; size carries the length of the one actually filled in.
        sockaddr_storage address{};
        socklen_t size = 0;
        if (family == AF_INET6) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(port);
            v6->sin6_addr = in6addr_loopback;
            size = sizeof *v6;
        } else {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_port = htons(port);
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            size = sizeof *v4;
        }
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0;
    }
    ~RawPeer() { close(fd_); }

    bool connected() const { return connected_; }

    // Puts a 24-byte header before the payload: marker at 0, payload size at 4, command at 8 and
    // result field at 12, with the remaining bytes zero. An 80-byte login thus goes out as 104
    // bytes. Everything is sent in one call, and a partial send counts as failure.
    bool Send(uint16_t command, const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> data(24);
        PutU32(&data, 0, 0x8877);
        PutU32(&data, 4, static_cast<uint32_t>(payload.size()));
        PutU16(&data, 8, command);
        PutU32(&data, 12, kRequestResult);
        data.insert(data.end(), payload.begin(), payload.end());
        return send(fd_, data.data(), data.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(data.size());
    }

    // Reads exactly one message: the fixed header first, then as many bytes as its size field
    // names. Bytes of a following message stay in the socket. An empty payload succeeds without
    // waiting.
    bool Receive(Message* message) {
        uint8_t header[24];
        if (!Read(header, sizeof header)) {
            return false;
        }
        message->command = static_cast<uint16_t>(header[8] | header[9] << 8);
        message->result = GetU32(header + 12);
        message->value = GetU32(header + 20);
        message->payload.resize(GetU32(header + 4));
        return Read(message->payload.data(), message->payload.size());
    }

    // True when the simulator closes the connection (end of stream) in time.
    bool SeesClose() {
        uint8_t byte;
        // Only recv returning 0 counts as a close. An unread byte gives 1 and a reset gives -1, so
        // outstanding replies must be received before this is called.
        return WaitReadable() && recv(fd_, &byte, 1, 0) == 0;
    }

private:
    bool WaitReadable() {
        pollfd entry{fd_, POLLIN, 0};
        // The five seconds apply to each wait, so a message arriving in several pieces may take
        // longer in total.
        return poll(&entry, 1, 5000) == 1;
    }

    bool Read(uint8_t* data, size_t size) {
        // TCP may split a message anywhere, so this loops until size bytes have arrived.
        for (size_t done = 0; done < size;) {
            if (!WaitReadable()) {
                return false;
            }
            const ssize_t got = recv(fd_, data + done, size - done, 0);
            if (got <= 0) {
                return false;
            }
            done += static_cast<size_t>(got);
        }
        return true;
    }

    int fd_;
    bool connected_ = false;
};

using DeviceSimClientTest = DeviceSimTest;

TEST_F(DeviceSimClientTest, StartsOnFreshPortsAndAnswers) {
    EXPECT_NE(sim().tcp_port(), 0);
    EXPECT_NE(sim().control_port(), sim().tcp_port());
    // The default options do not ask for IPv6, so no such port is reported.
    EXPECT_EQ(sim().tcp6_port(), 0);
    const Json hello = Expect(sim().Call("hello"));
    EXPECT_EQ(hello["tcp_port"].AsInt(), sim().tcp_port());
    EXPECT_EQ(hello["roles"][0].AsString(), "session");
}

TEST_F(DeviceSimClientTest, LoginIsAnsweredLoggedAndCounted) {
    RawPeer peer(AF_INET, sim_port());
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(peer.Send(101, PlainLogin("admin", "123456")));
    Message reply;
    ASSERT_TRUE(peer.Receive(&reply));
    EXPECT_EQ(reply.command, 101);
    EXPECT_EQ(reply.result, 0u);
    ASSERT_EQ(reply.payload.size(), 292u);
    // The last four of the 292 bytes, at 288 to 291, must hold a non-zero number.
    EXPECT_NE(GetU32(reply.payload.data() + 288), 0u);

    // Waits for the record to appear in the log, and then checks that the login was logged just
    // once.
    const std::vector<Json> requests =
        ExpectRecords(Json::Object({{"dir", "in"}, {"command", 101}}));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["decoded"]["user"].AsString(), "admin");
    EXPECT_EQ(requests[0]["decoded"]["masked"].AsInt(), 0);
    const std::vector<Json> replies = sim().Log(Json::Object({{"dir", "out"}}));
    ASSERT_EQ(replies.size(), 1u);
    // Compares the simulator's record of what it sent with the bytes that came through the socket.
    EXPECT_EQ(sim().Payload(replies[0]["seq"].AsInt()), reply.payload);
    EXPECT_EQ(sim().Counters()["connections"]["session"].AsInt(), 1);
    ExpectNoViolations();
}

TEST_F(DeviceSimClientTest, FailuresComeBackAsErrors) {
    // The simulator itself rejects this operation, so the control channel stays usable for the
    // calls that follow.
    const DeviceSimClient::Reply unknown = sim().Call("nonsense");
    EXPECT_FALSE(unknown.ok);
    EXPECT_NE(unknown.error.find("unknown op"), std::string::npos);
    // No peer has connected in this test, so the wait must run out after 50 ms. Its response still
    // carries a records array.
    const DeviceSimClient::Reply timeout = sim().WaitFor(Json::Object({{"command", 101}}), 1, 50);
    EXPECT_FALSE(timeout.ok);
    EXPECT_TRUE(timeout.response["records"].IsArray());
    EXPECT_TRUE(sim().Payload(12345).empty());
}

TEST_F(DeviceSimClientTest, ScriptsKillAndReset) {
    // Scripts the answer to command 101: the login below gets this result and then a closed
    // connection, although the same credentials are accepted after the reset.
    Expect(sim().Call("set_handler", Json::Object({{"role", "session"},
                                                   {"command", 101},
                                                   {"result", kBadCredentials},
                                                   {"then", "close"}})));
    RawPeer refused(AF_INET, sim_port());
    ASSERT_TRUE(refused.Send(101, PlainLogin("admin", "123456")));
    Message reply;
    ASSERT_TRUE(refused.Receive(&reply));
    EXPECT_EQ(reply.result, kBadCredentials);
    EXPECT_TRUE(refused.SeesClose());

    // Reset must clear the scripted handler as well as the log; the second login shows the first
    // and the empty log the second.
    Expect(sim().Reset());
    EXPECT_TRUE(sim().Log().empty());
    RawPeer peer(AF_INET, sim_port());
    ASSERT_TRUE(peer.Send(101, PlainLogin("admin", "123456")));
    ASSERT_TRUE(peer.Receive(&reply));
    EXPECT_EQ(reply.result, 0u);
    Expect(sim().Call("kill", Json::Object({{"all", true}, {"how", "close"}})));
    EXPECT_TRUE(peer.SeesClose());
}

class DeviceSimConfiguredTest : public DeviceSimTest {
protected:
    // Called from DeviceSimTest::SetUp(), so the simulator already runs with these settings when
    // the test body starts.
    DeviceSimClient::Options SimulatorOptions() const override {
        DeviceSimClient::Options options;
        options.config = Json::Object(
            {{"accounts", Json::Array({Json::Object({{"user", "op"}, {"password", "pw"}})})},
             {"device", Json::Object({{"capability", 3}})}});
        options.ipv6 = true;
        return options;
    }
};

TEST_F(DeviceSimConfiguredTest, AccountsDeviceAndIpv6ComeFromTheOptions) {
    std::vector<int> families = {AF_INET};
    // Where the simulator reports no IPv6 port, the test still checks the IPv4 login.
    if (sim().tcp6_port() != 0) {
        families.push_back(AF_INET6);
    }
    for (int family : families) {
        RawPeer peer(family, family == AF_INET ? sim().tcp_port() : sim().tcp6_port());
        ASSERT_TRUE(peer.connected());
        ASSERT_TRUE(peer.Send(101, PlainLogin("op", "pw")));
        Message reply;
        ASSERT_TRUE(peer.Receive(&reply));
        EXPECT_EQ(reply.result, 0u);
        // The capability 3 from the options comes back in the value field of the reply header.
        EXPECT_EQ(reply.value, 3u);
    }
}

TEST(DeviceSimLifecycleTest, StopsCleanlyAndStartsAgain) {
    DeviceSimClient sim;
    std::string error;
    ASSERT_TRUE(sim.Start({}, &error)) << error;
    // The second start is refused and must leave the first child alone; the clean Stop() that
    // follows confirms this.
    EXPECT_FALSE(sim.Start({}, &error));
    EXPECT_TRUE(sim.Stop());
    EXPECT_FALSE(sim.running());
    // Without a control connection Call() fails at once instead of waiting for a time-out.
    EXPECT_FALSE(sim.Call("hello").ok);
    // The same object can start again because Stop() reset the pid, the descriptors and the read
    // buffers.
    ASSERT_TRUE(sim.Start({}, &error)) << error;
    EXPECT_TRUE(sim.Call("hello").ok);
    EXPECT_TRUE(sim.Stop());
}

TEST(DeviceSimLifecycleTest, BadConfigurationFailsTheStart) {
    DeviceSimClient sim;
    DeviceSimClient::Options options;
    options.config = Json::Object({{"device", Json::Object({{"version", 5}})}});
    std::string error;
    // Start() calls Stop() on its way out, so a failed start must give a message and leave no
    // running child.
    EXPECT_FALSE(sim.Start(options, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(sim.running());
}

}  // namespace
}  // namespace devicesim
