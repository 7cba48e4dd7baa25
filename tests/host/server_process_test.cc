// The real program's command servers against independent peers: the Python
// WebSocket client (ws_peer.py), openssl s_client and raw TCP.
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "host/server/listener_line.h"
#include "host/server/player_tcp_server.h"
#include "tests/host/host_process.h"
#include "tests/netsdk/hex.h"
#include "tests/netsdk/support/devicesim_client.h"
#include "tests/support/xml_texts.h"

namespace host_test {
namespace {

using devicesim::Json;

TEST_F(HostProcessTest, EveryListenerAnswersOverItsOwnProtocol) {
    ASSERT_TRUE(StartHost());
    WsPeer::Options client = Tls();
    client.cert = certs_ + "/client.crt";
    client.key = certs_ + "/client.key";
    EXPECT_EQ(VersionOver(Url("ws", "")), kVersionReply);
    EXPECT_EQ(VersionOver(Url("ws", "IPv6", "[::1]")), kVersionReply);
    EXPECT_EQ(VersionOver(Url("wss", "TLS"), Tls()), kVersionReply);
    EXPECT_EQ(VersionOver(Url("wss", "TLS IPv6", "[::1]"), Tls()), kVersionReply);
    EXPECT_EQ(VersionOver(Url("wss", "TLS, client certificates"), client), kVersionReply);
    TcpClient tcp(Port("TCP"));
    ASSERT_TRUE(tcp.Send("<GetPlayVersion />"));
    EXPECT_EQ(tcp.ReadReplies(1), kVersionReply);  // raw bytes, no terminator
}

// The opening handshake: the sub-protocol rule, the refused origin, and a
// request that is no upgrade.
TEST_F(HostProcessTest, HandshakeChecks) {
    ASSERT_TRUE(StartHost());
    const struct {
        const char* protocol;
        const char* origin;
        int status;
        const char* answered_protocol;  // null: no such header
    } cases[] = {
        {"hello-protocol", "", 101, "hello-protocol-response"},
        {"", "http://192.168.1.64", 101, nullptr},
        {"", "http://denied-origin.test", 403, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " " + c.origin);
        WsPeer::Options options;
        options.protocol = c.protocol;
        options.origin = c.origin;
        WsPeer peer(Url("ws", ""), options);
        std::optional<Json> handshake = peer.Handshake();
        ASSERT_TRUE(handshake);
        EXPECT_EQ((*handshake)["status"].AsInt(), c.status) << handshake->Dump();
        const Json& headers = (*handshake)["headers"];
        EXPECT_EQ(headers.Has("sec-websocket-protocol"), c.answered_protocol != nullptr);
        if (c.answered_protocol) {
            EXPECT_EQ(headers["sec-websocket-protocol"].AsString(), c.answered_protocol);
        }
    }
    EXPECT_TRUE(
        host_->WaitForLine("INFO: rejected connection from 127.0.0.1, with Host: "
                           "127.0.0.1:" +
                           std::to_string(Port("")) + " and Origin: http://denied-origin.test"));
    TcpClient plain(Port(""));
    ASSERT_TRUE(plain.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(plain.ReadFor(kPeerGuardMs).rfind("HTTP/1.1 400", 0), 0u);
}

// TLS 1.2 and 1.3 are offered, nothing older.
TEST_F(HostProcessTest, TlsVersions) {
    ASSERT_TRUE(StartHost());
    const struct {
        const char* option;
        const char* protocol;  // null: refused
    } versions[] = {{"-tls1", nullptr},
                    {"-tls1_1", nullptr},
                    {"-tls1_2", "Protocol version: TLSv1.2"},
                    {"-tls1_3", "Protocol version: TLSv1.3"}};
    for (const auto& v : versions) {
        std::string output;
        const int status = SClient(Port("TLS"), {v.option}, &output);
        EXPECT_EQ(status == 0, v.protocol != nullptr) << v.option << "\n" << output;
        if (v.protocol) {
            EXPECT_NE(output.find(v.protocol), std::string::npos) << output;
        }
    }
}

// The any-address listener takes only clients with a certificate of its CA.
TEST_F(HostProcessTest, TheClientCertificateListenerWantsACertificateOfItsCa) {
    ASSERT_TRUE(StartHost());
    const uint16_t port = Port("TLS, client certificates");
    const struct {
        const char* name;
        std::string cert, key;
        bool works;
    } clients[] = {
        {"right", certs_ + "/client.crt", certs_ + "/client.key", true},
        {"wrong", certs_ + "/other-client.crt", certs_ + "/other-client.key", false},
        {"none", "", "", false},
    };
    for (const auto& c : clients) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = {"-tls1_2"};
        if (!c.cert.empty()) {
            options.insert(options.end(), {"-cert", c.cert, "-key", c.key});
        }
        std::string output;
        EXPECT_EQ(SClient(port, options, &output) == 0, c.works) << output;
        // Over TLS 1.3 the refusal comes after the client's side of the handshake.
        WsPeer::Options ws = Tls();
        ws.cert = c.cert;
        ws.key = c.key;
        ws.tls_version = "1.3";
        EXPECT_EQ(VersionOver(Url("wss", "TLS, client certificates"), ws) == kVersionReply,
                  c.works);
    }
    // The local TLS listeners ask for none.
    EXPECT_EQ(VersionOver(Url("wss", "TLS"), Tls()), kVersionReply);
}

// A message beyond the bound closes its connection (1009); one within it is a command.
TEST_F(HostProcessTest, MessagesAreBounded) {
    ASSERT_TRUE(StartHost());
    WsPeer peer(Url("ws", ""));
    ASSERT_EQ((*peer.Handshake())["status"].AsInt(), 101);
    const std::string pad(60 * 1024, 'x');
    peer.Send("<Unknown a='" + pad + "' />");
    peer.Send("<GetPlayVersion a='" + pad + "' />");
    std::optional<Json> reply = peer.NextRecord();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["text"].AsString(), kVersionReply);
    peer.Send(std::string(64 * 1024 + 1, ' '));
    reply = peer.NextRecord();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["closed"].AsInt(), 1009) << reply->Dump();
}

