// The servers' pieces on their own: finding commands in a TCP byte stream,
// the ports of the environment, and the TCP socket class (whole sends,
// errors it survives, waits that a stop ends).
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "host/server/command_framer.h"
#include "host/server/listener_line.h"
#include "host/server/server_config.h"
#include "host/server/zorat_socket.h"

namespace host_test {
namespace {

using VELDRA::ZoratSocket;
using Commands = std::vector<std::string>;

// A command too long, of which only its element's name is found.
std::string TooLong(const std::string& name) {
    // The prefix keeps such a report apart from a whole command, since the commands expected in
    // these tests begin with '<'.
    return "too long: " + name;
}

// Gives all the receives to one framer, so that bytes left over from one receive are still there
// when the next arrives. The default limit of 1024 is the one the sizes in
// DropsWhatCannotBeACommand are built for.
Commands FeedAll(const std::vector<std::string>& receives, size_t limit = 1024) {
    CommandFramer framer(limit);
    Commands found;
    for (const std::string& bytes : receives) {
        for (CommandFramer::Found& c : framer.Feed(bytes)) {
            found.push_back(c.too_long ? TooLong(c.text) : std::move(c.text));
        }
    }
    return found;
}

// Cuts the receives into one-byte receives. Their own boundaries vanish, so the result depends on
// the byte stream alone.
std::vector<std::string> OneByteEach(const std::vector<std::string>& receives) {
    std::vector<std::string> bytes;
    for (const std::string& receive : receives) {
        for (char ch : receive) {
            // The count-and-character form keeps a '\0' as a string of one byte; built from a C
            // string it would be empty and the terminator cases would lose their terminators.
            bytes.emplace_back(1, ch);
        }
    }
    return bytes;
}

TEST(CommandFramerTest, CommandsAreFoundWhereverTheReceivesSplitThem) {
    const std::string a = "<GetPlayVersion />";
    // Holds a '>' inside a comment and inside a quoted value, and a "/>" inside another, none of
    // which may end the command. The declaration and the comment stay part of the command that is
    // found.
    const std::string b = "<?xml version='1.0'?><!-- a > b --><Login serverip=\"1>2\" a='/>'/>";
    // The root's end tag also stands inside CDATA, where it is only text, and the self-closing
    // child must not end the root either.
    const std::string c = "<Custom><rule><![CDATA[</Custom>]]></rule><x/></Custom>";
    const std::string stream = a + "\r\n" + b + c;
    // Every split point of the stream into two receives.
    for (size_t at = 0; at <= stream.size(); ++at) {
        SCOPED_TRACE(at);
        // At 0 and at stream.size() one of the two receives is empty, which must neither add nor
        // lose a command. The "\r\n" between a and b belongs to no command.
        EXPECT_EQ(FeedAll({stream.substr(0, at), stream.substr(at)}), (Commands{a, b, c}));
    }
    EXPECT_EQ(FeedAll(OneByteEach({stream})), (Commands{a, b, c}));
}

TEST(CommandFramerTest, DropsWhatCannotBeACommand) {
    const std::string ok = "<GetPlayVersion />";
    // The text around the value takes 6 + 4 = 10 bytes, so 1014 'x' make exactly 1024, the longest
    // command still given whole.
    const std::string exact = "<A b='" + std::string(1024 - 10, 'x') + "' />";
    ASSERT_EQ(exact.size(), 1024u);
    // One 'x' more, 1015, makes 1025 bytes: the first size reported as too long.
    const std::string over = "<A b='" + std::string(1024 - 9, 'x') + "' />";
    // At over 1100 bytes this passes the limit by itself, whatever element it is appended to.
    const std::string long_value = "='" + std::string(1100, 'x') + "' />";
    // Comments after which "<SetIdentity" ends at the limit, and after which
    // the limit's last byte is a '<'.
    const std::string to_name_at_limit = "<!--" + std::string(1024 - 12 - 7, 'c') + "-->";
    // The comment's marks take 7 bytes, so 1016 'c' make 1023 and the '<' appended next is byte
    // 1024. The name then lies wholly beyond the limit and must still be found.
    const std::string up_to_limit = "<!--" + std::string(1024 - 1 - 7, 'c') + "-->";
    // The longest name that is reported. With one more 'n' the command is dropped without a
    // report, and only the one after it is found.
    const std::string name_of_limit(1024, 'n');
    const struct {
        const char* name;
        std::vector<std::string> receives;
        Commands commands;
    } cases[] = {
        {"text between commands", {"junk " + ok + " more\n" + ok}, {ok, ok}},
        {"a terminator after each command", {ok + std::string(1, '\0') + ok + '\0'}, {ok, ok}},
        {"a terminator inside a command", {"<GetPlay" + std::string(1, '\0') + ok}, {ok}},
        {"a 1024-byte command", {exact, ok}, {exact, ok}},
        {"a 1025-byte command, split",
         {over.substr(0, 700), over.substr(700) + ok},
         {TooLong("A"), ok}},
        {"an element left open", {"<a>" + std::string(2000, ' ') + ok}, {TooLong("a"), ok}},
        {"a stray end tag", {"</a>" + ok}, {"</a>", ok}},
        {"two roots are two commands", {"<a/><b/>"}, {"<a/>", "<b/>"}},
        // The name of a command too long is its element's, as the parser reads it.
        {"blanks and attributes after the name",
         {"<Set-Id.x:1_\xc3\xa9\r\n\t a='1' b" + long_value + ok},
         {TooLong("Set-Id.x:1_\xc3\xa9"), ok}},
        {"a declaration and a comment first",
         {"<?xml version='1.0'?><!-- <x> --><SetIdentity identity" + long_value},
         {TooLong("SetIdentity")}},
        {"a child's name is not the command's",
         {"<Login><SetIdentity identity" + long_value + "</Login>"},
         {TooLong("Login"), "</Login>"}},
        {"the name ending at the limit",
         {to_name_at_limit + "<SetIdentity a" + long_value},
         {TooLong("SetIdentity")}},
        {"the name ending after the limit, split",
         {up_to_limit + "<Set", "Iden", "tity a" + long_value + ok},
         {TooLong("SetIdentity"), ok}},
        {"the name ending after the limit at a terminator",
         {up_to_limit + "<SetIdentity" + std::string(1, '\0') + ok},
         {TooLong("SetIdentity"), ok}},
        {"the name ending after the limit at a '<'",
         {up_to_limit + "<SetIdentity" + ok},
         {TooLong("SetIdentity"), ok}},
        {"a name of the limit's length",
         {up_to_limit + "<" + name_of_limit + " />" + ok},
         {TooLong(name_of_limit), ok}},
        {"a name longer than the limit", {up_to_limit + "<" + name_of_limit + "n />" + ok}, {ok}},
        {"too long before the element", {"<!--" + std::string(1100, 'c') + "-->" + ok}, {ok}},
        {"no name after '<'", {"< SetIdentity identity" + long_value + ok}, {ok}},
        {"a name that cannot begin so", {"<-SetIdentity identity" + long_value + ok}, {ok}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FeedAll(c.receives), c.commands);
        // The same commands are expected byte by byte, so no case may depend on where its receives
        // were split.
        EXPECT_EQ(FeedAll(OneByteEach(c.receives)), c.commands);
    }
}

TEST(ServerConfigTest, PortsOfTheEnvironment) {
    const ServerPorts defaults;
    EXPECT_EQ(defaults.ws, 51234);
    EXPECT_EQ(defaults.ws6, 52234);
    EXPECT_EQ(defaults.wss, 51235);
    EXPECT_EQ(defaults.wss6, 52235);
    EXPECT_EQ(defaults.wss_all, 51239);
    EXPECT_EQ(defaults.tcp, 50001);
    ServerPorts ports;
    // Entries change only the ports they name, so wss keeps its default below. 0 and 65535 are
    // both accepted, as the two ends of the range.
    ASSERT_TRUE(ParsePorts("ws=0,tcp=4000,wssall=65535", &ports));
    EXPECT_EQ(ports.ws, 0);
    EXPECT_EQ(ports.tcp, 4000);
    EXPECT_EQ(ports.wss_all, 65535);
    EXPECT_EQ(ports.wss, 51235);
    // "ws=1,," begins with a valid entry, yet ws must keep its default: a list that fails to parse
    // leaves the ports as they were.
    for (const char* bad : {"ws=65536", "ws=", "ws=1x", "http=1", "ws", "ws=-1", "ws=1,,"}) {
        ServerPorts kept;
        EXPECT_FALSE(ParsePorts(bad, &kept)) << bad;
        EXPECT_EQ(kept.ws, 51234) << bad;
    }
}

TEST(ListenerLineTest, LinesNameTheirListenerAndPort) {
    EXPECT_EQ(ListenerLine("", "127.0.0.1", 51234), "listener started at: 127.0.0.1:51234..");
    EXPECT_EQ(ListenerLine("TLS IPv6", "::1", 52235),
              "listener started at (TLS IPv6): ::1:52235..");
    // Reads back what ListenerLine wrote. An empty label has no parentheses, and "::1" has colons
    // of its own before the one that precedes the port.
    for (const auto& [label, address] : std::vector<std::pair<std::string, std::string>>{
             {"", "127.0.0.1"}, {"IPv6", "::1"}, {"TLS, client certificates", "0.0.0.0"}}) {
        std::string read;
        uint16_t port = 0;
        ASSERT_TRUE(ParseListenerLine(ListenerLine(label, address, 65535), &read, &port));
        EXPECT_EQ(read, label);
        EXPECT_EQ(port, 65535);
    }
    std::string label;
    uint16_t port = 0;
    // In turn: a port above 65535, a label without its closing parenthesis, an empty port, another
    // line of output, and a line without the final "..".
    for (const char* other : {"listener started at: 127.0.0.1:70000..",
                              "listener started at (TLS: ::1:1..", "listener started at: ::1:..",
                              "lumoplayer: running (pid 4)", "listener started at: 1:2"}) {
        EXPECT_FALSE(ParseListenerLine(other, &label, &port)) << other;
    }
}

// A listening socket on a free loopback port and a connected pair through it.
struct SocketPair {
    ZoratSocket listener;
    ZoratSocket accepted;
    int client = -1;

