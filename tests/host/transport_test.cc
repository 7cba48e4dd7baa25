// The command servers in this process, driving real controls logged in to
// the simulator, with independent clients: the command table again over
// ws, wss and TCP, replies and pushes on one connection under load, a
// connection's end closing its session, and TCP commands split, joined and
// pipelined. The test's thread is the UI thread and handles messages while
// it waits for the clients.
#include <fnmatch.h>

#include <atomic>
#include <thread>

#include "host/server/play_rtc_server.h"
#include "host/server/player_tcp_server.h"
#include "platform/com/result.h"
#include "platform/ui/windows.h"
#include "tests/host/command_rows.h"
#include "tests/host/host_fixture.h"
#include "tests/host/host_peers.h"

namespace host_test {
namespace {

using devicesim::Json;
using Endpoint = CPlayRtcServer::Endpoint;

constexpr char kVersionReply[] = "<GetPlayVersion info='RIMOX.RimoxCtrl.2524' />";
constexpr char kFence[] = "<GetPlayVersion />";

// The commands that act on the main dialog, not on an item.
bool ActsWithoutAnItem(const std::string& message) {
    for (const char* start :
         {"<GetPlayVersion ", "<GetWebHandleStatus ", "<CatchWebHandle ", "<Create "}) {
        if (message.starts_with(start)) {
            return true;
        }
    }
    return false;
}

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
    // Sends the message and a fence after it; the text frames before the
    // fence's reply (the message's own reply, if any).
    std::vector<std::string> Over(WsPeer& peer, const std::string& message) {
        peer.Send(message);
        peer.Send(kFence);
        const int fences = message == kFence ? 2 : 1;
        std::vector<std::string> frames;
        int seen = 0;
        WaitFor([&] {
            while (std::optional<Json> record = peer.TryRecord()) {
                const std::string text = (*record)["text"].AsString();
                if (text == kVersionReply && ++seen == fences) {
                    return true;
                }
                frames.push_back(record->Has("text") ? text : record->Dump());
            }
            return false;
        });
        EXPECT_EQ(seen, fences) << message;
        return frames;
    }
    void CreateAndLogIn(WsPeer& peer, int logins_so_far) {
        MakeBrowser({0, 0, 800, 600});
        for (const std::string& command :
             {std::string("<Create x='10' y='20' width='352' height='308' />"),
              std::string("<SetIdentity identity='MDphZG1pbjoxMjM0NTY=' />"),
              "<Login serverip='127.0.0.1' serverport='" + std::to_string(sim_port()) + "' />"}) {
            EXPECT_TRUE(Over(peer, command).empty());
        }
        ASSERT_EQ(FromClient(101, logins_so_far + 1).size(), size_t(logins_so_far + 1));
        calls().Take();
    }
    // The table's rows: the calls each made and its reply, as in-process.
    void RunTable(WsPeer& peer) {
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

TEST_F(TransportTest, TheCommandTableOverWsAndWss) {
    StreamFixture();
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "wss" : "ws");
        std::unique_ptr<WsPeer> peer = Connect(tls);
        CreateAndLogIn(*peer, tls ? 1 : 0);
        ASSERT_FALSE(HasFatalFailure());
        RunTable(*peer);
        EXPECT_TRUE(dialog().Items().empty());  // "Destroy" closed it
    }
}

// Over TCP the session takes no item from "Create" (the "show" command
// would adopt one, and needs one): only the commands without an item act.
TEST_F(TransportTest, OverTcpOnlyCommandsWithoutAnItemAct) {
    MakeBrowser({0, 0, 800, 600});
    TcpClient client(tcp_->Port());
    ASSERT_TRUE(client.connected());
    std::string expected;
    size_t made = 1;
    for (const Row& row : kCommandRows) {
        client.Send(row.message);
        if (ActsWithoutAnItem(row.message) && row.result == 0) {
            expected += row.reply;
            made += row.message.starts_with("<Create ");
        }
    }
    client.Send("<Create x='1' y='2' width='300' height='200' />");
    client.Send(kFence);
    expected += kVersionReply;
    std::string received;
    WaitFor([&] { return (received = client.ReadFor(0)).size() >= expected.size(); });
    EXPECT_EQ(received, expected);
    EXPECT_EQ(dialog().Items().size(), made);  // made, but not the session's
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
