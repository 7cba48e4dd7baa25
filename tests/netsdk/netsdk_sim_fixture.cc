/*
 * Moves the library's process-wide settings to test values before each test and puts them back
 * afterwards, since they live in singletons that outlast a fixture. The base fixture has to be set
 * up first and torn down last, so that the sessions are logged out before it goes. The other
 * methods build JSON requests for the simulator or wait on its records.
 */
#include "tests/netsdk/netsdk_sim_fixture.h"

#include "netsdk/session/net_app.h"
#include "netsdk/wire/message_budget.h"

namespace netsdk_test {

using devicesim::Json;

namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr int kReplyWaitMs = 3000;
constexpr uint32_t kClosePauseMs = 20;

}  // namespace

void NetSdkSimTest::SetUp() {
    DeviceSimTest::SetUp();
    // A fatal assertion in the base only leaves the base's own function, so it has to be looked
    // for here. GoogleTest still runs TearDown after this return.
    if (HasFatalFailure()) {
        return;
    }
    OLVNET_SetRunParam(kConnectTimeoutMs, kReplyWaitMs, 1);
    NETSDK::CNetApp::Instance().seams.close_pause_ms = kClosePauseMs;
    events().Clear();
    OLVNET_SetEventCallback(EventRecorder::Slot(0));
}

void NetSdkSimTest::TearDown() {
    OLVNET_FreeAllLogin();
    // A test may have filled slots other than the 0 that SetUp uses.
    for (uint32_t slot = 0; slot < NETSDK::CNetApp::kCallbackSlots; ++slot) {
        OLVNET_SetEventCallbackEx(slot, nullptr);
    }
    OLVNET_SetEventMsg(nullptr, 0);
    OLVNET_SetModuleServerMsgCallback(nullptr);
    OLVNET_SetRunParam(-1, 10000, 0);
    OLVNET_SetRunParamEx(4, 2);
    NETSDK::CNetApp& app = NETSDK::CNetApp::Instance();
    app.seams.heartbeat_ms = 30000;
    app.seams.close_pause_ms = 200;
    // A stall of 2000 ms set by one test would otherwise still hold in the next.
    app.seams.message_stall_ms = 30000;
    app.seams.message_window_ms = 30000;
    NETSDK::CMessageBudget::Process().SetLimit(NETSDK::CMessageBudget::kProcessLimit);
    DeviceSimTest::TearDown();
}

int NetSdkSimTest::LoginPlain(OLVNET_HANDLE* session, const char* user, const char* password,
                              void* user_value) {
    return OLVNET_Login_Plain("127.0.0.1", sim_port(), user, password, 0, user_value, session);
}

OLVNET_HANDLE NetSdkSimTest::LoggedIn() {
    OLVNET_HANDLE session = nullptr;
    // ASSERT cannot be used in a function that returns a value, so after a failed login the test
    // goes on with whatever handle it got.
    EXPECT_EQ(LoginPlain(&session), 0);
    EXPECT_NE(session, nullptr);
    return session;
}

Json NetSdkSimTest::Push(uint16_t command, const Json& payload, Json extra) {
    extra.Set("command", command);
    extra.Set("payload", payload);
    return Expect(sim().Call("push", extra));
}

Json NetSdkSimTest::SetHandler(Json script) {
    return Expect(sim().Call("set_handler", script));
}

Json NetSdkSimTest::SetKnobs(Json knobs) {
    return Expect(sim().Call("set_knobs", Json::Object({{"scope", "all"}, {"knobs", knobs}})));
}

std::vector<Json> NetSdkSimTest::ExpectFromClient(uint16_t command, int count, Json extra) {
    extra.Set("dir", "in");
    extra.Set("command", command);
    return ExpectRecords(extra, count);
}

bool NetSdkSimTest::SessionClosed(int timeout_ms) {
    // A time-out gives false and does not itself fail the test.
    return sim()
        .WaitFor(Json::Object({{"dir", "event"}, {"event", "closed"}, {"role", "session"}}), 1,
                 timeout_ms)
        .ok;
}

void NetSdkSimTest::SetReplyWait(int ms) {
    // Repeats SetUp's other two arguments, so only the reply wait changes.
    OLVNET_SetRunParam(kConnectTimeoutMs, ms, 1);
}

}  // namespace netsdk_test
