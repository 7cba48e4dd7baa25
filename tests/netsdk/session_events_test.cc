// Messages the device pushes on a session, against the simulator: the events
// they raise with their records, the module query answer, and the same events
// whatever way the device writes its bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "tests/netsdk/netsdk_sim_fixture.h"

namespace netsdk_test {
namespace {

using devicesim::Json;

// Only this description goes to the simulator, which makes the bytes itself. CounterBytes builds
// the same bytes on the test's side, so the two must agree on the pattern.
Json Counter(int size) {
    return Json::Object({{"size", size}, {"fill", "counter"}});
}

// The bytes of a "counter" payload: little-endian u32 0, 1, 2, ...
std::vector<uint8_t> CounterBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // Byte i belongs to word i / 4, and i % 4 picks which byte of that word, lowest first.
        // Byte 1024 is the low byte of word 256 and so 0, byte 1025 is the next one and so 1. The
        // words run on to 49999 in the large message, so a lost or doubled block shows in the
        // comparison.
        bytes[i] = static_cast<uint8_t>((i / 4) >> (8 * (i % 4)));
    }
    return bytes;
}

class SessionEventsTest : public NetSdkSimTest {
protected:
    // Pushes one of every pushed message the session turns into an event,
    // with messages it must ignore in between. The large one goes out with
    // large_writer when that is given.
    void PushAll(const Json& writer = nullptr, const Json& large_writer = nullptr) {
        // The bytes at offsets 8, 12 and 16 are 7, 3 and 1, which ExpectPushedEvents wants back as
        // alarm type, channel and state. The rest is zero, padded to 44 bytes.
        Push(401,
             Json::Object({{"hex", "000000000000000007000000030000000100000000"}, {"pad_to", 44}}));
        // This one and 999 below raise no event. They stand between the others to show that an
        // ignored message does not disturb the next one.
        Push(400, "");
        Push(415, Counter(50));
        Push(999, Counter(8));
        // An empty payload still raises its event, with length 0.
        Push(417, "");
        if (!large_writer.IsNull()) {
            SetKnobs(Json::Object({{"writer", large_writer}}));
        }
        Push(417, Counter(200000));
        if (!large_writer.IsNull()) {
            // Puts the ordinary writer back for the last two messages. A caller that gives
            // large_writer must give writer too, or they go out with the null default.
            SetKnobs(Json::Object({{"writer", writer}}));
        }
        // 47 bytes are the 40-byte module header and 7 bytes of data.
        Push(501, Counter(47));
        // The low half, 3, becomes first and the high half, 5, becomes second. This push must stay
        // last, because ExpectPushedEvents takes its event as the sign that the others have come.
        Push(714, Json::Object({{"u32", 0x00050003}}));
    }

    void ExpectPushedEvents(OLVNET_HANDLE session, void* user_value) {
        ASSERT_TRUE(events().WaitFor(NETEVENT_PUSH_PAIR, 1));
        std::vector<RaisedEvent> raised;
        for (RaisedEvent& event : events().Events()) {
            // Login raises its own connected event, which is not one of the pushes and would shift
            // every index below.
            if (event.type != NETEVENT_LOGON_CONNECTED) {
                raised.push_back(std::move(event));
            }
        }
        const std::vector<uint32_t> expected = {NETEVENT_ALARM,          NETEVENT_PUSH_REPORT,
                                                NETEVENT_PUSH_DATA,      NETEVENT_PUSH_DATA,
                                                NETEVENT_MODULE_MESSAGE, NETEVENT_PUSH_PAIR};
        // A fatal check, since the code below indexes raised up to 5.
        ASSERT_EQ(raised.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(raised[i].type, expected[i]) << i;
        }
        const auto alarm = raised[0].As<NetAlarmEvent>();
        EXPECT_EQ(alarm.session, session);
        EXPECT_EQ(alarm.user, user_value);
        EXPECT_STREQ(alarm.device_id, "SIMDEV-00000000");
        EXPECT_STREQ(alarm.host, "127.0.0.1");
        EXPECT_EQ(alarm.port, sim_port());
        EXPECT_EQ(alarm.alarm.alarm_type, 7);
        EXPECT_EQ(alarm.alarm.channel, 3);
        EXPECT_EQ(alarm.alarm.state, 1);

        const auto report = raised[1].As<NetPushReportEvent>();
        const auto report_bytes = CounterBytes(50);
        // The 50-byte report is split: 40 bytes lie in the record itself and the remaining 10
        // follow as the tail.
        EXPECT_EQ(std::memcmp(report.report, report_bytes.data(), 40), 0);
        EXPECT_EQ(report.tail_length, 10u);
        EXPECT_EQ(raised[1].data,
                  std::vector<uint8_t>(report_bytes.begin() + 40, report_bytes.end()));

        EXPECT_EQ(raised[2].As<NetPushDataEvent>().length, 0u);
        EXPECT_EQ(raised[3].As<NetPushDataEvent>().length, 200000u);
        EXPECT_EQ(raised[3].data, CounterBytes(200000));

        const auto module = raised[4].As<NetModuleEvent>();
        EXPECT_EQ(module.data_length, 7u);
        const auto module_bytes = CounterBytes(47);
        // Split like the report: 40 bytes of header in the record, then the 7 that data_length
        // counts.
        EXPECT_EQ(std::memcmp(module.header.bytes, module_bytes.data(), 40), 0);
        EXPECT_EQ(raised[4].data,
                  std::vector<uint8_t>(module_bytes.begin() + 40, module_bytes.end()));

        const auto pair = raised[5].As<NetPushPairEvent>();
        EXPECT_EQ(pair.first, 3u);
        EXPECT_EQ(pair.second, 5u);
        EXPECT_EQ(pair.session, session);
    }
};

