// Malformed and hostile traffic on a session, against the simulator: each
// case either ends the connection cleanly (with the disconnect event) or is
// absorbed and the session goes on. A message whose bytes stop coming ends
// the connection once the stall interval (shortened through its seam) has
// passed; one whose bytes keep coming slowly does not, unless it is gathered
// beyond the receive buffer and a window (shortened too) brings less than
// the least rate. Devices that send long messages together hold no more
// than the process's budget for them. Run under the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "netsdk/session/net_app.h"
#include "netsdk/wire/message_budget.h"
#include "tests/netsdk/netsdk_sim_fixture.h"
#include "tests/netsdk/own_status.h"
#include "tests/netsdk/wait_until.h"

namespace netsdk_test {
namespace {

using devicesim::Json;

// Far below the library's own, far above the pauses of a loaded machine.
constexpr uint32_t kStallMs = 2000;

enum class Outcome { kClosed, kKept };

struct MalformedCase {
    const char* name;
    // "inject", "push", "push_then_kill", "send_raw" or "push_cut" (a push
    // that the library cuts off)
    const char* op;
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
        NETSDK::CNetApp::Instance().seams.message_window_ms = kStallMs;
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

// Each message's first lead bytes at once, then a byte every eighth of the
// stall interval: never a stall, four bytes a second, far below the least
// rate.
Json Trickle(int lead) {
    return Json::Object(
        {{"mode", "dribble"}, {"chunk", 1}, {"pause_ms", kStallMs / 8}, {"lead", lead}});
}

// 100 KiB a second, a slow link's pace: a hundred times the least rate.
Json SlowLink() {
    return Json::Object({{"mode", "dribble"}, {"chunk", 100 * 1024 / 4}, {"pause_ms", 1000 / 4}});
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
    const auto sent = sim().Call(op == "inject" || op == "send_raw" ? op : "push", c.message);
    if (op == "push_cut") {
        // The library ends the connection while the device still sends.
        EXPECT_FALSE(sent.ok) << "the whole message went out";
        EXPECT_NE(sent.error.find("connection closed"), std::string::npos) << sent.error;
    } else {
        Expect(sent);
    }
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
                      Dribble(16384)},
        // A device that trickles a byte now and then inside a message gathered
        // beyond the receive buffer, never stalling: it held the message's
        // memory for as long as it went on.
        MalformedCase{"trickle_inside_a_gathered_payload", "push_cut", Short(4242, 70100),
                      Outcome::kClosed, Trickle(70000)},
        // A long message over a slow link, many windows long.
        MalformedCase{"long_message_over_a_slow_link", "push", Short(4242, 1 << 20), Outcome::kKept,
                      SlowLink()}),
    [](const auto& info) { return std::string(info.param.name); });

// Sessions whose devices send long messages together, against a budget far
// below what they send. The stall interval and the window are too long to
// end any of them meanwhile: only the budget does.
class MessageBudgetTest : public NetSdkSimTest {
protected:
    static constexpr int kGuardMs = 60'000;

    void SetUp() override {
        NetSdkSimTest::SetUp();
        NETSDK::CNetApp::Instance().seams.message_stall_ms = 10 * kGuardMs;
        NETSDK::CNetApp::Instance().seams.message_window_ms = 10 * kGuardMs;
    }
    devicesim::DeviceSimClient::Options SimulatorOptions() const override {
        devicesim::DeviceSimClient::Options options;
        options.config = Json::Object({{"max_users", 16}});
        return options;
    }