// One binary message nested deeper than a command thread's stack holds, the
// parser reading a UTF-8 lead byte together with the closing quote after it:
// refused without a reply, and the program goes on serving the page.
TEST_F(HostProcessTest, AMessageNestedTooDeeplyIsRefused) {
    ASSERT_TRUE(StartHost());
    WsPeer page(Url("ws", ""));
    ASSERT_EQ((*page.Handshake())["status"].AsInt(), 101);
    std::string deep = "<a b='\xF0'xx'>";
    for (int i = 0; i < 4700; ++i) {
        deep += "<a>";
    }
    ASSERT_TRUE(
        page.SendJson(Json::Object({{"binary", netsdk_test::Hex(deep.data(), deep.size())}})));
    ASSERT_TRUE(page.Send("<GetPlayVersion />"));
    std::optional<Json> reply = page.NextRecord();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["text"].AsString(reply->Dump()), kVersionReply) << host_->output();
}

// Reads the answer to an opening handshake; true for 101. header: more
// lines of the request, each ending in CR LF.
bool UpgradeToWebSocket(TcpClient* client, const std::string& header = "") {
    const std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
        header + "\r\n";
    if (!client->Send(request)) {
        return false;
    }
    return client->ReadUntil("\r\n\r\n").rfind("HTTP/1.1 101", 0) == 0;
}

// A WebSocket message as a page sends it: one text frame, masked (with a zero key).
std::string PageFrame(const std::string& text) {
    std::string frame = {char(0x81)};
    if (text.size() < 126) {
        frame += char(0x80 | text.size());
    } else {
        frame += {char(0x80 | 126), char(text.size() >> 8), char(text.size() & 0xFF)};
    }
    frame.append(4, '\0');
    return frame + text;
}

// Pages that send commands and never read the replies (the folder of a
// record path of 800 bytes, so that the replies outgrow what the system
// buffers for a connection), as long as the program takes them: a
// connection is read only while what waits for its page stays small, so
// the program's memory does not grow with what such pages send. The
// sanitizer's quarantine of freed memory is kept small, so that the
// resident memory is the program's own.
TEST_F(HostProcessTest, PagesThatNeverReadTakeBoundedMemory) {
    constexpr int kPages = 8;
    constexpr int kQueries = 30000;       // 30 MB of replies a page, of which the system holds 4
    constexpr timeval kStalled = {2, 0};  // no byte taken for this long: not read
    constexpr long kBoundKb = 32 * 1024;
    KeepSanitizerQuarantineSmall();
    PlaceControlBesideProgram();
    std::string folder = home_.root();
    while (folder.size() < 800) {
        folder += "/" + std::string(200, 'r');
    }
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(StartHost());
    std::string queries;
    for (int i = 0; i < kQueries; ++i) {
        queries += PageFrame("<GetRecPath />");
    }
    std::vector<std::unique_ptr<TcpClient>> pages;
    std::vector<std::thread> senders;
    for (int i = 0; i < kPages; ++i) {
        pages.push_back(std::make_unique<TcpClient>(Port(""), 4096));
        TcpClient& page = *pages.back();
        ASSERT_TRUE(UpgradeToWebSocket(&page));
        setsockopt(page.fd(), SOL_SOCKET, SO_SNDTIMEO, &kStalled, sizeof kStalled);
        // The page's item with its folder, read back once.
        ASSERT_TRUE(page.Send(PageFrame("<Create x='0' y='0' width='352' height='288' />") +
                              PageFrame("<SetRecPath path='" + folder + "' />") +
                              PageFrame("<GetRecPath />")));
        ASSERT_NE(page.ReadReplies(1).find("<GetRecPath info='" + folder + "' />"),
                  std::string::npos);
    }
    const long before = StatusFigure(host_->pid(), "VmHWM");
    for (const std::unique_ptr<TcpClient>& page : pages) {
        senders.emplace_back([&page, &queries] { page->Send(queries); });
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    ASSERT_TRUE(WaitIdle(host_->pid()));
    EXPECT_EQ(VersionOver(Url("ws", "")), kVersionReply);
    const long after = StatusFigure(host_->pid(), "VmHWM");
    EXPECT_LT(after - before, kBoundKb) << before << " kB before, " << after << " kB after";
}

// Sends chunk count times on a socket, unless the guard ends first or the
// connection fails: how many times it went whole.
size_t Flood(int fd, const std::string& chunk, size_t count) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point guard = Clock::now() + std::chrono::milliseconds(4 * kPeerGuardMs);
    size_t sent = 0;
    size_t at = 0;
    while (sent < count && Clock::now() < guard) {
        pollfd room{fd, POLLOUT, 0};
        if (poll(&room, 1, 100) <= 0) {
            continue;
        }
        const ssize_t put =
            send(fd, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0 && errno != EAGAIN) {
            break;
        }
        at += size_t(std::max<ssize_t>(put, 0));
        if (at == chunk.size()) {
            at = 0;
            ++sent;
        }
    }
    return sent;
}