    bool Open() {
        // Port 0 lets the kernel choose a free port, which ConnectClient then asks for through
        // LocalPort().
        if (!listener.Open() || !listener.Bind("127.0.0.1", 0) || !listener.Listen()) {
            return false;
        }
        client = ConnectClient();
        // One thread can do both steps, because the kernel completes the connection in the
        // listener's backlog before Accept is called.
        return client >= 0 && listener.Accept(&accepted, 5000) == 0;
    }
    // Returns a blocking descriptor that the caller must close, or -1 when the connection fails.
    int ConnectClient() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(listener.LocalPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    ~SocketPair() {
        if (client >= 0) {
            close(client);
        }
    }
};

// A send larger than the socket's buffers goes out whole.
TEST(ZoratSocketTest, SendCompletesPartialSends) {
    SocketPair pair;
    ASSERT_TRUE(pair.Open());
    std::string data(4 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        // i * 7 alone repeats every 256 bytes; i >> 13 shifts the pattern by one in each block of
        // 8192. Byte 0 is 0 and byte 8192 is 1, so a lost or repeated block shows in the
        // comparison.
        data[i] = char(i * 7 + (i >> 13));
    }
    std::string received;
    // Must read while Send runs: with nobody emptying the buffers, Send could not finish its 4
    // MiB.
    std::thread reader([&] {
        char buffer[8192];
        while (received.size() < data.size()) {
            const ssize_t got = recv(pair.client, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            received.append(buffer, size_t(got));
        }
    });
    EXPECT_EQ(pair.accepted.Send(data.data(), data.size(), 30000), int(data.size()));
    // The reader writes to received, so it may be compared only after the join.
    reader.join();
    EXPECT_TRUE(received == data);
}

// A peer that never reads: the send gives up after its budget, or at once
// when the server's stop wakes it; the socket stays usable either way.
TEST(ZoratSocketTest, SendEndsAtItsBudgetOrTheStop) {
    SocketPair pair;
    ASSERT_TRUE(pair.Open());
    const std::string data(16 << 20, 'x');
    // Nobody reads pair.client, so the buffers fill up and the rest of the 16 MiB waits until the
    // budget of 200 is spent.
    EXPECT_EQ(pair.accepted.Send(data.data(), data.size(), 200), ZoratSocket::kTimedOut);
    // A count that starts at 1 makes the descriptor readable at once, and it stays so while nobody
    // reads it. One wake therefore ends both waits below, long before their 60000.
    const int wake = eventfd(1, EFD_CLOEXEC);
    pair.accepted.SetWakeFd(wake);
    EXPECT_EQ(pair.accepted.Send(data.data(), data.size(), 60000), ZoratSocket::kTimedOut);
    char buffer[16];
    // The client has sent nothing, so only the wake can end this wait early. A stop and a spent
    // budget give the same result.
    EXPECT_EQ(pair.accepted.Recv(buffer, sizeof buffer, 60000), ZoratSocket::kTimedOut);
    EXPECT_FALSE(pair.accepted.Failed());
    close(wake);
}

// Which errors a socket survives, and an accept out of descriptors
// that succeeds once descriptors are free again.
TEST(ZoratSocketTest, TransientErrorsLeaveTheSocketUsable) {
    for (int error : {EINTR, EAGAIN, ECONNABORTED, EMFILE, ENFILE, ENOBUFS, ENOMEM, EPROTO}) {
        EXPECT_TRUE(ZoratSocket::IsSurvivable(error)) << error;
        ZoratSocket socket;
        ASSERT_TRUE(socket.Open());
        // ReportError is given only the call's name and takes the error from errno, so nothing may
        // run between these two lines that could change it.
        errno = error;
        socket.ReportError("accept");
        EXPECT_FALSE(socket.Failed()) << error;
    }
    for (int error : {EBADF, EINVAL, ENOTSOCK}) {
        ZoratSocket socket;
        ASSERT_TRUE(socket.Open());
        errno = error;
        socket.ReportError("accept");
        // These errors are final: the code is kept, and a later Recv answers kError.
        EXPECT_EQ(socket.failure_code(), error);
        char buffer[4];
        EXPECT_EQ(socket.Recv(buffer, 4, 0), ZoratSocket::kError);
    }
    // These do not mark the socket as failed either when they are reported for a recv.
    for (int ignored : {ENOENT, EPIPE, EADDRINUSE, ECONNRESET}) {
        ZoratSocket socket;
        ASSERT_TRUE(socket.Open());
        errno = ignored;
        socket.ReportError("recv");
        EXPECT_FALSE(socket.Failed()) << ignored;
    }

    ZoratSocket listener;
    ASSERT_TRUE(listener.Open() && listener.Bind("127.0.0.1", 0) && listener.Listen());
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // A client waits in the backlog while no descriptor is left.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(listener.LocalPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::vector<int> filler;
    const int top = dup(0);  // the lowest free descriptor
    ASSERT_GE(top, 0);
    close(top);
    rlimit low = saved;
    // The limit is one above the highest descriptor allowed. If top is 9, a limit of 10 leaves 9
    // as the only free one, and the loop below takes it. Only the soft limit is lowered, so it can
    // be raised again.
    low.rlim_cur = rlim_t(top + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    for (int d; (d = dup(0)) >= 0;) {
        filler.push_back(d);
    }
    ZoratSocket client;
    // The waiting client makes the listener ready, but there is no descriptor for the connection.
    // The call fails, yet the listener must not count as failed.
    EXPECT_EQ(listener.Accept(&client, 5000), ZoratSocket::kError);
    EXPECT_FALSE(listener.Failed());
    for (int d : filler) {
        close(d);
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    // The same client is accepted now: the failed attempt left its connection in the backlog.
    EXPECT_EQ(listener.Accept(&client, 5000), 0);
    close(fd);
}

}  // namespace
}  // namespace host_test
