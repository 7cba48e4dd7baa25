// The command servers in this process, driving real controls logged in to
// the simulator, with independent clients: the command table again over
// ws, wss and TCP, replies and pushes on one connection under load, a
// connection's end closing its session, and TCP commands split, joined and
// pipelined. The test's thread is the UI thread and handles messages while
// it waits for the clients.
#include <arpa/inet.h>
#include <fnmatch.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "host/server/play_rtc_server.h"
#include "host/server/player_tcp_server.h"
#include "platform/com/result.h"
#include "platform/ui/windows.h"
#include "tests/host/command_rows.h"
#include "tests/host/host_fixture.h"
#include "tests/host/host_peers.h"
#include "tests/support/xml_texts.h"

namespace host_test {
namespace {

using devicesim::Json;
using Endpoint = CPlayRtcServer::Endpoint;

constexpr char kVersionReply[] = "<GetPlayVersion info='RIMOX.RimoxCtrl.2524' />";
constexpr char kFence[] = "<GetPlayVersion />";

// The device's answer to a log-in: wrong user or password.
constexpr int64_t kBadCredentials = 0x80008F0B;

struct DeviceAnswer {
    std::string user;  // the one the device was asked for
    int64_t result = 0;

    friend bool operator==(const DeviceAnswer&, const DeviceAnswer&) = default;
};

void PrintTo(const DeviceAnswer& answer, std::ostream* out) {
    *out << "user '" << answer.user << "', result " << std::hex << answer.result << std::dec;
}

enum class Transport { kWs, kWss, kTcp };

const char* NameOf(Transport transport) {
    switch (transport) {
        case Transport::kWs:
            return "ws";
        case Transport::kWss:
            return "wss";
        case Transport::kTcp:
            return "tcp";
    }
    return "";
}

// A page's connection as the tests drive it, over WebSocket or TCP.
class Page {
public:
    virtual ~Page() = default;
    virtual bool Send(const std::string& message) = 0;
    // The replies (and pushes) that have arrived, without waiting.
    virtual std::vector<std::string> Arrived() = 0;
    // Ends the connection from the page's side.
    virtual void Close() = 0;
};

class WsPage final : public Page {
public:
    explicit WsPage(WsPeer& peer) : peer_(peer) {}
    explicit WsPage(std::unique_ptr<WsPeer> peer) : owned_(std::move(peer)), peer_(*owned_) {}
    bool Send(const std::string& message) override { return peer_.Send(message); }
    std::vector<std::string> Arrived() override {
        std::vector<std::string> frames;
        while (std::optional<Json> record = peer_.TryRecord()) {
            frames.push_back(record->Has("text") ? (*record)["text"].AsString() : record->Dump());
        }
        return frames;
    }
    void Close() override { peer_.process().CloseInput(); }

private:
    std::unique_ptr<WsPeer> owned_;
    WsPeer& peer_;
};

// Replies come as raw bytes, one element after another.
class TcpPage final : public Page {
public:
    explicit TcpPage(uint16_t port) : client_(port) {}
    bool Send(const std::string& message) override { return client_.Send(message); }
    std::vector<std::string> Arrived() override {
        const std::string received = client_.ReadFor(0);  // everything so far
        std::vector<std::string> replies;
        for (size_t end = received.find("/>", taken_); end != std::string::npos;
             end = received.find("/>", taken_)) {
            replies.push_back(received.substr(taken_, end + 2 - taken_));
            taken_ = end + 2;
        }
        return replies;
    }
    void Close() override { client_.Close(); }

private:
    TcpClient client_;
    size_t taken_ = 0;  // of the text received, handed out as replies
};

class TransportTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        ServerConfig config;
        config.ports = {0, 0, 0, 0, 0, 0};
        config.certificate_folder = home().root() + "/external";
        ASSERT_TRUE(MakeCertificates(config.certificate_folder));
        tcp_ = std::make_unique<PlayerTcpServer>(config, [this] {
            ++restarts_;
            return pid_t(1);
        });
        ws_ = std::make_unique<CPlayRtcServer>(config);
        ASSERT_EQ(tcp_->Start(&dialog()), 0);
        ASSERT_EQ(ws_->Start(&dialog()), 0);
        ASSERT_EQ(ws_->WaitListening(kGuardMs), 0);
        tls_.ca = config.certificate_folder + "/root.pem";
    }
    void TearDown() override {
        // The servers stop on another thread while this one handles messages.
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            if (tcp_)
                tcp_->Stop();
            if (ws_)
                ws_->Stop();
            stopped = true;
        });
        WaitFor([&] { return stopped.load(); });
        stopper.join();
        tcp_.reset();
        ws_.reset();
        HostTest::TearDown();
    }

    std::string Url(const char* scheme, Endpoint endpoint) {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(ws_->Port(endpoint)) + "/";
    }
    std::unique_ptr<WsPeer> Connect(bool tls) {
        auto peer = tls ? std::make_unique<WsPeer>(Url("wss", Endpoint::kWss), tls_)
                        : std::make_unique<WsPeer>(Url("ws", Endpoint::kWs));
        std::optional<Json> handshake;
        WaitFor([&] { return (handshake = peer->TryRecord()).has_value(); });
        EXPECT_TRUE(handshake && (*handshake)["status"].AsInt() == 101);
        return peer;
    }
    std::unique_ptr<Page> Connect(Transport transport) {
        if (transport == Transport::kTcp) {
            return std::make_unique<TcpPage>(tcp_->Port());
        }
        return std::make_unique<WsPage>(Connect(transport == Transport::kWss));
    }
    // Sends the message and a fence after it; what arrived before the
    // fence's reply (the message's own reply, if any).
    std::vector<std::string> Over(Page& page, const std::string& message,
                                  int timeout_ms = kGuardMs) {
        page.Send(message);
        page.Send(kFence);
        const int fences = message == kFence ? 2 : 1;
        std::vector<std::string> frames;
        int seen = 0;
        WaitFor(
            [&] {
                for (const std::string& text : page.Arrived()) {
                    if (text == kVersionReply && ++seen == fences) {
                        return true;
                    }
                    frames.push_back(text);
                }
                return false;
            },
            timeout_ms);
        EXPECT_EQ(seen, fences) << message;
        return frames;
    }
    std::vector<std::string> Over(WsPeer& peer, const std::string& message) {
        WsPage page(peer);
        return Over(page, message);
    }
    // The page's "Login" to the simulator as the device saw it: a new log-in,
    // the user it was asked for and its result.
    DeviceAnswer DeviceLogin(Page& page) {
        const Json asked = Json::Object({{"dir", "in"}, {"command", 101}});
        const Json answered = Json::Object({{"dir", "out"}, {"command", 101}});
        const size_t requests_before = sim().Log(asked).size();
        const size_t answers_before = sim().Log(answered).size();
        EXPECT_TRUE(Over(page, LoginMessage()).empty());
        const std::vector<Json> requests = ExpectRecords(asked, int(requests_before + 1));
        const std::vector<Json> answers = ExpectRecords(answered, int(answers_before + 1));
        if (requests.size() != requests_before + 1 || answers.size() != answers_before + 1) {
            return {"(not one new log-in)", -1};
        }
        return {requests.back()["decoded"]["user"].AsString(), answers.back()["result"].AsInt()};
    }
    // The snapshots go into the test's folder, not where the table of a pass before put them.
    void CreateAndLogIn(Page& page, int logins_so_far) {
        MakeBrowser({0, 0, 800, 600});
        for (const std::string& command :
             {std::string("<Create x='10' y='20' width='352' height='308' />"),
              std::string("<SetIdentity identity='MDphZG1pbjoxMjM0NTY=' />"),
              "<SetSnapshotPath path='" + UrlEncode(home().root()) + "' />",
              "<Login serverip='127.0.0.1' serverport='" + std::to_string(sim_port()) + "' />"}) {
            EXPECT_TRUE(Over(page, command).empty());
        }
        ASSERT_EQ(FromClient(101, logins_so_far + 1).size(), size_t(logins_so_far + 1));
        calls().Take();
    }
    // The table's rows: the calls each made and its reply, as in-process.
    void RunTable(Page& peer) {
        for (const Row& row : kCommandRows) {
            SCOPED_TRACE(row.message);
            const std::vector<std::string> frames = Over(peer, row.message);
            const std::vector<RecordedCall> made = calls().Take();
            std::vector<std::string> texts;
            for (const RecordedCall& call : made) {
                texts.push_back(call.text);
                EXPECT_NE(call.answer, platform::com::kNotImplemented) << call.text;
            }
            EXPECT_EQ(texts, row.calls);
            const bool replies = !row.reply.empty();
            ASSERT_EQ(frames.size(), replies ? 1u : 0u);
            if (replies) {
                EXPECT_EQ(fnmatch(row.reply.c_str(), frames[0].c_str(), 0), 0) << frames[0];
            }
        }
    }

    std::unique_ptr<PlayerTcpServer> tcp_;
    std::unique_ptr<CPlayRtcServer> ws_;
    WsPeer::Options tls_;
    std::atomic<int> restarts_{0};
};