// A flood of messages none of which is a command, sent by pages while
// another page is answered: what the program reads ahead of each page's
// commands stays bounded at what those messages hold, so its memory stays
// flat, and what the flood took is given back once the pages have gone.
struct FloodCase {
    const char* name;
    int pages;
    // Each page waits for a log-in to a device that never answers during
    // its flood, so that everything it sends is read ahead.
    bool waiting;
    std::vector<std::string> messages;  // sent in turn
    size_t count;                       // messages of each page
    // What each page's log-in carries inside its element, and beside its
    // address. One that carries something goes after the figures before
    // are taken, so that what the program holds of it while it waits counts.
    std::string login_content = "";
    std::string login_attributes = "";
    // Each page logs in to the device simulator instead, under an identity
    // of its own and so in a session of its own, before the figures; then
    // the simulator sends each session this message (the fields of its
    // `push`), which nobody asked for. What the program keeps of such
    // messages counts in its mapped memory as well as its resident memory.
    Json device_message = nullptr;
    // The device message stops coming after a part: each session holds it
    // until the program's bound for stalled messages ends the session.
    bool stalls = false;
};

void PrintTo(const FloodCase& c, std::ostream* out) {
    *out << c.name;
}

// One page's messages, in chunks of about a megabyte: the chunk and how many
// times it goes.
std::pair<std::string, size_t> FloodChunks(const FloodCase& flood) {
    std::string round;
    for (const std::string& message : flood.messages) {
        round += PageFrame(message);
    }
    std::string chunk;
    size_t per_chunk = 0;
    while (chunk.size() < 1024 * 1024 && per_chunk < flood.count) {
        chunk += round;
        per_chunk += flood.messages.size();
    }
    return {chunk, flood.count / per_chunk};
}

// A page's log-in to the device at port: its credentials, then "Login" with
// the attributes beside the address and the content inside the element.
std::vector<std::string> LoginCommands(uint16_t port, const std::string& attributes,
                                       const std::string& content = "") {
    return {"<SetIdentity identity='MDphZG1pbjoxMjM0NTY=' />",
            "<Login serverip='127.0.0.1' serverport='" + std::to_string(port) + "'" + attributes +
                ">" + content + "</Login>"};
}

// The same as a page's WebSocket frames.
std::string LoginFrames(uint16_t port, const std::string& attributes,
                        const std::string& content = "") {
    std::string frames;
    for (const std::string& command : LoginCommands(port, attributes, content)) {
        frames += PageFrame(command);
    }
    return frames;
}

// A reply nobody asked for, as the simulator pushes it: an XML text.
Json DeviceXml(const std::string& text) {
    return Json::Object(
        {{"command", 404}, {"flags", 1}, {"payload", Json::Object({{"text", text}})}});
}

// A reply of size bytes, whose header announces announced bytes: the
// device stalls after what it sent when that is more.
Json DeviceBytes(uint32_t size, uint32_t announced) {
    return Json::Object({{"command", 404},
                         {"payload", Json::Object({{"size", size}, {"fill", 0x20}})},
                         {"announced_length", announced}});
}

// The simulator sends the session's connection the message; true once the
// program has taken it.
bool PushDeviceMessage(devicesim::DeviceSimClient& sim, const Json& session, Json message) {
    message.Set("conn", session["conn"]);
    return sim.Call("push", message).ok;
}

class FloodTest : public HostProcessTest, public testing::WithParamInterface<FloodCase> {};

