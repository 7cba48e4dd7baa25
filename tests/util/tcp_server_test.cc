/*
 * Tests the TCP server, its connections and the pool that reuses them. The server makes echoing
 * connections whose hooks write to a shared journal from several threads, and the tests wait for
 * journal entries or make an echo round trip before checking counts and states. An ended
 * connection leaves the server's table and goes to the pool, where it can be handed out again once
 * nothing references it. Some tests use real loopback clients; others pass one end of a socket
 * pair straight to the server or work on a connection or pool alone.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/util/loopback_peer.h"
#include "util/vsocket.h"
#include "util/vthread.h"

namespace VELDRA {
namespace {

using namespace testing_peer;

// Used both for writing the journal and for the expected text, so the two agree. A zero prints as
// plain 0, without a prefix.
std::string Code(int code) {
    char text[32];
    snprintf(text, sizeof(text), "%#x", static_cast<unsigned>(code));
    return text;
}

// Records what the connection and server hooks saw, in order.
struct Journal {
    // Guards the four members below it; the event needs no guard. Connection threads write here
    // while the test reads.
    std::mutex lock;
    std::vector<std::string> events;
    std::string received;
    // Starts true and is combined with each packet's result, so one missing zero byte keeps it
    // false for good.
    bool terminated = true;
    CVTcpSource* last_attached = nullptr;
    CVEvent changed{CVEvent::kAutoReset};

    void Add(const std::string& event) {
        {
            std::lock_guard<std::mutex> hold(lock);
            events.push_back(event);
        }
        changed.Set();
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> hold(lock);
        return events;
    }
    // Searches the whole history each time, so an event that came before the call counts too. The
    // signal only shortens the wait between searches; 500 rounds of 20 ms bound it to about ten
    // seconds.
    bool WaitFor(const std::string& event) {
        for (int i = 0; i < 500; ++i) {
            for (const std::string& e : Events()) {
                if (e == event) {
                    return true;
                }
            }
            changed.Wait(20);
        }
        return false;
    }
};

// Echoes each packet except two commands, "bye" and "stop", which have to arrive as a packet of
// their own to be recognised.
class EchoSource : public CVTcpSource {
public:
    EchoSource(CVTcpServer* server, Journal* journal) : CVTcpSource(server), journal_(journal) {}
    // Copied from the server when the connection is made, so a connection reused from the pool
    // keeps the value it was made with.
    int attach_result = 0;

protected:
    int OnPacket(uint8_t* buffer, uint32_t length, uint32_t& consumed) override {
        {
            std::lock_guard<std::mutex> hold(journal_->lock);
            journal_->terminated = journal_->terminated && buffer[length] == 0;
            journal_->received.append(reinterpret_cast<char*>(buffer), length);
        }
        journal_->Add("packet " + std::to_string(length));
        // Set before the commands are checked, so their bytes count as consumed as well.
        consumed = length;
        const std::string text(reinterpret_cast<char*>(buffer), length);
        if (text == "bye") {
            // Removes itself in the middle of its own receive pass.
            return server_->RemoveSource(this, peer_address_, 0x42);
        }
        if (text == "stop") {
            // Stops the whole server from its own receive thread.
            journal_->Add("stop " + Code(server_->Stop()));
            return 0;
        }
        return Send(buffer, length);
    }
    int OnAttach() override {
        {
            std::lock_guard<std::mutex> hold(journal_->lock);
            // Stored before "attach" is entered, so a test that has seen the entry can use the
            // pointer.
            journal_->last_attached = this;
        }
        journal_->Add("attach");
        return attach_result;
    }
    void OnClose(int reason) override { journal_->Add("close " + Code(reason)); }

private:
    Journal* journal_;
};

class RecordingServer : public CVTcpServer {
public:
    Journal journal;
    int attach_result = 0;
    bool refuse_duplicates = false;
    // Counts connections created, not accepted: one taken from the pool does not pass through
    // NewSource().
    std::atomic<int> made{0};

    // Connection threads call this class's hooks and write to its journal, so they have to end
    // before its members are destroyed.
    ~RecordingServer() override { Stop(); }

protected:
    CVTcpSource* NewSource() override {
        ++made;
        auto* source = new EchoSource(this, &journal);
        source->attach_result = attach_result;
        return source;
    }
    bool RefuseDuplicate(const CVIPAddress&) override { return refuse_duplicates; }
    void OnSourceThreadEnd(CVTcpSource*, const CVIPAddress&, int exit_code) override {
        journal.Add("thread end " + Code(exit_code));
    }
};

// Connection threads whose peer closed linger in their end processing until
// the server is being stopped, and report to a journal that outlives the server.
class LingeringServer : public RecordingServer {
public:
    explicit LingeringServer(Journal* outside) : outside_(outside) {}
    // Needs its own Stop(): once this destructor is done, the override below no longer applies and
    // a lingering thread would be using a destroyed part of the object.
    ~LingeringServer() override { Stop(); }

protected:
    void OnSourceThreadEnd(CVTcpSource*, const CVIPAddress&, int exit_code) override {
        // Only threads that ended with an error linger, such as those whose peer closed; those
        // ended by the stop return at once.
        if (exit_code == 0) {
            return;
        }
        outside_->Add("ending " + Code(exit_code));
        // Holds the thread here until the state leaves kRunning, with a limit so that a server
        // that never stops cannot hang the test.
        for (int wait = 0; GetState() == kRunning && wait < 10000; ++wait) {
            v_sleep(1);
        }
        // Still kStopping means that Stop() is waiting for this thread; another state means it
        // went on without it.
        outside_->Add(GetState() == kStopping ? "ended while stopping" : "ended after the stop");
    }

private:
    Journal* outside_;
};

class TcpServerFamilyTest : public ::testing::TestWithParam<int> {};

TEST_P(TcpServerFamilyTest, AcceptsTracksAndReleasesConnections) {
    const int family = GetParam();
    RecordingServer server;
    // Port 0 lets the system choose a free port, which is read back from the settings below.
    ASSERT_EQ(server.Start(CVTcpOption(LoopbackHost(family), 0)), V_OK);
    EXPECT_EQ(server.GetState(), CVTcpServer::kRunning);
    const uint16_t port = server.GetSettings().address.GetPort();
    ASSERT_NE(port, 0);

    int client = ConnectTo(family, port);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(SendAll(client, "echo me"));
    EXPECT_EQ(ReadBytes(client, 7), "echo me");
    EXPECT_EQ(server.GetSourceCount(), 1);
    sockaddr_storage mine{};
    socklen_t length = sizeof(mine);
    // The client's local address is the peer address the server knows it by. It has to be read
    // before the socket is closed.
    getsockname(client, reinterpret_cast<sockaddr*>(&mine), &length);
    CVIPAddress me;
    me.SetRaw(reinterpret_cast<sockaddr*>(&mine), length);
    EXPECT_TRUE(server.IsConnected(me)) << me.ToString();

    close(client);
    const std::string closed = Code(V_ERR_PEER_CLOSED);
    ASSERT_TRUE(server.journal.WaitFor("thread end " + closed));
    std::vector<std::string> events = server.journal.Events();
    // Only a lower limit, because the stream may deliver the text in more than one packet; the
    // first and the last two entries are fixed.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), "attach");
    EXPECT_EQ(events[events.size() - 2], "close " + closed)
        << "removed before the thread's end hook";
    EXPECT_TRUE(server.journal.terminated) << "a zero byte follows the received data";
    EXPECT_EQ(server.GetSourceCount(), 0);
    EXPECT_FALSE(server.IsConnected(me));
    EXPECT_EQ(server.GetPool().GetCount(), 1) << "the connection went back to the pool";

    // The next connection reuses the pooled one once nothing references it.
    CVTcpSource* pooled = server.journal.last_attached;
    // Until the count reaches 0 the pool does not hand this connection out, and the server would
    // make a second one, breaking the check on made below.
    for (int wait = 0; pooled->GetRefCount() != 0 && wait < 5000; ++wait) {
        v_sleep(1);  // the ending thread gives its reference back last
    }
    int second = ConnectTo(family, port);
    ASSERT_TRUE(SendAll(second, "again"));
    EXPECT_EQ(ReadBytes(second, 5), "again");
    // Still 1 after two clients, so the second one was served by the pooled connection.
    EXPECT_EQ(server.made, 1);
    EXPECT_EQ(server.Stop(), V_OK);
    EXPECT_TRUE(PeerClosed(second));
    close(second);
    EXPECT_EQ(server.GetSourceCount(), 0);
    EXPECT_EQ(server.GetState(), CVTcpServer::kStopped);
}

INSTANTIATE_TEST_SUITE_P(Loopback, TcpServerFamilyTest, ::testing::Values(AF_INET, AF_INET6),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == AF_INET ? std::string("IPv4")
                                                          : std::string("IPv6");
                         });

// Hands the server one end of a socket pair as if it had been accepted. The
// server never listens: OnAccept is its entry for accepted sockets, and its
// pool takes back the connections that end.
class DirectAcceptTest : public ::testing::Test {
protected:
    // The peer address is made up and serves only as the key in the server's table. The server
    // takes over one end of the pair, while the caller owns the other and has to close it.
    int Accept(const CVIPAddress& peer, int* other_end) {
        int pair[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        *other_end = pair[1];
        return server_.OnAccept(pair[0], peer);
    }

    RecordingServer server_;
};

TEST_F(DirectAcceptTest, RefusedDuplicateClosesTheSocket) {
    CVIPAddress peer("10.1.2.3", 4000);
    int first = -1, second = -1;
    ASSERT_EQ(Accept(peer, &first), V_OK);
    server_.refuse_duplicates = true;
    EXPECT_EQ(Accept(peer, &second), V_ERR_EXISTS);
    EXPECT_TRUE(PeerClosed(second)) << "the refused socket is closed";
    EXPECT_EQ(server_.GetSourceCount(), 1);
    close(first);
    close(second);
}

TEST_F(DirectAcceptTest, FailingAttachHookRemovesAndPoolsTheConnection) {
    server_.attach_result = 7;
    int other = -1;
    // The hook's result comes back through OnAccept(). The journal has no thread end entry, so the
    // attach hook is called before a receive thread runs.
    EXPECT_EQ(Accept(CVIPAddress("10.1.2.3", 4001), &other), 7);
    EXPECT_EQ(server_.journal.Events(), (std::vector<std::string>{"attach", "close 0x7"}));
    EXPECT_EQ(server_.GetSourceCount(), 0);
    EXPECT_EQ(server_.GetPool().GetCount(), 1);
    EXPECT_TRUE(PeerClosed(other));
    close(other);
}

TEST_F(DirectAcceptTest, ADuplicateReplacesTheOlderConnectionWhichCanNoLongerRemoveIt) {
    CVIPAddress peer("10.1.2.3", 4002);
    int first_end = -1, second_end = -1;
    ASSERT_EQ(Accept(peer, &first_end), V_OK);
    ASSERT_EQ(Accept(peer, &second_end), V_OK);
    EXPECT_TRUE(PeerClosed(first_end)) << "the older connection was closed";
    EXPECT_EQ(server_.GetSourceCount(), 1);
    EXPECT_TRUE(server_.IsConnected(peer));
    // The older connection is ended in full before the new one attaches. This all happens within
    // the second OnAccept() call, so the list can be compared without waiting.
    EXPECT_EQ(server_.journal.Events(),
              (std::vector<std::string>{"attach", "thread end 0", "close " + Code(V_ERR_EXISTS),
                                        "attach"}));
    // The older one's late end must not remove the newer one.
    CVTcpSource* pooled = server_.GetPool().GetFree();
    ASSERT_NE(pooled, nullptr);
    // The address is still in the table but now belongs to the newer connection, so removal has to
    // compare the connection itself and not just the address.
    EXPECT_EQ(server_.RemoveSource(pooled, peer, V_ERR_PEER_CLOSED), V_ERR_NOT_FOUND);
    EXPECT_TRUE(server_.IsConnected(peer));
    EXPECT_EQ(server_.RemoveSource(pooled, "not mapped", 0), V_ERR_NOT_FOUND);
    // GetFree() took it out of the pool; putting it back leaves the pool to own it again.
    server_.GetPool().Put(pooled);
    close(first_end);
    close(second_end);
}

TEST_F(DirectAcceptTest, StopKeepsOtherHoldersReferences) {
    int other = -1;
    ASSERT_EQ(Accept(CVIPAddress("10.1.2.3", 4003), &other), V_OK);
    CVTcpSource* held = server_.journal.last_attached;
    ASSERT_NE(held, nullptr);
    held->AddRef();  // another holder
    EXPECT_EQ(server_.Stop(), V_OK);
    EXPECT_EQ(server_.GetSourceCount(), 0);
    // The server dropped only its own references, so the one taken above is left.
    EXPECT_EQ(held->GetRefCount(), 1);
    EXPECT_EQ(server_.GetPool().GetFree(), nullptr) << "a referenced connection is not reused";
    held->Release();
    EXPECT_EQ(server_.GetPool().GetFree(), held);
    // GetFree() removed it from the pool, so it is returned for the pool to clean up.
    server_.GetPool().Put(held);
    close(other);
}

TEST(TcpSourceTest, AttachAndDetachRefusals) {
    RecordingServer server;
    CVTcpSource source(&server);
    EXPECT_EQ(source.Detach(), V_ERR_NOT_ATTACHED);
    EXPECT_EQ(source.Receive(0), V_ERR_NOT_ATTACHED);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The server was never started and does not track this connection; the test drives it by
    // calling Receive() itself.
    ASSERT_EQ(source.Attach(pair[0], CVIPAddress("10.0.0.9", 1), false, 100), V_OK);
    // The refusal must leave the first attachment working, as the exchange below goes through the
    // same socket.
    EXPECT_EQ(source.Attach(pair[0], CVIPAddress("10.0.0.9", 1), false, 100), V_ERR_ATTACHED);
    ASSERT_EQ(write(pair[1], "text", 4), 4);
    EXPECT_EQ(source.Receive(1000), V_OK);
    EXPECT_EQ(source.Send("back", 4), V_OK);
    EXPECT_EQ(ReadBytes(pair[1], 4), "back");
    EXPECT_EQ(source.Detach(), V_OK);
    EXPECT_EQ(source.GetState(), CVTcpSource::kDetached);
    // Detach() has closed the connection's end of the pair, so only the other end is left for the
    // test to close.
    EXPECT_TRUE(PeerClosed(pair[1]));
    close(pair[1]);
}

TEST(TcpSourcePoolTest, ReuseWaitsForTheLastReference) {
    RecordingServer server;
    CVTcpSourcePool pool;
    EXPECT_EQ(pool.GetFree(), nullptr);
    CVTcpSource refused(&server);
    // Being refused is what makes an object on the stack usable here: the pool never comes to own
    // it.
    EXPECT_EQ(pool.Put(&refused), V_ERR_POOL_NOT_INIT) << "the caller keeps it";
    ASSERT_EQ(pool.Init(CVTcpSourcePool::Ownership::kOwned, -1), V_OK);
    auto* held = new CVTcpSource(&server);
    held->AddRef();
    ASSERT_EQ(pool.Put(held), V_OK);
    EXPECT_EQ(pool.GetFree(), nullptr) << "still referenced by another holder";
    held->Release();
    EXPECT_EQ(pool.GetFree(), held);
    // GetFree() handed it out of the pool, so the test now owns it and deletes it.
    delete held;
}

TEST(TcpSourcePoolTest, FullPoolDeletesOnlyUnreferencedConnections) {
    RecordingServer server;
    CVTcpSourcePool pool;
    ASSERT_EQ(pool.Init(CVTcpSourcePool::Ownership::kOwned, 2), V_OK);
    CVTcpSource* a = new CVTcpSource(&server);
    CVTcpSource* b = new CVTcpSource(&server);
    // With references held, neither a nor b can be deleted to make room, so the pool of two is
    // truly full.
    a->AddRef();
    b->AddRef();
    pool.Put(a);
    pool.Put(b);
    pool.Put(new CVTcpSource(&server));  // unreferenced and no room: deleted
    EXPECT_EQ(pool.GetCount(), 2);
    CVTcpSource* c = new CVTcpSource(&server);
    c->AddRef();
    pool.Put(c);  // referenced: pooled anyway as a third
    EXPECT_EQ(pool.GetCount(), 3);
    a->Release();
    // Three are pooled and the limit is 2. Deleting a leaves b and c, which still fill the pool,
    // so the new unreferenced one is deleted as well and the count is 2.
    pool.Put(new CVTcpSource(&server));  // a makes room, but not enough: the returned one goes too
    EXPECT_EQ(pool.GetCount(), 2);
    EXPECT_FALSE(pool.DeleteOneFree()) << "b and c are still referenced";
    // Both references are given back before the pool that owns the connections is destroyed at the
    // end of the test.
    b->Release();
    c->Release();
}

TEST(TcpServerTest, StopReturnsConnectionsWithoutDroppingTheirReferences) {
    RecordingServer server;
    ASSERT_EQ(server.Start(CVTcpOption("127.0.0.1", 0)), V_OK);
    const uint16_t port = server.GetSettings().address.GetPort();
    std::vector<int> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(ConnectTo(AF_INET, port));
        ASSERT_TRUE(SendAll(clients.back(), "x"));
        // The echo proves that the server has attached the connection. A finished connect() alone
        // does not, since the kernel completes it before the server accepts.
        ASSERT_EQ(ReadBytes(clients.back(), 1), "x");
    }
    EXPECT_EQ(server.GetSourceCount(), 3);
    EXPECT_EQ(server.Stop(), V_OK);
    EXPECT_EQ(server.GetSourceCount(), 0);
    EXPECT_EQ(server.GetPool().GetCount(), 3);
    for (int client : clients) {
        EXPECT_TRUE(PeerClosed(client));
        close(client);
    }
    std::vector<std::string> events = server.journal.Events();
    // Entries are counted, not compared in order, because three threads write to the journal and
    // may interleave.
    EXPECT_EQ(std::count(events.begin(), events.end(), "thread end 0"), 3);
    EXPECT_EQ(std::count(events.begin(), events.end(), "close 0"), 3);
    ASSERT_EQ(server.Start(CVTcpOption("127.0.0.1", 0)), V_OK) << "a stopped server starts again";
    EXPECT_EQ(server.Start(CVTcpOption("127.0.0.1", 0)), V_ERR_THREAD_RUNNING);
}

TEST(TcpServerTest, AConnectionRemovesItselfFromItsHandler) {
    RecordingServer server;
    ASSERT_EQ(server.Start(CVTcpOption("127.0.0.1", 0)), V_OK);
    int client = ConnectTo(AF_INET, server.GetSettings().address.GetPort());
    ASSERT_TRUE(SendAll(client, "bye"));
    EXPECT_TRUE(PeerClosed(client));
    ASSERT_TRUE(server.journal.WaitFor("thread end 0"));
    // The removal comes from inside the handler, so the close is logged while the thread still
    // runs and its end follows. The reason 0x42 goes to the close only; the thread ends with 0.
    EXPECT_EQ(server.journal.Events(),
              (std::vector<std::string>{"attach", "packet 3", "close 0x42", "thread end 0"}));
    EXPECT_EQ(server.GetSourceCount(), 0);
    close(client);
}

// A connection whose peer closed has removed itself from the table while its
// thread still runs its end processing: stopping or destroying the server
// waits for that thread too, so it never finds the server gone.
TEST(TcpServerTest, StopAndDestructionWaitForThreadsOfRemovedConnections) {
    struct Case {
        const char* name;
        // Takes the pointer by reference so that one case can stop the server and the other can
        // destroy it.
        void (*end)(std::unique_ptr<LingeringServer>& server);
    };
    const Case cases[] = {
        {"stopped", [](std::unique_ptr<LingeringServer>& server) { server->Stop(); }},
        {"destroyed", [](std::unique_ptr<LingeringServer>& server) { server.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the server so that it outlives it and can be read after the server is
        // destroyed.
        Journal outside;
        auto server = std::make_unique<LingeringServer>(&outside);
        ASSERT_EQ(server->Start(CVTcpOption("127.0.0.1", 0)), V_OK);
        int client = ConnectTo(AF_INET, server->GetSettings().address.GetPort());
        ASSERT_TRUE(SendAll(client, "x"));
        ASSERT_EQ(ReadBytes(client, 1), "x");
        close(client);
        ASSERT_TRUE(outside.WaitFor("ending " + Code(V_ERR_PEER_CLOSED)));
        // The thread is held in its end hook at this point, so a stop that looked only at the
        // table would find nothing to wait for.
        EXPECT_EQ(server->GetSourceCount(), 0) << "the connection removed itself";
        c.end(server);
        // The last entry must come from the lingering thread. If the stop had not waited, this
        // would be the "ending" entry or "ended after the stop".
        EXPECT_EQ(outside.Events().back(), "ended while stopping");
    }
}

TEST(TcpServerTest, AConnectionStopsItsOwnServer) {
    RecordingServer server;
    ASSERT_EQ(server.Start(CVTcpOption("127.0.0.1", 0)), V_OK);
    const uint16_t port = server.GetSettings().address.GetPort();
    int other = ConnectTo(AF_INET, port);
    ASSERT_TRUE(SendAll(other, "x"));
    // The round trip makes sure this second connection is attached and running before the stop is
    // sent.
    ASSERT_EQ(ReadBytes(other, 1), "x");
    int client = ConnectTo(AF_INET, port);
    ASSERT_TRUE(SendAll(client, "stop"));
    // It cannot wait for its own thread, but waits for the other's.
    ASSERT_TRUE(server.journal.WaitFor("stop 0"));
    // Can be checked at once, because the entry waited for above is written after Stop() has
    // returned.
    EXPECT_EQ(server.GetState(), CVTcpServer::kStopped);
    EXPECT_EQ(server.GetSourceCount(), 0);
    EXPECT_TRUE(PeerClosed(client));
    EXPECT_TRUE(PeerClosed(other));
    close(client);
    close(other);
}

TEST(TcpServerTest, ConnectionsComeAndGoUnderLoad) {
    RecordingServer server;
    CVTcpOption settings("127.0.0.1", 0);
    // A short receive wait makes the connection threads go round often, so they meet closing
    // sockets at many different points.
    settings.recv_timeout = 5;
    ASSERT_EQ(server.Start(settings), V_OK);
    const uint16_t port = server.GetSettings().address.GetPort();
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t) {
        clients.emplace_back([port] {
            for (int i = 0; i < 40; ++i) {
                int fd = ConnectTo(AF_INET, port);
                if (fd < 0) {
                    continue;
                }
                // Even rounds make a full echo exchange; odd ones close straight after connecting,
                // so the server may find the peer gone before it has attached the connection.
                if (i % 2 == 0) {
                    SendAll(fd, "abc");
                    ReadBytes(fd, 3, 2000);
                }
                close(fd);
            }
        });
    }
    for (auto& t : clients) {
        t.join();
    }
    EXPECT_EQ(server.Stop(), V_OK);
    EXPECT_EQ(server.GetSourceCount(), 0);
    // Four threads make 40 connections each, so 160 is the most the server could need; reuse from
    // the pool only lowers the number.
    EXPECT_LE(server.made.load(), 160);
}

}  // namespace
}  // namespace VELDRA
