/*
 * Drives the simulator's discovery peer through named calls with JSON arguments, and reads the
 * library's search results back from the recorded events. Setup skips the test when the private
 * network is not available. Otherwise teardown stops the search and waits for the search objects
 * to go before the base class clears up.
 */
#include "tests/netsdk/discovery_fixture.h"

#include <chrono>
#include <thread>

#include "netsdk/discovery/search_obj.h"
#include "tests/netsdk/private_network.h"

namespace netsdk_test {

using devicesim::Json;

namespace {

constexpr int kSearchEndMs = 3000;

}  // namespace

void DiscoveryTest::SetUp() {
    // GTEST_SKIP returns from here, so the base setup does not run.
    if (!PrivateNetworkProblem().empty()) {
        GTEST_SKIP() << "no private network namespace (" << PrivateNetworkProblem()
                     << "): discovery needs fixed ports, broadcast and multicast on loopback";
    }
    NetSdkSimTest::SetUp();
}

void DiscoveryTest::TearDown() {
    // gtest calls TearDown even after a skip, when there is nothing to undo.
    if (!PrivateNetworkProblem().empty()) {
        return;
    }
    OLVNET_StopSearchDevice();
    // Each search thread ends within a loop step and takes its object along.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kSearchEndMs);
    while (NETSDK::CSearchObj::LiveCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Reached after the objects are gone or after 3000 ms, so a stuck search fails the test
    // instead of hanging it.
    EXPECT_EQ(NETSDK::CSearchObj::LiveCount(), 0);
    NetSdkSimTest::TearDown();
}

void DiscoveryTest::StartPeer(Json devices, Json settings) {
    Expect(sim().Call("discovery_start",
                      Json::Object({{"devices", devices}, {"settings", settings}})));
}

void DiscoveryTest::SetPeer(Json settings) {
    Expect(sim().Call("discovery_set", Json::Object({{"settings", settings}})));
}

std::vector<Json> DiscoveryTest::PeerRequests(int command, int count, int timeout_ms) {
    const Json found = Expect(sim().Call(
        "discovery_requests",
        Json::Object({{"command", command}, {"count", count}, {"timeout_ms", timeout_ms}})));
    return found.items();
}

std::vector<Json> DiscoveryTest::PeerDevices() {
    return Expect(sim().Call("discovery_devices")).items();
}

Json DiscoveryTest::CraftAnswer(Json fields) {
    return Expect(sim().Call("discovery_answer", fields));
}

std::vector<NetSearchDeviceInfo> DiscoveryTest::Found() {
    std::vector<NetSearchDeviceInfo> found;
    // Keeps the order of the events, which the malformed answer test relies on.
    for (const RaisedEvent& event : events().EventsOf(NETEVENT_SEARCH_RESULT)) {
        found.push_back(event.As<NetSearchDeviceInfo>());
    }
    return found;
}

}  // namespace netsdk_test