// Over TCP as over the WebSocket, the page's "Create" gives it the item its
// commands act on.
TEST_F(TransportTest, TheCommandTableOverEveryTransport) {
    StreamFixture();
    int logins = 0;
    for (const Transport transport : {Transport::kWs, Transport::kWss, Transport::kTcp}) {
        SCOPED_TRACE(NameOf(transport));
        std::unique_ptr<Page> page = Connect(transport);
        CreateAndLogIn(*page, logins++);
        ASSERT_FALSE(HasFatalFailure());
        RunTable(*page);
        EXPECT_TRUE(dialog().Items().empty());  // "Destroy" closed it
    }
}

// Every item a page made is its own: "Destroy" closes the newest, the end of
// the connection every other, over TCP as over the WebSocket.
TEST_F(TransportTest, AClosedConnectionClosesEveryItemItMade) {
    MakeBrowser({0, 0, 800, 600});
    for (const Transport transport : {Transport::kWs, Transport::kTcp}) {
        SCOPED_TRACE(NameOf(transport));
        std::unique_ptr<Page> page = Connect(transport);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(Over(*page, "<Create x='10' y='20' width='352' height='308' />").empty());
        }
        const std::vector<ItemPtr> made = dialog().Items();
        ASSERT_EQ(made.size(), 3u);
        EXPECT_TRUE(Over(*page, "<Destroy />").empty());
        EXPECT_EQ(dialog().Items(), std::vector<ItemPtr>(made.begin(), made.end() - 1));
        EXPECT_FALSE(platform::ui::IsWindow(made.back()->handle()));
        page->Close();
        EXPECT_TRUE(WaitFor([&] {
            return dialog().Items().empty() &&
                   std::none_of(made.begin(), made.end(), [](const ItemPtr& item) {
                       return platform::ui::IsWindow(item->handle());
                   });
        }));
    }
}

