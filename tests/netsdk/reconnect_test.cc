// Reconnection of sessions kept with OLVNET_LoginEx, against the simulator:
// a dropped session and the previews on it come back on the next pass, as
// does one whose device stalled inside a message, the period, the switch
// and OLVNET_RefreshReconn decide when passes run, and a logout ends them.
// The reconnect tick and the stall interval are shortened through their seams.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "netsdk/session/logon_obj.h"
#include "netsdk/session/net_app.h"
#include "netsdk/session/ref_holder.h"
#include "tests/netsdk/stream_fixture.h"
#include "util/vprocess.h"

namespace netsdk_test {
namespace {

using devicesim::Json;

constexpr uint32_t kTickMs = 20;
constexpr int kQuietMs = 400;
constexpr int kGuardMs = 20000;
constexpr uint32_t kStallMs = 500;
constexpr int kPatternFrames = 20;

class ReconnectTest : public StreamSimTest {
protected:
    void SetUp() override {
        StreamSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        NETSDK::CNetApp::Instance().seams.reconnect_tick_ms = kTickMs;
        OLVNET_EnableReconnect(1, 1);
        ASSERT_EQ(OLVNET_Logout(session_), 0);
        session_ = nullptr;
        events().Clear();
    }

    void TearDown() override {
        StreamSimTest::TearDown();
        NETSDK::CNetApp::Instance().seams.reconnect_tick_ms = 1000;
        OLVNET_EnableReconnect(1, 10);
    }

    int LoginKept(const char* password = kPassword) {
        return OLVNET_LoginEx("127.0.0.1", sim_port(), kUser, password, 0, nullptr, &session_);
    }

    void DropSession() {
        Expect(sim().Call("kill", Json::Object({{"role", "session"}})));
        ASSERT_TRUE(events().WaitFor(NETEVENT_LOGON_DISCONNECTED, 1));
    }

    size_t Logins() { return sim().Log(Json::Object({{"dir", "in"}, {"command", 101}})).size(); }