TEST_F(SessionEventsTest, PushesRaiseTheirEventsInOrder) {
    int user_value = 0;
    OLVNET_HANDLE session = nullptr;
    ASSERT_EQ(LoginPlain(&session, kUser, kPassword, &user_value), 0);
    PushAll();
    ExpectPushedEvents(session, &user_value);
    // A request still gets its answer, so the pushes left the session in working order.
    EXPECT_EQ(OLVNET_ControlLogin(session, 1), 0);
}

TEST_F(SessionEventsTest, EveryTargetGetsEachEventInSlotOrder) {
    EventWindow window(2258);
    // Slot 3 is set before slot 1 on purpose: the expected order follows the slot numbers, not the
    // order of registration.
    OLVNET_SetEventCallbackEx(3, EventRecorder::Slot(3));
    OLVNET_SetEventCallbackEx(1, EventRecorder::Slot(1));
    OLVNET_SetEventMsg(window.handle(), 2258);
    // Login comes after all targets are set, so that the connected event reaches each of them as
    // well.
    LoggedIn();
    Push(714, Json::Object({{"u32", 1}}));
    // One pushed pair counts four times here, once for each of the three slots and once for the
    // window.
    ASSERT_TRUE(events().WaitFor(NETEVENT_PUSH_PAIR, 4));
    // Taken before the logout below, whose disconnect events would otherwise join the list.
    const std::vector<RaisedEvent> raised = events().Events();
    OLVNET_FreeAllLogin();  // while the window still exists
    std::vector<std::string> order;
    for (const RaisedEvent& event : raised) {
        order.push_back(event.target);
        if (event.target == "window") {
            EXPECT_EQ(event.window_message, 2258u);
        }
    }
    const std::vector<std::string> expected = {"slot0", "slot1", "slot3", "window",
                                               "slot0", "slot1", "slot3", "window"};
    EXPECT_EQ(order, expected);  // connected, then the pushed pair
}

TEST_F(SessionEventsTest, WithoutTargetsPushesAreConsumedQuietly) {
    OLVNET_HANDLE session = LoggedIn();
    // Removed only after login, so the connected event has to be cleared away before the final
    // check for silence.
    OLVNET_SetEventCallback(nullptr);
    events().Clear();
    PushAll();
    // Unlike the pushes before it, this query must be answered even with no callback set; the
    // result is then 0x80008f03. Sent last, its answer also shows that the client has read past
    // all of PushAll.
    Push(503, Counter(40),
         Json::Object({{"expect_answer", Json::Object({{"result", 0x80008f03}})}}));
    const auto answers = ExpectFromClient(503);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0]["check"]["ok"].AsBool()) << answers[0].Dump();
    EXPECT_EQ(OLVNET_ControlLogin(session, 1), 0);
    EXPECT_TRUE(events().Events().empty());
}

// Writes into the buffer that *answer already points to and leaves the pointer alone. For the
// query below, the header byte aa and the data 01 02 give the three bytes aa0102.
int AnswerModule(NetModuleHeader* header, uint8_t* data, int32_t length, uint8_t** answer,
                 int32_t* answer_length) {
    // Echo: the header's first byte, then the data.
    (*answer)[0] = header->bytes[0];
    std::memcpy(*answer + 1, data, length);
    *answer_length = length + 1;
    return 0;
}

// The length of 5 is set to show that a refusal sends its code but no payload.
int RefuseModule(NetModuleHeader*, uint8_t*, int32_t, uint8_t**, int32_t* answer_length) {
    *answer_length = 5;
    return 0x1234;
}