// One page's "Login" waits for a silent device (the control's reply time-out
// is 10 s) while another page's commands are answered at once: each page's
// commands run in order on a thread of the pool, beside the others'.
TEST_F(TransportTest, ASlowCommandHoldsOnlyItsOwnPage) {
    constexpr int kWellUnderTheLoginTimeOutMs = 5000;
    SilentDevice device;
    ASSERT_NE(device.port(), 0);
    std::unique_ptr<Page> quick = Connect(Transport::kWss);
    std::unique_ptr<Page> slow = Connect(Transport::kWs);
    MakeBrowser({0, 0, 800, 600});
    ASSERT_TRUE(Over(*slow, "<Create x='10' y='20' width='352' height='308' />").empty());
    ASSERT_TRUE(Over(*slow, "<SetIdentity identity='MDphZG1pbjoxMjM0NTY=' />").empty());
    slow->Send("<Login serverip='127.0.0.1' serverport='" + std::to_string(device.port()) + "' />");
    slow->Send(kFence);
    ASSERT_TRUE(WaitFor([&] { return device.Accepted(); }));  // the log-in waits
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Over(*quick, kFence, kWellUnderTheLoginTimeOutMs),
                  std::vector<std::string>{kVersionReply});
    }
    EXPECT_TRUE(slow->Arrived().empty()) << "the log-in was over first";
    device.Close();
    std::vector<std::string> after;
    EXPECT_TRUE(WaitFor([&] {
        for (const std::string& text : slow->Arrived()) {
            after.push_back(text);
        }
        return !after.empty();
    }));
    EXPECT_EQ(after, std::vector<std::string>{kVersionReply});  // the log-in failed: no reply
}

