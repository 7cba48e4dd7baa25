/*
 * Sends real datagrams between endpoints on loopback addresses and checks delivery, limits,
 * refusals, pooling and closing. In CollectingUdp the receive thread moves packets from the
 * transmitter into a locked list and signals arrived; the test thread waits with WaitFor and
 * empties the list with Take. An endpoint opened without a receive thread has to be pumped by hand
 * with Receive and PopPacket. Bound asks for port 0, and tests read the chosen port back before
 * aiming at it. Broadcast and multicast are tested by running this same program again inside a
 * private network namespace, recognised by an environment variable.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "util/vsocket.h"
#include "util/vthread.h"

// POSIX leaves this declaration to the program. Passing it to the spawned commands is what carries
// kInsideVariable to the inner run.
extern char** environ;

namespace VELDRA {
namespace {

// An endpoint whose receive thread collects every datagram.
class CollectingUdp : public CVSimpleUdp {
public:
    struct Datagram {
        std::string data;
        uint16_t source_port;
    };
    // Several arrivals can merge into one signal, so waiters go by the size of the list and not by
    // the number of signals.
    CVEvent arrived{CVEvent::kAutoReset};
    CVEvent ended{CVEvent::kManualReset};
    // Stays -1 until the receive thread ends. It is a plain int, so read it after Close, when that
    // thread is done.
    int end_code = -1;

    // Closes while lock_ and datagrams_ still exist, because the receive thread uses them through
    // the overrides below.
    ~CollectingUdp() override { Close(); }

    std::vector<Datagram> Take() {
        std::lock_guard<std::mutex> hold(lock_);
        // The move leaves the member empty, so the next WaitFor counts from zero again. The result
        // is built before the lock is released.
        return std::move(datagrams_);
    }
    // Waits until count datagrams have come (bounded, so a lost one fails instead of hanging).
    bool WaitFor(size_t count) {
        // At most 250 waits with a time-out of 20 each, 5000 in all. The count covers everything
        // since the last Take, not just new arrivals.
        for (int i = 0; i < 250; ++i) {
            {
                // Held for the check alone: keeping it during the wait would block OnAfterRecv
                // from adding the datagram waited for.
                std::lock_guard<std::mutex> hold(lock_);
                if (datagrams_.size() >= count) {
                    return true;
                }
            }
            arrived.Wait(20);
        }
        return false;
    }

protected:
    int OnAfterRecv() override {
        // Drains the queue, since one call may find more than one packet waiting.
        while (CVUdpRawPacket* packet = GetTransmitter().PopPacket()) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                // Copied by length, so null bytes survive, and copied before FreePacket takes the
                // packet back.
                datagrams_.push_back({std::string(reinterpret_cast<char*>(packet->data),
                                                  static_cast<size_t>(packet->length)),
                                      packet->source.GetPort()});
            }
            FreePacket(packet);
            arrived.Set();
        }
        return 0;
    }
    void OnThreadEnd(int code) override {
        end_code = code;
        ended.Set();
    }

private:
    std::mutex lock_;
    std::vector<Datagram> datagrams_;
};

// Port 0 lets the system pick a free port, so parallel runs do not compete for a fixed one.
CVUdpOption Bound(const char* host, bool thread) {
    CVUdpOption settings;
    settings.local_address = CVIPAddress(host, 0);
    settings.create_thread = thread;
    return settings;
}

class UdpFamilyTest : public ::testing::TestWithParam<const char*> {};

TEST_P(UdpFamilyTest, UnicastOnLoopback) {
    const char* host = GetParam();
    CollectingUdp receiver;
    ASSERT_EQ(receiver.Open(Bound(host, true)), V_OK);
    EXPECT_EQ(receiver.GetRefCount(), 1);
    const uint16_t port = receiver.GetLocalPort();
    ASSERT_NE(port, 0) << "the system's choice is read back";
    CVSimpleUdp sender;
    ASSERT_EQ(sender.Open(Bound(host, false)), V_OK);
    const CVIPAddress target(host, port);
    EXPECT_EQ(sender.SendTo(target, "one", 3), V_OK);
    EXPECT_EQ(sender.SendTo(target, "two", 3), V_OK);
    ASSERT_TRUE(receiver.WaitFor(2));
    std::vector<CollectingUdp::Datagram> got = receiver.Take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].data, "one");
    EXPECT_EQ(got[1].data, "two");
    // The sender asked for port 0 too; the source port seen by the receiver must be the one the
    // system gave it.
    EXPECT_EQ(got[0].source_port, sender.GetLocalPort());
    receiver.Close();
    EXPECT_EQ(receiver.end_code, 0);
    EXPECT_EQ(receiver.GetRefCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Loopback, UdpFamilyTest, ::testing::Values("127.0.0.1", "::1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[0] == ':' ? "IPv6" : "IPv4");
                         });

// Over IPv6, since IPv4 itself carries at most 65507 bytes in one datagram.
TEST(UdpTest, DatagramSizesAndArguments) {
    CVSimpleUdp receiver;
    ASSERT_EQ(receiver.Open(Bound("::1", false)), V_OK);
    const CVIPAddress target("::1", receiver.GetLocalPort());
    CVPool<CVUdpRawPacket> pool;
    CVUdpSimpleTransmitter sender(&pool);
    // The null check comes before the open check, as the next call shows: valid data on the same
    // closed transport gives V_ERR_TRANS_NOT_OPEN.
    EXPECT_EQ(sender.SendTo(target, nullptr, 5), V_ERR_NULL) << "also on a closed transport";
    EXPECT_EQ(sender.SendTo(target, "x", 1), V_ERR_TRANS_NOT_OPEN);
    CVUdpOption settings = Bound("::1", false);
    // 1048576 bytes, ample room for the 65515-byte datagram sent below.
    settings.send_buffer_size = 1 << 20;
    ASSERT_EQ(sender.Open(settings), V_OK);
    EXPECT_EQ(sender.Open(settings), V_ERR_TRANS_OPEN);
    // One byte over the limit, so the same buffer serves both the refused and the largest accepted
    // size.
    std::vector<uint8_t> big(65516, 'x');
    EXPECT_EQ(sender.SendTo(target, big.data(), 65516), V_ERR_DATAGRAM_SIZE);
    EXPECT_EQ(sender.SendTo(target, big.data(), 65515), V_OK);
    // A length of 0 is accepted, but the test expects no packet from it: after the large datagram
    // the queue must be empty.
    EXPECT_EQ(sender.SendTo(target, big.data(), 0), V_OK);
    EXPECT_EQ(sender.SendToGroup(big.data(), 10, 0xFFFFFFFF, 0), V_OK) << "no destinations";
    EXPECT_EQ(sender.SendToGroup(nullptr, 10, 1, 0), V_ERR_NULL);

    CVUdpSimpleTransmitter& transmitter = receiver.GetTransmitter();
    // This receiver has no receive thread, so the test fetches the datagram itself and then takes
    // it from the queue.
    ASSERT_EQ(transmitter.Receive(5000, 1), V_OK);
    CVUdpRawPacket* packet = transmitter.PopPacket();
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->length, 65515) << "the largest datagram arrives whole";
    EXPECT_EQ(packet->source.GetPort(), sender.GetLocalPort());
    EXPECT_EQ(transmitter.PopPacket(), nullptr) << "nothing else was sent";
    EXPECT_EQ(receiver.FreePacket(packet), V_OK);
}

TEST(UdpTest, EndpointRefusals) {
    CVSimpleUdp endpoint;
    EXPECT_EQ(endpoint.SendTo(CVIPAddress("127.0.0.1", 9), "x", 1), V_ERR_UDP_NOT_OPEN);
    EXPECT_EQ(endpoint.JoinGroup(CVIPAddress("239.255.255.239", 9)), V_ERR_UDP_NOT_OPEN);
    CVUdpOption unresolved;
    // The .invalid domain is reserved and never resolves. The failed lookup surfaces in Open, as
    // an address without a usable family.
    unresolved.local_address = CVIPAddress("no-such-host.invalid", 0);
    EXPECT_EQ(endpoint.Open(unresolved), V_ERR_FAMILY);
    EXPECT_EQ(endpoint.GetRefCount(), 0) << "a failed open gives its reference back";
    ASSERT_EQ(endpoint.Open(Bound("127.0.0.1", false)), V_OK);
    EXPECT_EQ(endpoint.Open(Bound("127.0.0.1", false)), V_ERR_UDP_OPEN);
    CVUdpOption taken = Bound("127.0.0.1", false);
    // Takes the port that the first endpoint still holds, so the bind must fail; this relies on
    // endpoint staying open until then.
    taken.local_address = CVIPAddress("127.0.0.1", endpoint.GetLocalPort());
    CVSimpleUdp second;
    EXPECT_EQ(second.Open(taken), V_ERR_BIND);
    CVUdpBaseTrans base;
    EXPECT_EQ(base.JoinGroup(CVIPAddress("239.255.255.239", 9)), V_ERR_TRANS_NOT_OPEN);
    // The base transport refuses these operations as unsupported even while closed, whereas
    // JoinGroup above reports the closed state.
    EXPECT_EQ(base.Receive(0, 1), V_ERR_NOT_SUPPORTED);
    EXPECT_EQ(base.SendTo(CVIPAddress("127.0.0.1", 9), "x", 1), V_ERR_NOT_SUPPORTED);
    EXPECT_EQ(base.SendToGroup("x", 1, 1, 0), V_ERR_NOT_SUPPORTED);
}

TEST(UdpTest, PacketPoolKeepsAtMostItsMaximum) {
    CVPool<CVUdpRawPacket> pool;
    EXPECT_EQ(pool.Get(), nullptr);
    ASSERT_EQ(pool.Init(CVPool<CVUdpRawPacket>::Ownership::kOwned, 100), V_OK);
    // One more than the maximum: the last Put still answers V_OK, but the count stays at 100.
    for (int i = 0; i < 101; ++i) {
        ASSERT_EQ(pool.Put(new CVUdpRawPacket), V_OK);
    }
    EXPECT_EQ(pool.GetCount(), 100);
    CVUdpRawPacket* packet = pool.Get();
    EXPECT_NE(packet, nullptr);
    EXPECT_EQ(pool.GetCount(), 99);
    // A packet taken out with Get no longer belongs to the pool, so the test has to delete it.
    delete packet;
}

TEST(UdpTest, CloseWakesAReceiveThreadWaitingLong) {
    CollectingUdp endpoint;
    CVUdpOption settings = Bound("127.0.0.1", true);
    // Far longer than the stop time-out of 200, so the thread can end with code 0 only if Close
    // wakes it from its wait.
    settings.recv_timeout = 65535;
    settings.stop_timeout = 200;  // a thread that did not wake would be given up
    ASSERT_EQ(endpoint.Open(settings), V_OK);
    v_sleep(20);  // let the receive thread reach its wait
    endpoint.Close();
    EXPECT_EQ(endpoint.end_code, 0);
    ASSERT_EQ(endpoint.Open(settings), V_OK) << "a closed endpoint opens again";
    endpoint.Close();
}

// Runs a command with arguments; its exit status, or -1 when it could not run.
int RunCommand(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& part : command) {
        // The pointers refer to the caller's strings, which outlive the call. The cast only
        // satisfies the signature, as posix_spawnp does not modify them.
        argv.push_back(const_cast<char*>(part.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid;
    // Searches PATH for the command and returns an error number directly, so anything but 0 is a
    // failure.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    // A child killed by a signal has no exit status and also gives -1, which cannot clash with
    // real statuses of 0 to 255.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

constexpr const char* kInsideVariable = "LUMO_UTIL_PRIVATE_NETNS";

// Broadcast and multicast run only inside a private network namespace that
// the test makes itself, so that nothing leaves the loopback interface of
// this machine. There, lo gets the routes for both.
void RunInsidePrivateNamespace() {
    const std::vector<std::vector<std::string>> setup = {
        {"ip", "link", "set", "lo", "up"},
        {"ip", "link", "set", "lo", "multicast", "on"},
        {"ip", "route", "add", "224.0.0.0/4", "dev", "lo"},
        {"ip", "route", "add", "255.255.255.255/32", "dev", "lo"},
    };
    // The order matters: lo must be up before routes through it can be added. A failed assertion
    // leaves just this function, but it still fails the inner run.
    for (const auto& command : setup) {
        ASSERT_EQ(RunCommand(command), 0) << command[3];
    }
    CollectingUdp receiver;
    // Keeps the default for create_thread, because the datagrams are collected by the receive
    // thread; the sender below turns it off.
    CVUdpOption settings;
    settings.local_address = CVIPAddress("0.0.0.0", 0);
    ASSERT_EQ(receiver.Open(settings), V_OK);
    const uint16_t port = receiver.GetLocalPort();
    const CVIPAddress group("239.255.255.239", port);
    EXPECT_EQ(receiver.JoinGroup(group), V_OK);
    EXPECT_EQ(receiver.JoinGroup(group), V_ERR_EXISTS);
    EXPECT_EQ(receiver.JoinGroup(CVIPAddress("192.168.1.1", port)), V_ERR_NOT_MULTICAST);

    CVSimpleUdp sender;
    CVUdpOption sending;
    sending.create_thread = false;
    sending.broadcast = true;
    ASSERT_EQ(sender.Open(sending), V_OK);
    EXPECT_EQ(sender.SendTo(CVIPAddress("255.255.255.255", port), "broadcast", 9), V_OK);
    // Waiting for the broadcast before sending the multicast fixes the order of the two entries
    // checked below.
    ASSERT_TRUE(receiver.WaitFor(1));
    EXPECT_EQ(sender.SendTo(group, "multicast", 9), V_OK);
    ASSERT_TRUE(receiver.WaitFor(2));
    std::vector<CollectingUdp::Datagram> got = receiver.Take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].data, "broadcast");
    EXPECT_EQ(got[1].data, "multicast");

    // Memberships end with the socket: after reopening the group is joined anew.
    receiver.Close();
    // Asks for the earlier port by number, because group still carries it; port 0 could yield a
    // different one.
    settings.local_address = CVIPAddress("0.0.0.0", port);
    ASSERT_EQ(receiver.Open(settings), V_OK);
    EXPECT_EQ(receiver.JoinGroup(group), V_OK);
    EXPECT_EQ(sender.SendTo(group, "again", 5), V_OK);
    ASSERT_TRUE(receiver.WaitFor(1));
    EXPECT_EQ(receiver.Take()[0].data, "again");
}

TEST(UdpNamespaceTest, BroadcastAndMulticast) {
    // Present only in the inner run. Without this branch the inner run would start yet another
    // copy of itself.
    if (std::getenv(kInsideVariable)) {
        RunInsidePrivateNamespace();
        return;
    }
    // A trial run of the same tools. In the new namespace -r maps the user to root, which lets ip
    // configure lo without real privileges.
    if (RunCommand({"unshare", "-rn", "ip", "link", "set", "lo", "up"}) != 0) {
        GTEST_SKIP() << "private network namespaces are not available here (`unshare -rn` or "
                        "`ip` failed): broadcast and multicast are not tested";
    }
    char self[4096];
    // readlink adds no terminator, so one byte is held back for it.
    ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    setenv(kInsideVariable, "1", 1);
    // The filter must keep matching this test's name: after a rename the inner run could select no
    // tests and still exit with 0.
    int status = RunCommand(
        {"unshare", "-rn", self, "--gtest_filter=UdpNamespaceTest.BroadcastAndMulticast"});
    // Removed again so that a repeat of this test in the same process takes the outer path.
    unsetenv(kInsideVariable);
    EXPECT_EQ(status, 0) << "the run inside the private namespace failed (its output is above)";
}

}  // namespace
}  // namespace VELDRA
