/*
 * Ties the life of one simulator to one GoogleTest test: SetUp() starts it and TearDown() requires
 * a clean exit. The helpers in between send control requests and turn failed replies into test
 * failures. These are non-fatal, so the test body goes on with a null or empty result.
 */
#include "tests/netsdk/support/devicesim_fixture.h"

#include <cstdio>
#include <filesystem>

namespace devicesim {

void DeviceSimTest::SetUp() {
    std::string error;
    // A fatal failure here makes GoogleTest skip the test body. TearDown() still runs, and Stop()
    // succeeds when there is no child.
    ASSERT_TRUE(sim_.Start(SimulatorOptions(), &error)) << error;
}

void DeviceSimTest::TearDown() {
    EXPECT_TRUE(sim_.Stop()) << "the simulator did not end cleanly";
}

Json DeviceSimTest::Expect(const DeviceSimClient::Reply& reply) {
    EXPECT_TRUE(reply.ok) << "simulator: " << reply.error;
    return reply.result;
}

std::vector<Json> DeviceSimTest::ExpectRecords(const Json& match, int count, int timeout_ms) {
    const DeviceSimClient::Reply reply = sim_.WaitFor(match, count, timeout_ms);
    EXPECT_TRUE(reply.ok) << "waiting for " << count << " of " << match.Dump() << ": "
                          << reply.error;
    return reply.ok ? reply.result.items() : std::vector<Json>{};
}

void DeviceSimTest::ExpectNoViolations() {
    const Json found = Expect(sim_.Call("violations"));
    for (const Json& record : found.items()) {
        ADD_FAILURE() << "request violates the protocol: " << record.Dump();
    }
}

void DeviceSimTest::ServeUpgrades(DeviceSimClient& sim, const std::string& sink) {
    std::vector<uint8_t> config(76);
    // The port is stored low byte first: 40000 is 0x9C40, so byte 10 becomes 0x40 and byte 11
    // becomes 0x9C.
    config[10] = uint8_t(sim.tcp_port());
    config[11] = uint8_t(sim.tcp_port() >> 8);
    std::string hex;
    for (uint8_t b : config) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    Expect(sim.Call("set_answer", Json::Object({{"command", 404},
                                                {"key", "25/0"},
                                                {"payload", Json::Object({{"hex", hex}})}})));
    std::filesystem::create_directories(sink);
    Expect(sim.Call(
        "set_knobs",
        Json::Object(
            {{"scope", "all"},
             {"knobs",
              Json::Object(
                  {{"sink", Json::Object({{"dir", sink}, {"commands", Json::Array({704})}})}})}})));
}

}  // namespace devicesim