// Replies (the server's thread) and pushes (other threads) on one
// connection: every frame arrives whole.
TEST_F(TransportTest, RepliesAndPushesUnderLoadAllArriveWhole) {
    std::unique_ptr<WsPeer> peer = Connect(false);
    MakeBrowser({0, 0, 800, 600});
    ASSERT_TRUE(Over(*peer, "<Create x='10' y='20' width='352' height='308' />").empty());
    ASSERT_TRUE(Over(*peer, "<SetOsdCallBack />").empty());
    const ItemPtr item = dialog().Items().back();
    constexpr int kThreads = 4;
    constexpr int kEach = 150;
    const std::string osd = "<OSD text='" + std::string(3000, 'o') + "' />";
    std::vector<std::thread> pushers;
    for (int t = 0; t < kThreads; ++t) {
        pushers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                if (t % 2) {
                    item->OnUpdatePercent(i);
                } else {
                    item->OnOsdParamChange(osd);
                }
            }
        });
    }
    for (int i = 0; i < kEach; ++i) {
        peer->Send(kFence);
    }
    std::map<std::string, int> counts;
    int frames = 0;
    WaitFor([&] {
        while (std::optional<Json> record = peer->TryRecord()) {
            ++frames;
            ++counts[(*record)["text"].AsString(record->Dump())];
        }
        return frames >= kThreads * kEach + kEach;
    });
    for (std::thread& t : pushers) {
        t.join();
    }
    EXPECT_EQ(counts[kVersionReply], kEach);
    EXPECT_EQ(counts[osd], kThreads / 2 * kEach);
    for (int i = 0; i < kEach; ++i) {
        EXPECT_EQ(counts["<Upgrade type='2' percent='" + std::to_string(i) + "' />"], kThreads / 2);
    }
    EXPECT_EQ(frames, kThreads * kEach + kEach);
}

// The page gone, its item is closed and the session freed: later events
// of the item push nowhere.
TEST_F(TransportTest, AClosedConnectionClosesItsItemAndEndsItsPushes) {
    std::unique_ptr<WsPeer> peer = Connect(true);
    MakeBrowser({0, 0, 800, 600});
    ASSERT_TRUE(Over(*peer, "<Create x='10' y='20' width='352' height='308' />").empty());
    ASSERT_TRUE(Over(*peer, "<SetOsdCallBack />").empty());
    const ItemPtr item = dialog().Items().back();
    const platform::ui::WindowHandle window = item->handle();
    peer->process().CloseInput();  // a close frame, then the end
    EXPECT_TRUE(
        WaitFor([&] { return dialog().Items().empty() && !platform::ui::IsWindow(window); }));
    EXPECT_EQ(item->OnUpdatePercent(50), 0);
    EXPECT_EQ(peer->process().Finish(), 0);
}

// A command whose text passes the bound on its nodes, of any kind, or on
// its attributes in all its tags is refused without a reply over every
// transport, up to the longest message each takes; the largest within the
// bounds runs.
TEST_F(TransportTest, CommandsOfTooManyNodesOrAttributesAreRefused) {
    constexpr int kNodes = CommandSession::kMaxCommandNodes;
    constexpr int kAttributes = CommandSession::kMaxCommandAttributes;
    constexpr char kReply[] = "<GetWebHandleStatus status='*' />";
    const std::string open = "<GetWebHandleStatus authid='page'>";
    const std::string close = "</GetWebHandleStatus>";
    const std::vector<std::vector<std::string>> kinds = {
        {"<a/>"}, {"t", "<a/>"}, {"<!---->"}, {"<![CDATA[]]>"}, {"<?xml v='1'?>", "<!x>", "<?x?>"}};
    // The command with these many nodes, its own element among them.
    auto of_nodes = [&](const std::vector<std::string>& units, int nodes) {
        return open + test_support::XmlNodes(units, nodes - 1) + close;
    };
    // The command with these many attributes, half of them on a child.
    auto of_attributes = [&](int attributes) {
        return test_support::ManyAttributes("GetWebHandleStatus", kAttributes / 2 - 1) +
               " authid='page'>" + test_support::ManyAttributes("a", attributes - kAttributes / 2) +
               "/>" + close;
    };
    // The command ran: its reply came before the fence's, and nothing else.
    auto answered = [&](Page& page, const std::string& command) {
        const std::vector<std::string> frames = Over(page, command);
        return frames.size() == 1 && fnmatch(kReply, frames[0].c_str(), 0) == 0;
    };
    for (const Transport transport : {Transport::kWs, Transport::kWss, Transport::kTcp}) {
        SCOPED_TRACE(NameOf(transport));
        const size_t longest = transport == Transport::kTcp ? PlayerTcpSource::kMaxCommand
                                                            : RtcConnection::kMaxMessage;
        std::unique_ptr<Page> page = Connect(transport);
        for (const std::vector<std::string>& units : kinds) {
            SCOPED_TRACE(units[0]);
            EXPECT_TRUE(answered(*page, of_nodes(units, kNodes)));
            EXPECT_TRUE(Over(*page, of_nodes(units, kNodes + 1)).empty());
            size_t unit_size = 0;
            for (const std::string& unit : units) {
                unit_size = std::max(unit_size, unit.size());
            }
            const std::string most =
                of_nodes(units, int((longest - open.size() - close.size()) / unit_size));
            ASSERT_LE(most.size(), longest);
            EXPECT_TRUE(Over(*page, most).empty());
        }
        EXPECT_TRUE(answered(*page, of_attributes(kAttributes)));
        EXPECT_TRUE(Over(*page, of_attributes(kAttributes + 1)).empty());
    }
}