TEST_P(FloodTest, MessagesWithoutACommandTakeBoundedMemory) {
    constexpr long kBoundKb = 8 * 1024;
    const FloodCase& flood = GetParam();
    const bool logged_in = !flood.device_message.IsNull();
    KeepSanitizerQuarantineSmall();
    if (flood.waiting || logged_in) {
        PlaceControlBesideProgram();
    }
    devicesim::DeviceSimClient sim;
    if (logged_in) {
        devicesim::DeviceSimClient::Options options;
        options.config = Json::Object({{"max_users", flood.pages}});
        std::string error;
        ASSERT_TRUE(sim.Start(options, &error)) << error;
    }
    ASSERT_TRUE(StartHost());
    const pid_t host = host_->pid();
    SilentDevice device;
    ASSERT_NE(device.port(), 0);
    std::vector<std::unique_ptr<TcpClient>> pages;
    size_t replies = 1;  // of each page, GetPlayVersion's
    const std::string login =
        LoginFrames(device.port(), flood.login_attributes, flood.login_content);
    const bool login_after = !flood.login_content.empty() || !flood.login_attributes.empty();
    for (int i = 0; i < flood.pages; ++i) {
        pages.push_back(std::make_unique<TcpClient>(Port("")));
        TcpClient& page = *pages.back();
        ASSERT_TRUE(UpgradeToWebSocket(&page));
        std::string batch = PageFrame("<GetPlayVersion />");
        if (flood.waiting || logged_in) {  // the item first, so that it is there before the flood
            batch += PageFrame("<Create x='0' y='0' width='352' height='288' />") +
                     PageFrame("<GetPlayVersion />");
            replies = 2;
        }
        if (logged_in) {  // answered once the log-in is over
            batch += LoginFrames(sim.tcp_port(), " authid='page-" + std::to_string(i) + "'") +
                     PageFrame("<GetPlayVersion />");
            replies = 3;
        }
        ASSERT_TRUE(page.Send(batch));
        ASSERT_EQ(CountOf(page.ReadReplies(replies), kVersionReply), replies);
        if (flood.waiting && !login_after) {
            ASSERT_TRUE(page.Send(login));
        }
    }
    // The log-ins of one device wait for the first.
    ASSERT_TRUE(!flood.waiting || login_after || device.Accepted(kPeerGuardMs));
    const Json sessions = logged_in ? sim.Call("sessions").result : Json::Array();
    ASSERT_EQ(sessions.size(), logged_in ? size_t(flood.pages) : 0u) << sessions.Dump();
    // A first message warms the program up: what its check takes while it
    // runs is in the figures.
    ASSERT_TRUE(!logged_in ||
                (PushDeviceMessage(sim, sessions[0], flood.device_message) && WaitIdle(host)));
    const long resident = StatusFigure(host, "VmRSS");
    const long mapped = StatusFigure(host, "VmSize");
    const long peak = StatusFigure(host, "VmHWM");
    const long mapped_peak = StatusFigure(host, "VmPeak");
    if (login_after) {
        for (const std::unique_ptr<TcpClient>& page : pages) {
            ASSERT_TRUE(page->Send(login));
        }
        ASSERT_TRUE(WaitIdle(host));
    }
    // Every session but the first, which took the warm-up message: one
    // that stalls may have ended it by now.
    for (size_t i = 1; i < sessions.size(); ++i) {
        ASSERT_TRUE(PushDeviceMessage(sim, sessions[i], flood.device_message));
        // One session after the other, so that what the checks take while
        // they run does not add up; messages that stall are held anyway until
        // the program's bound ends them, so they go at once, held together.
        ASSERT_TRUE(flood.stalls || WaitIdle(host));
    }
    ASSERT_TRUE(WaitIdle(host));
    const auto [chunk, chunks] = FloodChunks(flood);
    std::vector<size_t> flooded(pages.size());
    std::vector<std::thread> floods;
    for (size_t i = 0; i < pages.size(); ++i) {
        floods.emplace_back([&, i] { flooded[i] = Flood(pages[i]->fd(), chunk, chunks); });
    }
    EXPECT_EQ(VersionOver(Url("ws", "")), kVersionReply);
    for (std::thread& sender : floods) {
        sender.join();
    }
    ASSERT_EQ(flooded, std::vector<size_t>(pages.size(), chunks));
    if (flood.waiting) {
        ASSERT_TRUE(WaitIdle(host));  // all read ahead of the log-ins
        device.Close();               // which now fail, without a reply
    }
    // Each page's reply comes once the program has read its whole flood.
    for (const std::unique_ptr<TcpClient>& page : pages) {
        ASSERT_TRUE(page->Send(PageFrame("<GetPlayVersion />")));
        EXPECT_EQ(CountOf(page->ReadReplies(replies + 1, 2 * kPeerGuardMs), kVersionReply),
                  replies + 1);
    }
    // At the peak each page may have had a message in flight as well.
    size_t in_flight = login_after ? login.size() : 0;
    for (const std::string& message : flood.messages) {
        in_flight = std::max(in_flight, message.size());
    }
    const long peak_bound_kb = kBoundKb + long(flood.pages * in_flight / 1024);
    const long flood_peak = StatusFigure(host, "VmHWM");
    EXPECT_LT(flood_peak - peak, peak_bound_kb)
        << peak << " kB before, " << flood_peak << " kB at the peak";
    ASSERT_TRUE(WaitIdle(host));
    const long held = StatusFigure(host, "VmRSS");
    EXPECT_LT(held - resident, kBoundKb) << resident << " kB before, " << held << " kB held after";
    const long held_mapped = StatusFigure(host, "VmSize");
    EXPECT_TRUE(!logged_in || held_mapped - mapped < kBoundKb)
        << mapped << " kB mapped before, " << held_mapped << " kB held after";
    // On a loaded machine the bound may have ended sessions stalled inside
    // their messages by now: the mapped peak still shows what they held.
    const long held_mapped_peak = StatusFigure(host, "VmPeak");
    EXPECT_TRUE(!logged_in || held_mapped_peak - mapped_peak < kBoundKb)
        << mapped_peak << " kB mapped at the peak before, " << held_mapped_peak << " kB after";
    pages.clear();
    ASSERT_TRUE(WaitIdle(host));
    const long left = StatusFigure(host, "VmRSS");
    EXPECT_LT(left - resident, kBoundKb) << resident << " kB before, " << left << " kB after";
    const long left_mapped = StatusFigure(host, "VmSize");
    EXPECT_TRUE(!logged_in || left_mapped - mapped < kBoundKb)
        << mapped << " kB mapped before, " << left_mapped << " kB after";
    EXPECT_EQ(VersionOver(Url("ws", "")), kVersionReply);
}

