/*
 * Checks how socket addresses are built, classified and printed, and how the connect, send and
 * receive wrappers report their results. The address tests feed literal text through the
 * CVIPAddress constructor or, for IPv6, through a raw socket address built by the C library, then
 * compare the printed forms. The option test pins default values that differ by constructor. The
 * socket tests run against local descriptors, so no outside host is needed, and they look at both
 * the returned code and the byte count written through the reference argument.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "tests/util/loopback_peer.h"
#include "util/vsocket.h"

namespace VELDRA {
namespace {

// inet_pton parses the text, so the expected address does not depend on the parser under test. A
// text it refuses fails the expectation but does not stop the test, and the address then stays all
// zero.
CVIPAddress V6(const char* text, uint16_t port) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    EXPECT_EQ(inet_pton(AF_INET6, text, &a.sin6_addr), 1) << text;
    CVIPAddress address;
    address.SetRaw(reinterpret_cast<sockaddr*>(&a), sizeof(a));
    return address;
}

TEST(AddressTest, EmptyHostGivesTheAnyAddressOfTheFamily) {
    CVIPAddress v6(nullptr, 5000, AF_INET6);
    EXPECT_EQ(v6.GetFamily(), AF_INET6);
    // 28 is the size of sockaddr_in6; the IPv4 case below expects 16, the size of sockaddr_in.
    EXPECT_EQ(v6.GetLength(), 28);
    EXPECT_EQ(v6.ToString(), "::/5000");
    EXPECT_TRUE(v6.IsAny());
    // A null host and an empty one both mean the any address, and family 0 falls back to IPv4.
    CVIPAddress v4("", 5000, 0);
    EXPECT_EQ(v4.GetFamily(), AF_INET);
    EXPECT_EQ(v4.GetLength(), 16);
    EXPECT_EQ(v4.ToString(), "0.0.0.0:5000");
    EXPECT_TRUE(v4.IsAny());
    EXPECT_EQ(CVIPAddress().ToString(), "0.0.0.0:0");
}

TEST(AddressTest, UnresolvableHostGivesFamilyZero) {
    // The .invalid top-level domain is reserved and has no hosts, so the lookup has to fail.
    CVIPAddress address("no-such-host.invalid", 80);
    EXPECT_EQ(address.GetFamily(), 0);
    // With no family known the length is 128, the size of a whole sockaddr_storage, and the port
    // 80 passed in is not kept.
    EXPECT_EQ(address.GetLength(), 128);
    EXPECT_EQ(address.GetPort(), 0);
    EXPECT_EQ(address.ToString(), "");
    EXPECT_EQ(address.GetHostString(), "");
    EXPECT_FALSE(address.IsAny());
}

// One address with its expected forms. to_string joins the port with ':' for IPv4 but with '/' for
// IPv6, whose text already contains colons. host is the dotted form when the IPv6 address merely
// embeds an IPv4 one, and native_v6 is false for those: ::1 has its last 32 bits read as 0.0.0.1.
struct TextCase {
    const char* address;
    const char* to_string;
    const char* host;
    bool native_v6;
};

TEST(AddressTest, TextForms) {
    // The 2001:db8 rows fix the shortening rules: of two equally long zero runs the first becomes
    // "::", and a single zero group stays written as 0.
    const TextCase cases[] = {
        {"192.168.1.10", "192.168.1.10:80", "192.168.1.10", false},
        {"fe80::1", "fe80::1/80", "fe80::1", true},
        {"::ffff:10.0.0.1", "::ffff:10.0.0.1/80", "10.0.0.1", false},
        {"::1", "::1/80", "0.0.0.1", false},
        {"::", "::/80", "0.0.0.0", false},
        {"::10.0.0.1", "::10.0.0.1/80", "10.0.0.1", false},
        {"2001:db8::1:0:0:1", "2001:db8::1:0:0:1/80", "2001:db8::1:0:0:1", true},
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1/80", "2001:db8:0:1:1:1:1:1", true},
        {"1::", "1::/80", "1::", true},
        {"ff02::1:3", "ff02::1:3/80", "ff02::1:3", true},
    };
    for (const TextCase& c : cases) {
        CVIPAddress address =
            strchr(c.address, ':') ? V6(c.address, 80) : CVIPAddress(c.address, 80);
        EXPECT_EQ(address.ToString(), c.to_string) << c.address;
        EXPECT_EQ(address.GetHostString(), c.host) << c.address;
        EXPECT_EQ(address.IsNativeIPv6(), c.native_v6) << c.address;
        EXPECT_EQ(address.GetPort(), 80);
    }
}

// The fixed seed makes each run produce the same 20000 addresses, so a mismatch can be reproduced.
TEST(AddressTest, Ipv6TextAgreesWithTheCLibraryOverManyAddresses) {
    uint32_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        uint8_t bytes[16];
        for (int g = 0; g < 8; ++g) {
            // Unsigned arithmetic wraps modulo 2^32 here, which the generator relies on.
            seed = seed * 1103515245 + 12345;
            // Mostly zero groups, so that runs of every length occur.
            uint16_t group = (seed >> 16) % 3 == 0 ? static_cast<uint16_t>(seed >> 8) : 0;
            // The high byte goes first, since both formatters take the address in network byte
            // order.
            bytes[2 * g] = static_cast<uint8_t>(group >> 8);
            bytes[2 * g + 1] = static_cast<uint8_t>(group);
        }
        char expected[INET6_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(AF_INET6, bytes, expected, sizeof(expected)), nullptr);
        EXPECT_EQ(v_ipv6_string(bytes), expected);
    }
}

TEST(AddressTest, TextBuffersTooSmallAreRefused) {
    const uint8_t all_ones[4] = {255, 255, 255, 255};
    char text[64];
    // The text has 15 characters and needs a 16th byte for the terminator, so 15 is refused and 16
    // just fits.
    EXPECT_EQ(v_inet_ntop4(all_ones, text, 15), nullptr);
    EXPECT_EQ(v_inet_ntop4(all_ones, text, 16), text);
    EXPECT_STREQ(text, "255.255.255.255");
    uint8_t v6[16] = {0x20, 0x01, 0x0d, 0xb8};
    v6[15] = 1;
    EXPECT_EQ(v_inet_ntop6(v6, text, 11), nullptr);  // "2001:db8::1" needs 12 bytes
    EXPECT_EQ(v_inet_ntop6(v6, text, 12), text);
    // The integer holds the first octet in its top byte: C0, A8, 01, 0A read as 192, 168, 1, 10.
    EXPECT_EQ(v_ipv4_string(0xC0A8010A), "192.168.1.10");
}

TEST(AddressTest, MulticastAndAny) {
    EXPECT_TRUE(CVIPAddress("239.255.255.239", 1).IsMulticast());
    EXPECT_TRUE(CVIPAddress("224.0.0.1", 1).IsMulticast());
    EXPECT_FALSE(CVIPAddress("192.168.1.1", 1).IsMulticast());
    EXPECT_TRUE(V6("ff02::1", 1).IsMulticast());
    EXPECT_FALSE(V6("fe80::1", 1).IsMulticast());
    EXPECT_FALSE(CVIPAddress("127.0.0.1", 1).IsAny());
}

TEST(AddressTest, OptionDefaults) {
    CVTcpOption plain;
    EXPECT_EQ(plain.recv_timeout, 20);
    EXPECT_EQ(plain.address.ToString(), "0.0.0.0:0");
    CVTcpOption peer("127.0.0.1", 8000);
    // The receive timeout depends on the constructor: 20 without an address, 200 with one.
    EXPECT_EQ(peer.recv_timeout, 200);
    EXPECT_EQ(peer.address.ToString(), "127.0.0.1:8000");
    EXPECT_EQ(peer.stop_timeout, 15000);
    EXPECT_EQ(peer.send_buffer_size, 0x40000);
    CVUdpOption udp;
    EXPECT_EQ(udp.recv_timeout, 200);
    EXPECT_EQ(udp.packets_per_pass, 25);
    EXPECT_EQ(udp.local_address.ToString(), "0.0.0.0:0");
}

TEST(SocketCallTest, ConnectRefusesTheAnyAddressWithoutTrying) {
    CVIPAddress any("", 80);
    // The socket is invalid as well, so V_ERR_CONNECT shows that the address is checked first. The
    // loopback call below passes that check and gets V_ERR_SOCKET.
    EXPECT_EQ(v_connect(V_INVALID_SOCKET, any.GetAddr(), any.GetLength()), V_ERR_CONNECT);
    EXPECT_EQ(v_connect_timeout(V_INVALID_SOCKET, any.GetAddr(), any.GetLength(), 10),
              V_ERR_CONNECT);
    CVIPAddress loopback("127.0.0.1", 80);
    EXPECT_EQ(v_connect(V_INVALID_SOCKET, loopback.GetAddr(), loopback.GetLength()), V_ERR_SOCKET);
}

TEST(SocketCallTest, ReceivePollsAndReportsThePeersClose) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    char buffer[8];
    // Starts at a nonzero value so that the check below proves a timeout resets the count.
    uint32_t received = 99;
    EXPECT_EQ(v_recv(pair[0], buffer, sizeof(buffer), received, 0), V_ERR_TIMEOUT);
    EXPECT_EQ(received, 0u);
    ASSERT_EQ(write(pair[1], "abc", 3), 3);
    EXPECT_EQ(v_recv(pair[0], buffer, sizeof(buffer), received, 0), V_OK);
    EXPECT_EQ(received, 3u);
    close(pair[1]);
    EXPECT_EQ(v_recv(pair[0], buffer, sizeof(buffer), received, 1000), V_ERR_PEER_CLOSED);
    uint32_t sent = 0;
    // A zero-length send succeeds even though the peer has closed, so it cannot be used to probe
    // the connection.
    EXPECT_EQ(v_send(pair[0], "x", 0, sent, 0), V_OK);
    // Writing to a closed stream raises SIGPIPE by default, which would end the test process; the
    // wrapper has to return an error instead.
    EXPECT_EQ(v_send(pair[0], "x", 1, sent, 100), V_ERR_SEND) << "the peer is gone";
    close(pair[0]);
    EXPECT_EQ(v_recv(V_INVALID_SOCKET, buffer, 1, received, 0), V_ERR_SOCKET);
    EXPECT_EQ(v_send(V_INVALID_SOCKET, buffer, 1, sent, 0), V_ERR_SOCKET);
}

TEST(SocketCallTest, UdpSendOfNothingSendsNothing) {
    int a = socket(AF_INET, SOCK_DGRAM, 0);
    int b = socket(AF_INET, SOCK_DGRAM, 0);
    // Port 0 lets the system pick a free port, which getsockname reads back below as the
    // destination.
    CVIPAddress local("127.0.0.1", 0);
    ASSERT_EQ(bind(b, local.GetAddr(), local.GetLength()), 0);
    sockaddr_storage bound{};
    socklen_t length = sizeof(bound);
    getsockname(b, reinterpret_cast<sockaddr*>(&bound), &length);
    // UDP can carry an empty datagram, so success alone proves nothing; the receive that times out
    // shows none was sent.
    EXPECT_EQ(v_udp_send(a, "x", 0, reinterpret_cast<sockaddr*>(&bound), length), V_OK);
    char buffer[4];
    uint32_t received = 0;
    sockaddr_storage source{};
    int source_length = 0;
    EXPECT_EQ(v_udp_recv(b, buffer, sizeof(buffer), received, &source, source_length, 50),
              V_ERR_TIMEOUT);
    EXPECT_EQ(v_udp_send(a, "xy", 2, reinterpret_cast<sockaddr*>(&bound), length), V_OK);
    EXPECT_EQ(v_udp_recv(b, buffer, sizeof(buffer), received, &source, source_length, 5000), V_OK);
    EXPECT_EQ(received, 2u);
    // source_length began at 0, so the call must fill it in rather than read it as a capacity.
    EXPECT_EQ(source_length, static_cast<int>(sizeof(sockaddr_in)));
    close(a);
    close(b);
}

}  // namespace
}  // namespace VELDRA
