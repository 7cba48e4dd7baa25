// Malformed and hostile traffic on a session, against the simulator: each
// case either ends the connection cleanly (with the disconnect event) or is
// absorbed and the session goes on. A message whose bytes stop coming ends
// the connection once the stall interval (shortened through its seam) has
// passed; one whose bytes keep coming, however slowly, does not. Run under
// the sanitizers.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "netsdk/olvnetsdk.h"
#include "netsdk/session/net_app.h"
#include "tests/netsdk/netsdk_sim_fixture.h"

namespace netsdk_test {
namespace {

using devicesim::Json;

// Far below the library's own, far above the pauses of a loaded machine.
constexpr uint32_t kStallMs = 2000;

enum class Outcome { kClosed, kKept };

struct MalformedCase {
    const char* name;
    const char* op;  // "inject", "push", "push_then_kill" or "send_raw"
    Json message;
    Outcome outcome;
    Json writer = nullptr;  // the simulator's writer knob while it sends the message

    friend void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }
};

class MalformedSessionTest : public NetSdkSimTest,
                             public ::testing::WithParamInterface<MalformedCase> {
protected:
    void SetUp() override {
        NetSdkSimTest::SetUp();
        NETSDK::CNetApp::Instance().seams.message_stall_ms = kStallMs;
    }
};

Json Short(uint16_t command, int size) {
    return Json::Object({{"command", command},
                         {"payload", Json::Object({{"size", size}, {"fill", 0x41}})},
                         {"expect_answer", false}});
}

// size payload bytes of a message whose header announces announced.
Json Stalled(uint16_t command, int size, int announced) {
    return Json::Object({{"command", command},
                         {"payload", Json::Object({{"size", size}})},
                         {"announced_length", announced}});
}

// Each message in pieces of chunk bytes, half the stall interval apart.
Json Dribble(int chunk) {
    return Json::Object({{"mode", "dribble"}, {"chunk", chunk}, {"pause_ms", kStallMs / 2}});
}

// An XML payload nested deeper than the receive thread's stack holds, hidden
// from a reader of bytes: the byte-order mark makes the parser read UTF-8,
// and a UTF-8 lead byte takes the closing quote after it.
std::string DeepXmlHex() {
    std::string xml = "\xEF\xBB\xBF<a b='\xF0'xx'>";
    for (int i = 0; i < 5000; ++i) {
        xml += "<a>";
    }
    return Hex(xml.data(), xml.size());
}

TEST_P(MalformedSessionTest, EndsCleanlyOrIsAbsorbed) {
    const MalformedCase& c = GetParam();
    OLVNET_HANDLE session = LoggedIn();
    const std::string op = c.op;
    if (!c.writer.IsNull()) {
        SetKnobs(Json::Object({{"writer", c.writer}}));
    }
    Expect(sim().Call(op == "inject" || op == "send_raw" ? op : "push", c.message));
    if (!c.writer.IsNull()) {
        SetKnobs(Json::Object({{"writer", nullptr}}));
    }
    if (op == "push_then_kill") {
        ExpectRecords(Json::Object({{"dir", "out"}, {"command", c.message["command"]}}));
        Expect(sim().Call("kill", Json::Object({{"role", "session"}, {"how", "close"}})));
    }
    if (c.outcome == Outcome::kClosed) {
        ASSERT_TRUE(events().WaitFor(NETEVENT_LOGON_DISCONNECTED, 1, 10 * kStallMs));
        EXPECT_EQ(events().EventsOf(NETEVENT_LOGON_DISCONNECTED)[0].As<NetObjectEvent>().handle,
                  session);
        EXPECT_EQ(OLVNET_ControlLogin(session, 1), NETERR_NOT_CONNECTED);
        EXPECT_TRUE(SessionClosed());
    } else {
        // Nothing is left unfinished: the connection outlives the stall interval.
        EXPECT_FALSE(events().WaitFor(NETEVENT_LOGON_DISCONNECTED, 1, 3 * kStallMs / 2));
        EXPECT_EQ(OLVNET_ControlLogin(session, 1), 0);
        EXPECT_TRUE(events().EventsOf(NETEVENT_LOGON_DISCONNECTED).empty());
    }
    EXPECT_EQ(OLVNET_Logout(session), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedSessionTest,
    ::testing::Values(
        MalformedCase{"bad_magic", "inject", Json::Object({{"kind", "bad_magic"}}),
                      Outcome::kClosed},
        MalformedCase{"huge_length", "inject", Json::Object({{"kind", "huge_length"}}),
                      Outcome::kClosed},
        MalformedCase{
            "over_the_length_cap", "push",
            Json::Object({{"command", 417}, {"payload", ""}, {"announced_length", (64 << 20) + 1}}),
            Outcome::kClosed},
        MalformedCase{"bad_xml", "inject", Json::Object({{"kind", "bad_xml"}}), Outcome::kClosed},
        MalformedCase{"xml_nested_too_deeply", "push",
                      Json::Object({{"command", 417}, {"flags", 1}, {"payload", DeepXmlHex()}}),
                      Outcome::kClosed},
        MalformedCase{"encrypted_bad_xml", "inject",
                      Json::Object({{"kind", "bad_xml"}, {"flags", 0x11}}), Outcome::kKept},
        MalformedCase{"short_alarm", "push", Short(401, 39), Outcome::kClosed},
        MalformedCase{"short_report", "push", Short(415, 39), Outcome::kClosed},
        MalformedCase{"short_module_message", "push", Short(501, 39), Outcome::kClosed},
        MalformedCase{"short_module_query", "push", Short(503, 39), Outcome::kClosed},
        MalformedCase{"short_pair", "push", Short(714, 3), Outcome::kClosed},
        MalformedCase{"short_upgrade_percent", "push", Short(402, 3), Outcome::kClosed},
        MalformedCase{"short_upgrade_done", "push", Short(403, 3), Outcome::kClosed},
        MalformedCase{"upgrade_percent", "push", Short(402, 4), Outcome::kKept},
        MalformedCase{"upgrade_result", "push", Short(704, 0), Outcome::kKept},
        MalformedCase{"unknown_command", "push", Short(4242, 100), Outcome::kKept},
        MalformedCase{"heartbeat_answer", "push", Short(400, 0), Outcome::kKept},
        MalformedCase{"cut_off_large_message", "push_then_kill",
                      Json::Object({{"command", 417},
                                    {"payload", Json::Object({{"size", 70000}})},
                                    {"announced_length", 100000}}),
                      Outcome::kClosed},
        MalformedCase{"cut_off_small_message", "push_then_kill",
                      Json::Object({{"command", 401},
                                    {"payload", Json::Object({{"size", 10}})},
                                    {"announced_length", 40}}),
                      Outcome::kClosed},
        // The device stops: inside a header, after a whole message inside the
        // next one's header, after a header, inside a payload that waits in
        // the receive buffer, inside one gathered beyond it.
        MalformedCase{"stall_inside_a_header", "send_raw",
                      Json::Object({{"hex", "778800002800000091010000"}}), Outcome::kClosed},
        MalformedCase{"stall_inside_the_header_after_a_whole_message", "send_raw",
                      Json::Object({{"hex",
                                     "778800000000000090010000000000000000000000000000"
                                     "77880000280000009101"}}),
                      Outcome::kClosed},
        MalformedCase{"stall_after_a_header", "push", Stalled(401, 0, 40), Outcome::kClosed},
        MalformedCase{"stall_inside_a_payload", "push", Stalled(401, 10, 40), Outcome::kClosed},
        MalformedCase{"stall_inside_a_gathered_payload", "push", Stalled(417, 70000, 100000),
                      Outcome::kClosed},
        // A slow device: a message whose pieces come half the stall interval
        // apart, longer in all than the interval, small or gathered.
        MalformedCase{"slow_message", "push", Short(4242, 40), Outcome::kKept, Dribble(12)},
        MalformedCase{"slow_gathered_message", "push", Short(4242, 70000), Outcome::kKept,
                      Dribble(16384)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetSdkSimTest, AnUpgradeCompletionIsAcknowledged) {
    OLVNET_HANDLE session = LoggedIn();
    Push(403, Json::Object({{"u32", 100}}));
    const auto acks = ExpectFromClient(403);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_TRUE(acks[0]["check"]["ok"].AsBool()) << acks[0].Dump();
    EXPECT_EQ(acks[0]["result"].AsInt(), kRequestResult);
    ExpectNoViolations();
    EXPECT_EQ(OLVNET_ControlLogin(session, 1), 0);
}

}  // namespace
}  // namespace netsdk_test