    // The session's connection in the simulator.
    Json LoggedInAt(OLVNET_HANDLE* session) {
        *session = LoggedIn();
        Json newest;
        const Json sessions = Expect(sim().Call("sessions"));
        for (const Json& live : sessions.items()) {
            if (newest.IsNull() || live["conn"].AsInt() > newest.AsInt()) {
                newest = live["conn"];
            }
        }
        return newest;
    }
    // The sessions whose connection was lost, in the order it was.
    std::vector<OLVNET_HANDLE> Lost() {
        std::vector<OLVNET_HANDLE> lost;
        for (const auto& event : events().EventsOf(NETEVENT_LOGON_DISCONNECTED)) {
            lost.push_back(event.As<NetObjectEvent>().handle);
        }
        return lost;
    }
};

// Devices that each send their session most of a long message, one after
// the other, and then nothing: each session held what it had been sent, 48
// MiB for 16 of them, however many there were. Sessions whose messages came
// slowest end to make way for the others, so that the process never holds
// more than the budget for them; the sessions kept take the rest of their
// messages and go on.
TEST_F(MessageBudgetTest, ManySessionsTogetherStayWithinTheBudget) {
    constexpr size_t kSessions = 16;
    constexpr long kBudgetKb = 16 * 1024;
    constexpr int kSent = 3 << 20;
    constexpr int kAnnounced = 4 << 20;
    // Beside the pages, the sanitizers' shadow of what is written into them
    // (ThreadSanitizer's four times its size, AddressSanitizer's an eighth)
    // and a little more.
#if defined(__SANITIZE_THREAD__)
    constexpr long kShadowKb = 4 * kBudgetKb;
#elif defined(__SANITIZE_ADDRESS__)
    constexpr long kShadowKb = kBudgetKb / 8;
#else
    constexpr long kShadowKb = 0;
#endif
    constexpr long kSlackKb = 4 * 1024 + kShadowKb;
    NETSDK::CMessageBudget& budget = NETSDK::CMessageBudget::Process();
    budget.SetLimit(kBudgetKb * 1024);
    std::vector<OLVNET_HANDLE> sessions(kSessions);
    std::vector<Json> connections;
    for (OLVNET_HANDLE& session : sessions) {
        connections.push_back(LoggedInAt(&session));
    }
    RestartResidentPeak();
    const long resident = OwnFigure("VmRSS");
    for (const Json& connection : connections) {
        Json message = Stalled(4242, kSent, kAnnounced);
        message.Set("conn", connection);
        Expect(sim().Call("push", message));
    }
    // The bytes sent bound how many sessions can be kept.
    const size_t most_kept = kBudgetKb * 1024 / kSent;
    ASSERT_TRUE(events().WaitFor(NETEVENT_LOGON_DISCONNECTED, kSessions - most_kept, kGuardMs))
        << Lost().size() << " of " << kSessions << " sessions lost";
    // The others take the rest of their messages (unless they are lost
    // meanwhile, to make way for one still taking its first bytes).
    size_t answered = 0;
    for (size_t i = 0; i < kSessions; ++i) {
        const std::vector<OLVNET_HANDLE> lost = Lost();
        if (std::find(lost.begin(), lost.end(), sessions[i]) != lost.end()) {
            continue;
        }
        Json rest = Json::Object({{"hex", Json::Object({{"size", kAnnounced - kSent}})}});
        rest.Set("conn", connections[i]);
        answered += sim().Call("send_raw", rest).ok && OLVNET_ControlLogin(sessions[i], 1) == 0;
    }
    EXPECT_GE(answered, 1u);
    EXPECT_TRUE(WaitUntil([&] { return Lost().size() + answered == kSessions; }, kGuardMs))
        << Lost().size() << " sessions lost, " << answered << " answered of " << kSessions;
    EXPECT_TRUE(WaitUntil([&] { return budget.held() == 0; }, kGuardMs))
        << budget.held() << " bytes held";
    const long peak = OwnFigure("VmHWM");
    EXPECT_LE(peak - resident, kBudgetKb + kSlackKb)
        << resident << " kB before, " << peak << " kB at the peak";
    const long after = OwnFigure("VmRSS");
    EXPECT_LE(after - resident, kSlackKb) << resident << " kB before, " << after << " kB after";
}

// A device that has sent half of a long message and goes on at a steady
// 128 KiB a second, far above the least rate, holds over half of the budget
// when another device sends a long message at once: the slow one ends to
// make way, the fast one's message is taken whole and its session goes on.
TEST_F(MessageBudgetTest, ASlowSenderMakesWayForAFastOne) {
    constexpr size_t kBudget = 4 << 20;
    constexpr int kMessage = 2 << 20;
    NETSDK::CMessageBudget& budget = NETSDK::CMessageBudget::Process();
    budget.SetLimit(kBudget);
    devicesim::DeviceSimClient other;
    std::string error;
    ASSERT_TRUE(other.Start({}, &error)) << error;
    OLVNET_HANDLE slow = LoggedIn();
    OLVNET_HANDLE fast = nullptr;
    ASSERT_EQ(
        OLVNET_Login_Plain("127.0.0.1", other.tcp_port(), kUser, kPassword, 0, nullptr, &fast), 0);
    SetKnobs(Json::Object(
        {{"writer", Json::Object({{"mode", "dribble"}, {"chunk", 32768}, {"pause_ms", 250}})}}));
    devicesim::DeviceSimClient::Reply trickled;
    std::thread sender([&] { trickled = sim().Call("push", Short(4242, kMessage)); });
    // Pages for the whole slow message, once over half of it came: 8 s
    // before its end.
    const bool held = WaitUntil([&] { return budget.held() > kBudget / 2; }, kGuardMs);
    if (held) {
        Expect(other.Call("push", Short(4242, kMessage)));
    }
    const bool lost = events().WaitFor(NETEVENT_LOGON_DISCONNECTED, 1, kGuardMs);
    sender.join();
    ASSERT_TRUE(held) << budget.held() << " bytes held";
    ASSERT_TRUE(lost) << "no session lost";
    EXPECT_EQ(Lost(), std::vector<OLVNET_HANDLE>{slow});
    EXPECT_FALSE(trickled.ok) << "the slow message went out whole";
    EXPECT_EQ(OLVNET_ControlLogin(fast, 1), 0);
    EXPECT_EQ(OLVNET_ControlLogin(slow, 1), NETERR_NOT_CONNECTED);
}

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
