// GoogleTest fixture that gives every test its own device simulator, started in
// SetUp on fresh ports and stopped in TearDown. Suites derive from it and
// override SimulatorOptions() for accounts, device fields or IPv6; a derived
// SetUp calls DeviceSimTest::SetUp() first and returns on HasFatalFailure().
//
// Threading: the fixture is used by the test's thread; the library under test
// may talk to the simulator from any thread.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/netsdk/support/devicesim_client.h"

namespace devicesim {

class DeviceSimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    virtual DeviceSimClient::Options SimulatorOptions() const { return {}; }

    DeviceSimClient& sim() { return sim_; }
    uint16_t sim_port() const { return sim_.tcp_port(); }

    // The result of a request that must succeed; a failed request fails the test
    // (non-fatally) with the simulator's error and answers null.
    Json Expect(const DeviceSimClient::Reply& reply);
    // Records of a wait that must succeed (empty after a failure).
    std::vector<Json> ExpectRecords(const Json& match, int count = 1, int timeout_ms = 5000);
    // Fails the test for every violation the simulator found in the client's requests.
    void ExpectNoViolations();
    // Makes a simulator the upgrade port of its own device (its TCP port, as the
    // device's configuration record 25/0 names it) and keeps the images it
    // receives as files in sink, made when missing.
    void ServeUpgrades(DeviceSimClient& sim, const std::string& sink);

private:
    DeviceSimClient sim_;
};

}  // namespace devicesim