// A name longer than the bound, in whichever attribute its command reads it
// from (a page's identity: "authid", or "id" of "CatchWebHandle"; a device's
// address), written out or with character references, is refused without a
// reply over every transport, as a command beyond the node bound is; one at
// the bound runs. Credentials longer than the bound are no credentials, as
// are those of a command longer than the TCP server takes.
TEST_F(TransportTest, CommandsOfTooLongANameAreRefused) {
    constexpr size_t kLongest = CommandSession::kMaxNameLength;
    constexpr int kRemembered = 1024;                  // browser windows under identities, at most
    constexpr char kAdmin[] = "MDphZG1pbjoxMjM0NTY=";  // 0:admin:123456
    constexpr char kOtherAccount[] = "MDpvdGhlcjo2NTQzMjE=";  // 0:other:654321
    constexpr size_t kOtherAccountBytes = sizeof kOtherAccount - 1;
    struct Edge {
        const char* text;
        size_t bytes;  // once references are read
    };
    // The account's text, then "A"s (zero bytes) and the edge, where a
    // character outside base64 reads as zero too.
    constexpr Edge kEdges[] = {{"A", 1}, {"&#65;", 1}, {"\xc3\xa9", 2}};
    auto account = [](const char* user, const char* password) {
        return Json::Object({{"user", user}, {"password", password}});
    };
    Expect(sim().Call("set_accounts",
                      Json::Object({{"accounts", Json::Array({account("admin", "123456"),
                                                              account("other", "654321")})}})));
    struct CredentialsRow {
        std::string what;
        std::string message;
        // The log-in after good credentials, then the message; none where the
        // message is dropped, and the control keeps the credentials it has.
        std::optional<DeviceAnswer> after;
    };
    const DeviceAnswer none = {"", kBadCredentials};
    std::vector<CredentialsRow> credentials_rows;
    // Those at the bound are read, written out, with a character reference or
    // a character of two bytes at the edge.
    for (const Edge& edge : kEdges) {
        for (const size_t length : {kLongest, kLongest + 1}) {
            const std::string other = std::string(kOtherAccount) +
                                      std::string(length - edge.bytes - kOtherAccountBytes, 'A') +
                                      edge.text;
            credentials_rows.push_back({edge.text + std::string(" at ") + std::to_string(length),
                                        "<SetIdentity identity='" + other + "' />",
                                        length <= kLongest ? DeviceAnswer{"other", 0} : none});
        }
    }
    // Commands the TCP server takes whole and those too long for it, which it
    // reads up to its bound and so in several receives: credentials as long
    // are none too, the name of the command cut at the bound, or followed by
    // blanks and attributes. An element that only begins with the command's
    // name is no command, too long or not.
    constexpr size_t kTcpBound = PlayerTcpSource::kMaxCommand;
    auto of_length = [](const std::string& head, const std::string& tail, size_t bytes) {
        return head + std::string(bytes - head.size() - tail.size(), 'A') + tail;
    };
    for (const size_t bytes : {kTcpBound, kTcpBound + 1, size_t(64000)}) {
        credentials_rows.push_back({"a command of " + std::to_string(bytes) + " bytes",
                                    of_length("<SetIdentity identity='", "' />", bytes), none});
    }
    credentials_rows.push_back({"the bound after \"<Set\"",
                                "<!--" + std::string(kTcpBound - 11, 'c') +
                                    "--><SetIdentity identity='" + std::string(kLongest + 1, 'A') +
                                    "' />",
                                none});
    credentials_rows.push_back(
        {"blanks and an attribute after the name",
         of_length("<SetIdentity\r\n\ta='1' identity='", "' />", kTcpBound + 1), none});
    credentials_rows.push_back({"an element that only begins with the name",
                                of_length("<SetIdentityOf identity='", "' />", kTcpBound + 1),
                                std::nullopt});
    MakeBrowser({0, 0, 800, 600});
    const std::string port = std::to_string(sim_port());
    // 127.0.0.1 in a text of length bytes, without a name to look up.
    auto address = [](size_t length) { return "127.0.0." + std::string(length - 9, '0') + "1"; };
    for (const Transport transport : {Transport::kWs, Transport::kWss, Transport::kTcp}) {
        SCOPED_TRACE(NameOf(transport));
        // A name of its own of length bytes, the reference "&amp;" counting as one.
        auto name = [&](size_t length, const std::string& mark, int references = 0) {
            const std::string head = std::string(NameOf(transport)) + "-" + mark + "-";
            std::string text = head + std::string(length - head.size() - references, 'x');
            for (int i = 0; i < references; ++i) {
                text += "&amp;";
            }
            return text;
        };
        auto status = [](const std::string& id) {
            return "<GetWebHandleStatus authid='" + id + "' />";
        };
        auto caught = [](const std::string& id) { return "<CatchWebHandle id='" + id + "' />"; };
        std::unique_ptr<Page> page = Connect(transport);
        // The control calls the message made.
        auto calls_of = [&](const std::string& message) {
            calls().Take();
            EXPECT_TRUE(Over(*page, message).empty());
            return calls().Texts();
        };
        for (const size_t length : {kLongest, kLongest + 1}) {
            SCOPED_TRACE(length);
            const bool runs = length <= kLongest;
            const std::string id = name(length, "a");
            EXPECT_EQ(Over(*page, status(id)).size(), runs ? 1u : 0u);
            EXPECT_EQ(Over(*page, status(name(length, "r", 20))).size(), runs ? 1u : 0u);
            // An item made for it becomes the one the page's commands act on.
            const size_t items = dialog().Items().size();
            EXPECT_TRUE(
                Over(*page, "<Create x='10' y='20' width='352' height='308' authid='" + id + "' />")
                    .empty());
            EXPECT_EQ(dialog().Items().size(), items + (runs ? 1 : 0));
            // The log-in's identity and address each at the length, the other at the bound.
            for (const bool long_address : {false, true}) {
                const std::string authid = long_address ? name(kLongest, "a") : id;
                const std::string server = address(long_address ? length : kLongest);
                const std::vector<std::string> login = {
                    "50 method ('" + authid + "')", "1 put ('" + server + "')",
                    "2 put (" + port + ")", "10 put (0)", "11 method ()"};
                EXPECT_EQ(calls_of("<Login serverip='" + server + "' serverport='" + port +
                                   "' authid='" + authid + "' />"),
                          runs ? login : std::vector<std::string>{});
            }
            // Credentials past the bound reach the control as none.
            const std::string credentials = name(length, "i");
            EXPECT_EQ(calls_of("<SetIdentity identity='" + credentials + "' />"),
                      std::vector<std::string>{"3 put ('" + (runs ? credentials : "-") + "')"});
        }
        // After good credentials, those past the bound are none: the log-in
        // after them is refused by the device.
        const std::string good = std::string("<SetIdentity identity='") + kAdmin + "' />";
        EXPECT_TRUE(Over(*page, good).empty());
        EXPECT_EQ(DeviceLogin(*page), (DeviceAnswer{"admin", 0}));
        EXPECT_TRUE(Over(*page, "<Logout />").empty());
        for (const CredentialsRow& row : credentials_rows) {
            SCOPED_TRACE(row.what);
            EXPECT_TRUE(Over(*page, good).empty());
            if (row.after) {
                EXPECT_TRUE(Over(*page, row.message).empty());
                EXPECT_EQ(DeviceLogin(*page), *row.after);
            } else {
                EXPECT_EQ(calls_of(row.message), std::vector<std::string>{});
            }
            // The next row logs in anew whatever this one left.
            EXPECT_TRUE(Over(*page, "<Logout />").empty());
        }
        // Caught, an identity at the bound finds the window in front; refused
        // ones, as many as the program remembers, leave room for one more.
        const std::string at_bound = name(kLongest, "c");
        EXPECT_TRUE(Over(*page, caught(at_bound)).empty());
        EXPECT_EQ(Over(*page, status(at_bound)),
                  std::vector<std::string>{"<GetWebHandleStatus status='0' />"});
        for (int i = 0; i < kRemembered; ++i) {
            page->Send(caught(name(kLongest + 1, std::to_string(i))));
        }
        const std::string short_id = name(16, "s");
        EXPECT_TRUE(Over(*page, caught(short_id)).empty());
        EXPECT_EQ(Over(*page, status(short_id)),
                  std::vector<std::string>{"<GetWebHandleStatus status='0' />"});
        page->Close();
        EXPECT_TRUE(WaitFor([&] { return dialog().Items().empty(); }));
    }
}

