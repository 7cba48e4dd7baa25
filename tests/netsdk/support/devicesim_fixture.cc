#include "tests/netsdk/support/devicesim_fixture.h"

namespace devicesim {

void DeviceSimTest::SetUp() {
    std::string error;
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

}  // namespace devicesim
