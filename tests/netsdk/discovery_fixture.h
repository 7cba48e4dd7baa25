// Discovery tests: the simulator's discovery peer in the test's private
// network namespace (loopback is the only adapter), the library's searches
// ended and their threads gone after every test.
//
// Threading: as NetSdkSimTest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "tests/netsdk/netsdk_sim_fixture.h"

namespace netsdk_test {

class DiscoveryTest : public NetSdkSimTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the peer with its default devices laid under these.
    void StartPeer(devicesim::Json devices = devicesim::Json::Array({devicesim::Json::Object(),
                                                                     devicesim::Json::Object()}),
                   devicesim::Json settings = devicesim::Json::Object());
    void SetPeer(devicesim::Json settings);
    // The request datagrams the peer logged, once count of them exist.
    std::vector<devicesim::Json> PeerRequests(int command, int count, int timeout_ms = 3000);
    std::vector<devicesim::Json> PeerDevices();
    // A crafted answer (discovery_answer fields).
    devicesim::Json CraftAnswer(devicesim::Json fields);

    // The search answers raised so far, as records.
    std::vector<NetSearchDeviceInfo> Found();
};

// The record's text field as a string (up to its NUL or its size).
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

}  // namespace netsdk_test