    // True once the reconnect thread has counted its first tick: the pass at
    // its start has run, and from then on the period decides.
    bool StartPassRan() {
        NETSDK::CRef<NETSDK::CLogonObj> logon(NETSDK::CNetApp::Instance().AcquireLogon(session_));
        for (int wait = 0; logon && wait < 10000; ++wait) {
            if (logon->ReconnectTicks() > 0) {
                return true;
            }
            VELDRA::v_sleep(1);
        }
        return false;
    }
};

TEST_F(ReconnectTest, DroppedSessionAndItsPreviewComeBackOnTheNextPass) {
    SetStream(Json::Object(
        {{"source", Json::Object({{"pattern", Json::Object({{"count", kPatternFrames}})}})},
         {"rate", 0}}));
    ASSERT_EQ(LoginKept(), 0);
    BlockSink sink;
    OLVNET_HANDLE preview = StartPreview(0, 0, &sink);
    ASSERT_TRUE(sink.WaitFor(kPatternFrames));

    // The session first, then its preview: killed together, either loss may
    // be read first, and a preview reopened on the session before its loss
    // was read would keep its old session.
    DropSession();
    Expect(sim().Call("kill", Json::Object({{"role", "preview"}})));
    ASSERT_TRUE(events().WaitFor(NETEVENT_PREVIEW_CONNECTED, 2));
    ASSERT_TRUE(sink.WaitFor(2 * kPatternFrames));
    // The session comes back before its preview is opened again.
    std::vector<uint32_t> order;
    for (const RaisedEvent& event : events().Events()) {
        order.push_back(event.type);
    }
    auto second = [&order](uint32_t type) {
        auto at = std::find(order.begin(), order.end(), type);
        return std::find(at + 1, order.end(), type) - order.begin();
    };
    EXPECT_LT(second(NETEVENT_LOGON_CONNECTED), second(NETEVENT_PREVIEW_CONNECTED));
    EXPECT_EQ(events().EventsOf(NETEVENT_LOGON_DISCONNECTED).size(), 1u);
    EXPECT_EQ(events().EventsOf(NETEVENT_PREVIEW_DISCONNECTED).size(), 1u);
    EXPECT_EQ(events().EventsOf(NETEVENT_LOGON_CONNECTED)[0].As<NetObjectEvent>().handle, session_);
    EXPECT_EQ(events().EventsOf(NETEVENT_PREVIEW_CONNECTED)[1].As<NetObjectEvent>().handle,
              preview);
    // The preview was opened again with the new session's id. A pass may
    // have tried it once before, while the session's own loss had not been
    // read yet: the device refused that old id and the next pass opened it.
    const std::vector<Json> opens =
        ExpectRecords(Json::Object({{"dir", "in"}, {"command", 102}}), 2);
    ASSERT_GE(opens.size(), 2u);
    const Json& reopened = opens.back();
    EXPECT_EQ(reopened["violations"].size(), 0u) << reopened.Dump();
    const Json live = Expect(sim().Call("sessions"));
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(reopened["decoded"]["session_id"].AsInt(), live[0]["session_id"].AsInt());
    EXPECT_NE(reopened["decoded"]["session_id"].AsInt(), opens[0]["decoded"]["session_id"].AsInt());
    EXPECT_EQ(OLVNET_StopPreview(preview), 0);
}

TEST_F(ReconnectTest, ASessionWhoseDeviceStalledInsideAMessageComesBack) {
    NETSDK::CNetApp::Instance().seams.message_stall_ms = kStallMs;
    ASSERT_EQ(LoginKept(), 0);
    const size_t logins = Logins();
    Push(417, Json::Object({{"size", 70000}}), Json::Object({{"announced_length", 100000}}));
    ASSERT_TRUE(events().WaitFor(NETEVENT_LOGON_DISCONNECTED, 1, kGuardMs));
    ASSERT_TRUE(events().WaitFor(NETEVENT_LOGON_CONNECTED, 2, kGuardMs));
    EXPECT_EQ(Logins(), logins + 1);
    EXPECT_EQ(OLVNET_ControlLogin(session_, 1), 0);
}

TEST_F(ReconnectTest, PeriodSwitchAndRefreshDecideWhenPassesRun) {
    OLVNET_EnableReconnect(1, 60000);  // only the pass at the thread's start
    ASSERT_EQ(LoginKept(), 0);         // connected event 1
    ASSERT_TRUE(StartPassRan());
    DropSession();
    EXPECT_FALSE(events().WaitFor(NETEVENT_LOGON_CONNECTED, 2, kQuietMs));
    OLVNET_RefreshReconn(session_);
    ASSERT_TRUE(events().WaitFor(NETEVENT_LOGON_CONNECTED, 2));

    OLVNET_EnableReconnect(0, 1);
    Expect(sim().Call("kill", Json::Object({{"role", "session"}})));
    ASSERT_TRUE(events().WaitFor(NETEVENT_LOGON_DISCONNECTED, 2));
    EXPECT_FALSE(events().WaitFor(NETEVENT_LOGON_CONNECTED, 3, kQuietMs));
    OLVNET_EnableReconnect(1, 1);
    EXPECT_TRUE(events().WaitFor(NETEVENT_LOGON_CONNECTED, 3));
}

TEST_F(ReconnectTest, RefusedLoginIsRetriedUntilTheDeviceAcceptsIt) {
    const uint32_t refusal = 0x80008f0b;
    EXPECT_EQ(static_cast<uint32_t>(LoginKept("wrong")), refusal);
    ASSERT_NE(session_, nullptr);
    ExpectRecords(Json::Object({{"dir", "in"}, {"command", 101}}), 3);
    Expect(sim().Call(
        "set_accounts",
        Json::Object({{"accounts",
                       Json::Array({Json::Object({{"user", kUser}, {"password", "wrong"}})})}})));
    ASSERT_TRUE(events().WaitFor(NETEVENT_LOGON_CONNECTED, 1));
    NetDeviceInfo info{};
    EXPECT_EQ(OLVNET_GetDeviceInfo(session_, &info), 0);
    EXPECT_EQ(OLVNET_ControlLogin(session_, 1), 0);
}

TEST_F(ReconnectTest, LogoutEndsThePasses) {
    ASSERT_EQ(LoginKept(), 0);
    ASSERT_EQ(OLVNET_Logout(session_), 0);
    session_ = nullptr;
    ASSERT_TRUE(SessionClosed());
    const size_t logins = Logins();
    EXPECT_FALSE(events().WaitFor(NETEVENT_LOGON_CONNECTED, 2, kQuietMs));
    EXPECT_EQ(Logins(), logins);
}

}  // namespace
}  // namespace netsdk_test
