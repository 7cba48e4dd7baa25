// Malformed and hostile traffic on a session, against the simulator: each
// case either ends the connection cleanly (with the disconnect event) or is
// absorbed and the session goes on. Run under the sanitizers.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "netsdk/olvnetsdk.h"
#include "tests/netsdk/netsdk_sim_fixture.h"

namespace netsdk_test {
namespace {

using devicesim::Json;

enum class Outcome { kClosed, kKept };

struct MalformedCase {
    const char* name;
    const char* op;  // "inject", "push" or "push_then_kill"
    Json message;
    Outcome outcome;

    friend void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }
};

class MalformedSessionTest : public NetSdkSimTest,
                             public ::testing::WithParamInterface<MalformedCase> {};

Json Short(uint16_t command, int size) {
    return Json::Object({{"command", command},
                         {"payload", Json::Object({{"size", size}, {"fill", 0x41}})},
                         {"expect_answer", false}});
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
    Expect(sim().Call(op == "inject" ? "inject" : "push", c.message));
    if (op == "push_then_kill") {
        ExpectRecords(Json::Object({{"dir", "out"}, {"command", c.message["command"]}}));
        Expect(sim().Call("kill", Json::Object({{"role", "session"}, {"how", "close"}})));
    }
    if (c.outcome == Outcome::kClosed) {
        ASSERT_TRUE(events().WaitFor(NETEVENT_LOGON_DISCONNECTED, 1));
        EXPECT_EQ(events().EventsOf(NETEVENT_LOGON_DISCONNECTED)[0].As<NetObjectEvent>().handle,
                  session);
        EXPECT_EQ(OLVNET_ControlLogin(session, 1), NETERR_NOT_CONNECTED);
        EXPECT_TRUE(SessionClosed());
    } else {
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
                      Outcome::kClosed}),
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