// Commands split over receives, joined in one, longer than a
// receive, ended by a zero byte, and many at once with a reader that is slow
// to take the replies; the last client gone, one restart.
TEST_F(TransportTest, TcpCommandsSplitJoinedAndPipelined) {
    {
        TcpClient client(tcp_->Port());
        // The second command's start arrives with the first; its end only
        // once the first has been answered, so in another receive.
        ASSERT_TRUE(client.Send(std::string(kFence) + "<GetPlay"));
        EXPECT_EQ(client.ReadReplies(1), kVersionReply);
        ASSERT_TRUE(client.Send("Version />"));
        EXPECT_EQ(client.ReadReplies(2), std::string(kVersionReply) + kVersionReply);
        // Two in one send; a terminated one; one of 1024 bytes; one of 1025.
        const std::string exact = "<GetPlayVersion a='" + std::string(1024 - 23, 'x') + "' />";
        ASSERT_EQ(exact.size(), 1024u);
        const std::string over = "<GetPlayVersion a='" + std::string(1024 - 22, 'x') + "' />";
        ASSERT_TRUE(client.Send(std::string(kFence) + kFence + kFence + std::string(1, '\0') +
                                exact + over + kFence));
        EXPECT_EQ(CountOf(client.ReadReplies(7), kVersionReply), 7u);
    }
    TcpClient slow(tcp_->Port(), 4096);
    constexpr int kMany = 3000;
    std::string many;
    for (int i = 0; i < kMany; ++i) {
        many += kFence;
    }
    std::thread sender([&] { slow.Send(many); });
    const std::string replies = slow.ReadReplies(kMany);
    sender.join();
    std::string expected;
    for (int i = 0; i < kMany; ++i) {
        expected += kVersionReply;
    }
    EXPECT_TRUE(replies == expected) << replies.size() << " bytes of " << expected.size();
    slow.Close();
    EXPECT_TRUE(WaitFor([&] { return restarts_ == 1; }));
}

// With two clients the first one's end only erases its session; the last
// one's end restarts, once. A client that half-closes sees the server close
// the connection when the accept thread erases its session, in the pass that
// decides on the restart; a client accepted after that proves the pass over.
TEST_F(TransportTest, OnlyTheLastTcpClientsEndRestarts) {
    std::vector<std::unique_ptr<TcpClient>> clients;
    auto connect = [&] {
        clients.push_back(std::make_unique<TcpClient>(tcp_->Port()));
        ASSERT_TRUE(clients.back()->Send(kFence));
        ASSERT_EQ(clients.back()->ReadReplies(1), kVersionReply);
    };
    connect();
    for (int round = 0; round < 2; ++round) {
        connect();
        clients.front()->ShutdownSend();
        ASSERT_TRUE(clients.front()->WaitClosedByPeer());
        clients.erase(clients.begin());
        connect();
        EXPECT_EQ(restarts_, 0) << "round " << round;
    }
    for (auto& client : clients) {
        client->ShutdownSend();
        ASSERT_TRUE(client->WaitClosedByPeer());
    }
    EXPECT_TRUE(WaitFor([&] { return restarts_ == 1; }));
}

}  // namespace
}  // namespace host_test