// Reports success with a length that is not accepted. The device then gets NETERR_INVALID_ARG and
// an empty payload.
int BreakModuleContract(NetModuleHeader*, uint8_t*, int32_t, uint8_t**, int32_t* answer_length) {
    *answer_length = 70000;
    return 0;
}

struct ModuleCase {
    const char* name;
    NetModuleCallback callback;
    // 64 bits wide, so that a code such as 0x80008f03 stays positive and compares equal to the
    // unsigned result in the log.
    int64_t result;
    const char* payload_hex;

    friend void PrintTo(const ModuleCase& c, std::ostream* out) { *out << c.name; }
};

class ModuleQueryTest : public NetSdkSimTest, public ::testing::WithParamInterface<ModuleCase> {};

TEST_P(ModuleQueryTest, IsAnsweredWithTheQuerysHeader) {
    OLVNET_SetModuleServerMsgCallback(GetParam().callback);
    LoggedIn();
    // The simulator compares the answer with this and logs its verdict under "check", which is
    // what the test reads at the end. The query is 40 header bytes of aa followed by the data 01
    // 02.
    Json expect = Json::Object({{"result", GetParam().result}});
    expect.Set("payload_hex", GetParam().payload_hex);
    // Distinctive bytes 10, 11 and 16-23 must come back unchanged.
    Push(503, Json::Object({{"hex", std::string(80, 'a') + "0102"}}),
         Json::Object({{"flags", 0x5},
                       {"byte11", 0x7},
                       {"reserved", 0x01020304},
                       {"value", 0x0a0b0c0d},
                       {"expect_answer", expect}}));
    const auto answers = ExpectFromClient(503);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0]["check"]["ok"].AsBool()) << answers[0].Dump();
}

// The mask keeps the low 32 bits of NETERR_INVALID_ARG, so that a negative code is not
// sign-extended in the 64-bit result field.
INSTANTIATE_TEST_SUITE_P(Callbacks, ModuleQueryTest,
                         ::testing::Values(ModuleCase{"none", nullptr, 0x80008f03, ""},
                                           ModuleCase{"answer", AnswerModule, 0, "aa0102"},
                                           ModuleCase{"refusal", RefuseModule, 0x1234, ""},
                                           ModuleCase{"broken_contract", BreakModuleContract,
                                                      NETERR_INVALID_ARG & 0xFFFFFFFFll, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

struct WriterCase {
    const char* name;
    Json writer;
    Json large_writer;  // for the 200000-byte message (null: writer)

    friend void PrintTo(const WriterCase& c, std::ostream* out) { *out << c.name; }
};

class WritePatternTest : public SessionEventsTest,
                         public ::testing::WithParamInterface<WriterCase> {};

TEST_P(WritePatternTest, EventsDoNotDependOnHowTheDeviceWrites) {
    int user_value = 0;
    OLVNET_HANDLE session = nullptr;
    ASSERT_EQ(LoginPlain(&session, kUser, kPassword, &user_value), 0);
    // Set after login, so only the pushes go out in the pattern under test.
    SetKnobs(Json::Object({{"writer", GetParam().writer}}));
    PushAll(GetParam().writer, GetParam().large_writer);
    // PushAll sends eight messages, which is no multiple of the coalescing count 3. The flush
    // brings out a last incomplete group, without which the wait for the pair could fail.
    Expect(sim().Call("flush", Json::Object()));
    ExpectPushedEvents(session, &user_value);
    // Back to the default writer, so that the reply to the request below does not depend on the
    // pattern.
    SetKnobs(Json::Object({{"writer", nullptr}}));
    EXPECT_EQ(OLVNET_ControlLogin(session, 1), 0);
}

// The dribbled case has a separate writer for the large message, which would otherwise need 200000
// one-byte writes.
INSTANTIATE_TEST_SUITE_P(
    Writers, WritePatternTest,
    ::testing::Values(
        WriterCase{"single", Json::Object({{"mode", "single"}}), nullptr},
        WriterCase{"coalesced", Json::Object({{"mode", "coalesce"}, {"count", 3}}), nullptr},
        WriterCase{
            "dribbled", Json::Object({{"mode", "dribble"}, {"chunk", 1}, {"pause_ms", 0}}),
            Json::Object({{"mode", "dribble"}, {"chunk", Json::Array({1, 64})}, {"pause_ms", 0}})},
        WriterCase{"random",
                   Json::Object(
                       {{"mode", "dribble"}, {"chunk", Json::Array({1, 90000})}, {"pause_ms", 1}}),
                   nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace netsdk_test