// A message of count units of nodes inside an element that names no command.
std::string Holding(const std::string& unit, int count) {
    return "<NoSuchCommand>" + test_support::XmlNodes({unit}, count) + "</NoSuchCommand>";
}

// A zero byte ends a message's command text.
std::string AfterZero(const std::string& text, size_t tail) {
    return text + '\0' + std::string(tail, 'x');
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FloodTest,
    testing::Values(
        // Empty, or a zero byte first: nothing to run. Each held cost some 40
        // bytes: 800,000 took 34 MB and kept half of it, where the bounded
        // read-ahead takes about 1.5 MB. More would only take longer on a
        // loaded machine.
        FloodCase{"Empty", 1, false, {"", std::string(1, '\0') + "<GetPlayVersion />"}, 800'000},
        // Text, a zero byte and a tail that fills the frame, behind a command
        // that waits: the tail held as well took some 65 KB a message, 60 MB
        // in all.
        FloodCase{"TextBeforeALongTail",
                  8,
                  true,
                  {AfterZero("x", 65'000), AfterZero("<NoSuchCommand />", 65'000)},
                  108},
        // One message that fills a frame on each of many pages: the read
        // buffer it grew is given back, where it kept some 80 KB a page.
        FloodCase{"OneLargeMessageOnEachOfManyPages", 200, false, {AfterZero("x", 65'000)}, 1},
        // A log-in that waits, carrying 64 KB of nodes, which a command's
        // element may not hold, behind a flood of such messages: each page's
        // log-in held some 4 MB of 16,000 empty elements (174 MB for 40 pages,
        // 121 MB of it still held after they closed), some 2 MB of comments.
        FloodCase{"LoginOfSixteenThousandElements",
                  8,
                  true,
                  {Holding("<a/>", 15'000)},
                  16,
                  test_support::XmlNodes({"<a/>"}, 16'000)},
        FloodCase{"LoginOfComments",
                  8,
                  true,
                  {Holding("<!---->", 9'000)},
                  16,
                  test_support::XmlNodes({"<!---->"}, 9'000)},
        FloodCase{"LoginOfTextAndCdata",
                  8,
                  true,
                  {Holding("t<![CDATA[]]>", 4'500)},
                  16,
                  test_support::XmlNodes({"t", "<![CDATA[]]>"}, 9'000)},
        // A log-in that waits with an identity of 60,000 bytes, within the
        // bounds of a command's nodes and attributes: the program kept it
        // several times over (the session's key, the control's copies),
        // 12 MB for 8 pages where a plain log-in holds under 1 MB.
        FloodCase{"LoginOfALongIdentity",
                  8,
                  true,
                  {""},
                  16,
                  "",
                  " authid='" + std::string(60'000, 'i') + "'"},
        // Pages logged in to one device, each session sent a reply nobody
        // asked for of 16,000 empty elements in one root (64 KB): the tree
        // its check made was kept until the next such message, 48 MB for 8
        // sessions, 30 MB of it still held after the pages closed.
        FloodCase{"DeviceMessageOfSixteenThousandElements",
                  8,
                  false,
                  {""},
                  16,
                  "",
                  "",
                  DeviceXml("<r>" + test_support::XmlNodes({"<a/>"}, 16'000) + "</r>")},
        // Each session sent a reply of 31 MiB, longer than the receive
        // buffer: gathered in one block of the heap, it stayed with the
        // receiving thread's heap once delivered, 217 MB for 8 sessions
        // (1.2 GB for 40), still held after the pages closed.
        FloodCase{
            "DeviceMessageOf31MiB", 8, false, {""}, 16, "", "", DeviceBytes(31u << 20, 31u << 20)},
        // Each session sent the header of a 64 MiB reply and a receive
        // buffer of it, then nothing more: the whole length was reserved
        // from the header, 64 MiB a session for as long as it lasted.
        FloodCase{"DeviceMessageThatStallsAfterItsHeader",
                  8,
                  false,
                  {""},
                  16,
                  "",
                  "",
                  DeviceBytes(65536, 64u << 20),
                  true}),
    [](const testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.name); });

// Calls call(i) for every i below count, each on a thread of its own, all
// at once; true when every call answered true.
bool AllAtOnce(size_t count, const std::function<bool(size_t)>& call) {
    std::vector<char> answered(count);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < count; ++i) {
        threads.emplace_back([&, i] { answered[i] = call(i); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return std::all_of(answered.begin(), answered.end(), [](char yes) { return yes; });
}

// Pages whose items log in to devices of their own, each device then
// sending its session 63 MiB of a 64 MiB reply at once, and nothing more:
// each session held what had arrived for as long as its page stayed (2
// sessions 164 MB for 150 s). A session whose message stops coming ends as
// a lost one once the library's own stall interval has passed (no seam
// here), and gives its memory back: the program comes back near where it
// started, and the items log in again to their devices, which answer.
TEST_F(HostProcessTest, SessionsStalledInsideLongMessagesEndAndTheirItemsLogInAgain) {
    constexpr size_t kDevices = 4;
    constexpr long kMessageKb = 63 * 1024;
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's shadow of the pages the messages were gathered in
    // stays: an eighth of them, which grew to twice their size at a time
    // (52 MB was seen).
    constexpr long kShadowKb = kDevices * 2 * 64 * 1024 / 8;
#else
    constexpr long kShadowKb = 0;
#endif
    constexpr long kBackWithinKb = 40 * 1024 + kShadowKb;
    constexpr long kGivenBackKb = 4 * 1024;
    // Far above the stall bound, 30 s from a message's last byte.
    constexpr int kMessagesGuardMs = 4 * kPeerGuardMs;
    KeepSanitizerQuarantineSmall();
    PlaceControlBesideProgram();
    std::vector<devicesim::DeviceSimClient> devices(kDevices);
    ASSERT_TRUE(AllAtOnce(kDevices, [&](size_t i) {
        std::string error;
        if (!devices[i].Start({}, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        // A loaded machine's program may take longer than the simulator's
        // own bound to read a message of 63 MiB.
        const Json knobs = Json::Object({{"send_timeout_ms", 4 * kPeerGuardMs}});
        return devices[i].Call("set_knobs", Json::Object({{"scope", "all"}, {"knobs", knobs}})).ok;
    }));
    ASSERT_TRUE(StartHost());
    const pid_t host = host_->pid();
    std::vector<std::unique_ptr<Page>> pages;
    for (devicesim::DeviceSimClient& device : devices) {
        pages.push_back(std::make_unique<Page>(Url("ws", "")));
        ASSERT_TRUE(pages.back()->Open());
        std::vector<std::string> commands = {"<Create x='0' y='0' width='352' height='288' />"};
        const std::vector<std::string> login = LoginCommands(device.tcp_port(), "");
        commands.insert(commands.end(), login.begin(), login.end());
        ASSERT_EQ(pages.back()->Joined(commands), "") << host_->output();
        ASSERT_EQ(device.Call("sessions").result.size(), 1u);
    }
    ASSERT_TRUE(WaitIdle(host));
    const long before = StatusFigure(host, "VmRSS");
    // All at once: one after the other, a loaded machine took minutes.
    ASSERT_TRUE(AllAtOnce(kDevices, [&](size_t i) {
        return devices[i].Call("push", DeviceBytes(63u << 20, 64u << 20)).ok;
    }));
    // Held at once, the messages' bytes raise the peak by what was sent,
    // less what the rest of the program gave back meanwhile (its figure
    // before moves by some hundreds of kB): the peak, not the figure now,
    // which the stall bound may have lowered already on a loaded machine.
    long stalled = before;
    ASSERT_TRUE(WaitUntil(
        [&] {
            stalled = StatusFigure(host, "VmHWM");
            return stalled - before >= long(kDevices) * kMessageKb - kGivenBackKb;
        },
        kMessagesGuardMs))
        << before << " kB before, " << stalled << " kB at the peak";
    long now = stalled;
    EXPECT_TRUE(
        WaitUntil([&] { return (now = StatusFigure(host, "VmRSS")) - before < kBackWithinKb; },
                  kMessagesGuardMs))
        << before << " kB before, " << stalled << " kB at the peak with the messages stalled, "
        << now << " kB at the end of the guard";
    for (size_t i = 0; i < kDevices; ++i) {
        devicesim::DeviceSimClient& device = devices[i];
        ASSERT_TRUE(
            device
                .WaitFor(Json::Object({{"dir", "event"}, {"event", "closed"}, {"role", "session"}}),
                         1, kPeerGuardMs)
                .ok);
        std::vector<std::string> commands = {"<Logout />"};
        const std::vector<std::string> login = LoginCommands(device.tcp_port(), "");
        commands.insert(commands.end(), login.begin(), login.end());
        EXPECT_EQ(pages[i]->Joined(commands), "") << host_->output();
        EXPECT_EQ(device.Call("sessions").result.size(), 1u);
        EXPECT_EQ(device.Log(Json::Object({{"dir", "in"}, {"command", 101}})).size(), 2u);
    }
}

// Pages that stay open after an upgrade request with a large header (some
// 6 KB of cookies, as a browser sends them): an accepted connection holds
// nothing of its request, where it kept the request and the read buffer
// that the request grew for its whole life, so that many such pages cost
// no more than as many with a short request. A first round warms the
// program up.
TEST_F(HostProcessTest, AnAcceptedConnectionLetsItsUpgradeRequestGo) {
    constexpr int kPages = 200;
    constexpr long kBoundKb = 1024;  // 5 KB a page
    KeepSanitizerQuarantineSmall();
    ASSERT_TRUE(StartHost());
    const pid_t host = host_->pid();
    std::vector<std::unique_ptr<TcpClient>> pages;
    // How much the program grew for kPages more pages.
    auto growth = [&](const std::string& header) -> long {
        const long before = StatusFigure(host, "VmRSS");
        for (int i = 0; i < kPages; ++i) {
            pages.push_back(std::make_unique<TcpClient>(Port("")));
            if (!UpgradeToWebSocket(pages.back().get(), header)) {
                ADD_FAILURE() << "page " << pages.size() << " not accepted";
                return -1;
            }
        }
        EXPECT_TRUE(WaitIdle(host));
        return StatusFigure(host, "VmRSS") - before;
    };
    const std::string cookies = "Cookie: " + std::string(6000, 'c') + "\r\n";
    ASSERT_GE(growth(""), 0);
    const long plain = growth("");
    const long large = growth(cookies);
    ASSERT_GE(plain, 0);
    EXPECT_LT(large - plain, kBoundKb) << plain << " kB for pages with a short request, " << large
                                       << " kB for pages with a large one";
    EXPECT_EQ(VersionOver(Url("ws", "")), kVersionReply);
}

// Another program holds the first port: no WebSocket listener at all, the
// TCP server still serves.
TEST_F(HostProcessTest, APortAlreadyTaken) {
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t length = sizeof address;
    getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const int taken = ntohs(address.sin_port);
    ASSERT_TRUE(
        StartHost("ws=" + std::to_string(taken) + ",ws6=0,wss=0,wss6=0,wssall=0,tcp=0", false));
    EXPECT_NE(host_->output().find(
                  "ERROR: Expected to find proper listener connection status, but found.."),
              std::string::npos)
        << host_->output();
    EXPECT_EQ(host_->output().find("listener started at (TLS)"), std::string::npos);
    TcpClient tcp(Port("TCP"));
    ASSERT_TRUE(tcp.Send("<GetPlayVersion />"));
    EXPECT_EQ(tcp.ReadReplies(1), kVersionReply);
    close(holder);
}

// A certificate folder that lacks files: the WebSocket service does not
// start, and no line names one of its listeners (those made before the
// failure close with it); the TCP listener's line names its port, which
// serves.
struct CertificateCase {
    const char* name;
    std::vector<std::string> present;  // of the test set
};

void PrintTo(const CertificateCase& c, std::ostream* out) {
    *out << c.name;
}

class WithoutCertificates : public HostProcessTest,
                            public testing::WithParamInterface<CertificateCase> {};

TEST_P(WithoutCertificates, OnlyListenersThatServeArePrinted) {
    const std::string folder = home_.root() + "/partial";
    std::filesystem::create_directories(folder);
    for (const std::string& name : GetParam().present) {
        std::filesystem::copy_file(certs_ + "/" + name, folder + "/" + name);
    }
    extra_environment_.push_back("LUMOPLAYER_CERTIFICATE_FOLDER=" + folder);
    ASSERT_TRUE(StartHost(kAllPortsFree, false)) << host_->output();
    ASSERT_TRUE(host_->WaitForLine("lumoplayer: no WebSocket service")) << host_->output();
    std::map<std::string, uint16_t> printed;
    std::istringstream lines(host_->output());
    for (std::string line, label; std::getline(lines, line);) {
        uint16_t port = 0;
        if (ParseListenerLine(line, &label, &port)) {
            printed[label] = port;
        }
    }
    ASSERT_EQ(printed.size(), 1u) << host_->output();
    ASSERT_EQ(printed.count("TCP"), 1u) << host_->output();
    TcpClient tcp(printed["TCP"]);
    ASSERT_TRUE(tcp.Send("<GetPlayVersion />"));
    EXPECT_EQ(tcp.ReadReplies(1), kVersionReply);
    kill(host_->pid(), SIGTERM);  // before the client's close, which would restart it
    EXPECT_EQ(host_->Finish(), 0) << host_->output();
}

INSTANTIATE_TEST_SUITE_P(Folders, WithoutCertificates,
                         testing::Values(CertificateCase{"None", {}},
                                         CertificateCase{
                                             "OnlyTheLocalPair",
                                             {"test-certificate.crt", "test-private.key"}}),
                         [](const testing::TestParamInfo<CertificateCase>& info) {
                             return std::string(info.param.name);
                         });

// The last TCP client gone, a new copy of the program takes over: another
// process, serving on its own, while the first has ended.
TEST_F(HostProcessTest, TheLastTcpClientGoneTheProgramRestartsAsANewProcess) {
    ASSERT_TRUE(StartHost());
    const pid_t first = host_->pid();
    {
        TcpClient tcp(Port("TCP"));
        ASSERT_TRUE(tcp.Send("<GetPlayVersion />"));
        EXPECT_EQ(tcp.ReadReplies(1), kVersionReply);
    }
    std::optional<std::string> restart = host_->WaitForLine("lumoplayer: restarting as pid ");
    ASSERT_TRUE(restart);
    const pid_t second = std::stoi(restart->substr(restart->rfind(' ') + 1));
    others_.push_back(second);
    EXPECT_NE(second, first);
    ASSERT_TRUE(host_->WaitForLine("lumoplayer: running (pid " + std::to_string(second) + ")"));
    ASSERT_TRUE(ReadListeners(true));
    EXPECT_EQ(host_->Finish(), 0);  // the first copy
    EXPECT_EQ(VersionOver(Url("ws", "")), kVersionReply);
    EXPECT_EQ(kill(second, 0), 0);
}

// One GetPlayVersion over TCP: true when answered, false when the program
// closed the connection instead (or the guard ended).
bool ServedOverTcp(TcpClient* client) {
    client->Send("<GetPlayVersion />");  // fails when the program has closed it already
    return client->ReadReplies(1) == kVersionReply;
}

// More TCP clients at once than the program serves: each one over the
// bound is closed with a line that says why, so the program's threads stay
// bounded; the clients it serves are answered, as is a WebSocket page, and
// a client that has gone leaves its place to a new one. The refused
// clients never were clients that came and went: the program goes on.
TEST_F(HostProcessTest, TcpClientsServedAtOnceAreBounded) {
    constexpr size_t kClients = 200;
    constexpr long kOtherThreads = 8;  // started meanwhile, at most: a guard, not a figure
    const std::string refused = " refused: already " +
                                std::to_string(PlayerTcpServer::kMaxClients) +
                                " clients, the most served at once";
    ASSERT_TRUE(StartHost());
    const pid_t host = host_->pid();
    const long threads = StatusFigure(host, "Threads");
    std::vector<std::unique_ptr<TcpClient>> clients;
    size_t served = 0;
    for (size_t i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<TcpClient>(Port("TCP")));
        ASSERT_TRUE(clients.back()->connected()) << i;
        // Answered or closed, so taken, before the next one comes: the
        // program's short queue of connections not yet taken never
        // overflows, which holds the next ones back by a second each.
        served += ServedOverTcp(clients.back().get());
    }
    const long threads_served = StatusFigure(host, "Threads");
    EXPECT_EQ(served, PlayerTcpServer::kMaxClients);
    EXPECT_LE(threads_served - threads, long(PlayerTcpServer::kMaxClients) + kOtherThreads)
        << threads << " threads before, " << threads_served << " with the clients";
    EXPECT_TRUE(host_->WaitForLine(refused)) << host_->output();
    EXPECT_EQ(VersionOver(Url("ws", "")), kVersionReply);
    clients.front()->Close();
    const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerGuardMs);
    bool taken_over = false;
    while (!taken_over &&
           std::chrono::steady_clock::now() < guard) {  // once its thread has seen it
        TcpClient next(Port("TCP"));
        taken_over = ServedOverTcp(&next);
    }
    EXPECT_TRUE(taken_over) << host_->output();
    kill(host, SIGTERM);  // before the clients close, which would restart it
    EXPECT_EQ(host_->Finish(), 0) << host_->output();
    EXPECT_EQ(host_->output().find("restarting"), std::string::npos) << host_->output();
}

// A signal ends the program in order with clients connected, and closing
// them then starts no new copy.
TEST_F(HostProcessTest, EndsWithClientsConnected) {
    ASSERT_TRUE(StartHost());
    WsPeer ws(Url("ws", ""));
    WsPeer wss(Url("wss", "TLS"), Tls());
    ASSERT_EQ((*ws.Handshake())["status"].AsInt(), 101);
    ASSERT_EQ((*wss.Handshake())["status"].AsInt(), 101);
    TcpClient tcp(Port("TCP"));
    ASSERT_TRUE(tcp.Send("<GetPlayVersion />"));
    ASSERT_EQ(tcp.ReadReplies(1), kVersionReply);
    kill(host_->pid(), SIGTERM);
    EXPECT_EQ(host_->Finish(), 0) << host_->output();
    EXPECT_EQ(host_->output().find("restarting"), std::string::npos) << host_->output();
    std::optional<Json> closed = ws.NextRecord();
    ASSERT_TRUE(closed);
    EXPECT_TRUE(closed->Has("closed"));
}

// Without an X display the program keeps its items in memory: a page makes
// one over the WebSocket server, logs it in and starts the preview, and the
// item's snapshot is the device's picture.
TEST_F(HostProcessTest, HeadlessItemsShowTheDevicesPreviewInMemory) {
    devicesim::DeviceSimClient sim;
    std::string error;
    ASSERT_TRUE(sim.Start({}, &error)) << error;
    ASSERT_TRUE(sim.Call("set_stream", Json::Object({{"source", "h264_cif"}, {"loop", true}})).ok);
    PlaceControlBesideProgram();
    const std::string shots = home_.root() + "/shots";
    std::filesystem::create_directories(shots);
    ASSERT_TRUE(StartHost());
    Page page(Url("ws", ""));
    ASSERT_TRUE(page.Open());
    EXPECT_EQ(page.Joined({"<GetSnapshotPath />"}), "");  // no item, no reply
    const std::string path =
        page.Joined({"<Create x='10' y='20' width='352' height='308' />", "<GetSnapshotPath />"});
    ASSERT_EQ(path.rfind("<GetSnapshotPath info='", 0), 0u) << path << host_->output();
    EXPECT_EQ(
        page.Joined(
            {"<SetIdentity identity='MDphZG1pbjoxMjM0NTY=' />",  // 0:admin:123456
             "<Login serverip='127.0.0.1' serverport='" + std::to_string(sim.tcp_port()) + "' />",
             "<SetSnapshotPath path='" + shots + "' />", "<StartPreview ch='0' stream='0' />"}),
        "");
    Json preview = Json::Object();
    preview.Set("dir", "in");
    preview.Set("command", 102);
    ASSERT_TRUE(sim.WaitFor(preview, 1, kPeerGuardMs).ok);
    // Snapshots fail until the first picture is shown.
    std::string picture;
    for (int waited = 0; picture.empty() && waited < kPeerGuardMs; waited += 50) {
        page.Joined({"<Snapshot />"});
        for (const auto& entry : std::filesystem::recursive_directory_iterator(shots)) {
            if (entry.is_regular_file() && entry.file_size() > 0) {
                picture = entry.path();
            }
        }
        usleep(50000);
    }
    ASSERT_FALSE(picture.empty()) << host_->output();
    ChildProcess probe({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "stream=width,height",
                        "-of", "csv=p=0", picture},
                       false);
    EXPECT_EQ(probe.Finish(), 0);
    EXPECT_EQ(probe.output(), "352,288\n");
    // Ended with the preview running and the page connected: the items close in order.
    kill(host_->pid(), SIGTERM);
    EXPECT_EQ(host_->Finish(), 0) << host_->output();
}

}  // namespace
}  // namespace host_test
