// A device simulator per test plus the library set up for fast tests: short
// connect time-out and close pause, report-connected on, and the event
// recorder in callback slot 0. TearDown logs every session out and restores
// the library's defaults.
//
// Threading: the test's thread drives the fixture; events arrive on library
// threads into the recorder.
#pragma once

#include <cstdint>
#include <string>

#include "netsdk/olvnetsdk.h"
#include "tests/netsdk/event_recorder.h"
#include "tests/netsdk/hex.h"
#include "tests/netsdk/support/devicesim_fixture.h"

namespace netsdk_test {

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "123456";
constexpr uint32_t kRequestResult = 0x80008f6a;

class NetSdkSimTest : public devicesim::DeviceSimTest {
protected:
    void SetUp() override;
    void TearDown() override;

    EventRecorder& events() { return EventRecorder::Get(); }

    // OLVNET_Login_Plain against the simulator with the default account.
    int LoginPlain(OLVNET_HANDLE* session, const char* user = kUser,
                   const char* password = kPassword, void* user_value = nullptr);
    // A logged-in session; fails the test when the login fails.
    OLVNET_HANDLE LoggedIn();

    // Pushes a message to the session connection.
    devicesim::Json Push(uint16_t command, const devicesim::Json& payload,
                         devicesim::Json extra = devicesim::Json::Object());
    devicesim::Json SetHandler(devicesim::Json script);
    devicesim::Json SetKnobs(devicesim::Json knobs);

    // Waits until the simulator logged the client's message of that command.
    std::vector<devicesim::Json> ExpectFromClient(
        uint16_t command, int count = 1, devicesim::Json extra = devicesim::Json::Object());
    // True when the session connection of the simulator is closed.
    bool SessionClosed(int timeout_ms = 5000);
    static void SetReplyWait(int ms);
};

}  // namespace netsdk_test
