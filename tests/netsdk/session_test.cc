// Login sessions against the device simulator: the login request as the
// device checks it, its refusals, the device record, requests and their
// failures, heartbeat and logout.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "netsdk/session/logon_obj.h"
#include "netsdk/session/net_app.h"
#include "tests/netsdk/netsdk_sim_fixture.h"
#include "tests/support/param_name.h"

namespace netsdk_test {
namespace {

using devicesim::Json;

class SessionTest : public NetSdkSimTest {};

TEST_F(SessionTest, PlainLoginHandsOutTheDeviceRecord) {
    OLVNET_HANDLE session = nullptr;
    int user_value = 0;
    ASSERT_EQ(OLVNET_Login_Plain("127.0.0.1", sim_port(), kUser, kPassword, 0x00ABCDEF, &user_value,
                                 &session),
              0);
    ASSERT_NE(session, nullptr);
    // The simulator logs each message with its decoded fields, so the request is judged by what
    // arrived and not by what the client meant to send.
    const auto requests = ExpectFromClient(101);
    ASSERT_EQ(requests.size(), 1u);
    const Json& decoded = requests[0]["decoded"];
    EXPECT_EQ(decoded["user"].AsString(), kUser);
    EXPECT_EQ(decoded["password"].AsString(), kPassword);
    EXPECT_EQ(decoded["masked"].AsInt(), 0);
    // The kind sent when no run parameter changes it; a later test sets 4.
    EXPECT_EQ(decoded["client_kind"].AsInt(), 2);
    EXPECT_EQ(decoded["option"].AsInt(), 0x00ABCDEF);
    ExpectNoViolations();

    NetDeviceInfo device;
    ASSERT_EQ(OLVNET_GetDeviceInfo(session, &device), 0);
    // The device chose this number, and the log is the independent source for it.
    const int64_t session_id = requests[0]["session_id"].AsInt();
    EXPECT_EQ(device.session_id, static_cast<uint32_t>(session_id));
    const Json record =
        Expect(sim().Call("device_record", Json::Object({{"session_id", session_id}})));
    // The whole structure is compared byte for byte with the device's record, so its layout has to
    // match the wire exactly, padding included.
    EXPECT_EQ(Hex(&device, sizeof device), record["hex"].AsString());
    uint8_t server[168];
    ASSERT_EQ(OLVNET_GetServerInfo(session, server), 0);
    // The server information is a window on the same record: 168 bytes from offset 60, that is
    // bytes 60 to 227.
    EXPECT_EQ(std::memcmp(server, reinterpret_cast<uint8_t*>(&device) + 60, sizeof server), 0);

    ASSERT_TRUE(events().WaitFor(NETEVENT_LOGON_CONNECTED, 1));
    const auto connected = events().EventsOf(NETEVENT_LOGON_CONNECTED)[0].As<NetObjectEvent>();
    EXPECT_EQ(connected.handle, session);
    EXPECT_STREQ(connected.device_id, "SIMDEV-00000000");  // first 15 of 16 characters
    EXPECT_STREQ(connected.host, "127.0.0.1");
    EXPECT_EQ(connected.port, sim_port());
    // The pointer given at login comes back as it was, which lets a callback find its own context.
    EXPECT_EQ(connected.user, &user_value);
}

TEST_F(SessionTest, MaskedLoginSendsMaskedCredentials) {
    OLVNET_HANDLE session = nullptr;
    ASSERT_EQ(OLVNET_Login("127.0.0.1", sim_port(), kUser, kPassword, 0, nullptr, &session), 0);
    const auto requests = ExpectFromClient(101);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["decoded"]["masked"].AsInt(), 1);
    // The simulator has undone the mask here, so the name reads as in a plain login. The raw bytes
    // are checked next.
    EXPECT_EQ(requests[0]["decoded"]["user"].AsString(), kUser);
    // "admi" and "n\0\0\0" XOR 0x5D3A5D3A, as the device sees them.
    EXPECT_EQ(requests[0]["head"].AsString().substr(0, 16), "5b395734545d3a5d");
    ExpectNoViolations();
}

TEST_F(SessionTest, TheClientKindRunParameterReachesTheDevice) {
    // The device and the client are both set to kind 4 before login, because the login request is
    // what carries it.
    Expect(sim().Call("set_device", Json::Object({{"client_kind", 4}})));
    OLVNET_SetRunParamEx(4, 4);
    OLVNET_HANDLE session = LoggedIn();
    EXPECT_EQ(ExpectFromClient(101)[0]["decoded"]["client_kind"].AsInt(), 4);
    ExpectNoViolations();
    OLVNET_Logout(session);
}

TEST_F(SessionTest, RefusalsComeBackAsTheDevicesCodes) {
    // A value that is not null, so that the null check below proves that a refused login clears
    // the handle.
    OLVNET_HANDLE session = reinterpret_cast<OLVNET_HANDLE>(0x1);
    EXPECT_EQ(LoginPlain(&session, kUser, "wrong"), static_cast<int>(0x80008f0b));
    EXPECT_EQ(session, nullptr);

    // With room for one user, the second login is refused for the limit although its password is
    // right.
    Expect(sim().Call(
        "set_accounts",
        Json::Object(
            {{"accounts", Json::Array({Json::Object({{"user", kUser}, {"password", kPassword}})})},
             {"max_users", 1}})));
    OLVNET_HANDLE first = LoggedIn();
    EXPECT_EQ(LoginPlain(&session), static_cast<int>(0x80008f0a));
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(OLVNET_Logout(first), 0);
    // The refused connections and the logged-out one.
    ASSERT_TRUE(sim().WaitFor(Json::Object({{"dir", "event"}, {"event", "closed"}}), 3).ok);

    // LoginEx keeps the session and hands it out with the refusal.
    EXPECT_EQ(OLVNET_LoginEx("127.0.0.1", sim_port(), kUser, "wrong", 0, nullptr, &session),
              static_cast<int>(0x80008f0b));
    // The handle is real although the login failed: it can be queried, its session number is 0,
    // and requests fail with NETERR_NOT_CONNECTED. The caller still has to log it out.
    ASSERT_NE(session, nullptr);
    NetDeviceInfo device;
    EXPECT_EQ(OLVNET_GetDeviceInfo(session, &device), 0);
    EXPECT_EQ(device.session_id, 0u);
    EXPECT_EQ(OLVNET_ControlLogin(session, 1), NETERR_NOT_CONNECTED);
    EXPECT_EQ(OLVNET_Logout(session), 0);
}

TEST_F(SessionTest, TextLimitsAreCheckedBeforeConnecting) {
    // One character over the limit of 31 for names and passwords. The host below is refused at 128
    // characters.
    const std::string long_user(32, 'u');
    OLVNET_HANDLE session = nullptr;
    EXPECT_EQ(LoginPlain(&session, long_user.c_str()), NETERR_INVALID_ARG);
    EXPECT_EQ(LoginPlain(&session, kUser, std::string(32, 'p').c_str()), NETERR_INVALID_ARG);
    EXPECT_EQ(OLVNET_Login_Plain(std::string(128, 'h').c_str(), sim_port(), kUser, kPassword, 0,
                                 nullptr, &session),
              NETERR_INVALID_ARG);
    // No connection was accepted, so the limits were applied before the device was reached.
    EXPECT_EQ(sim().Counters()["accepted"].AsInt(), 0);

    // 31 characters are accepted; the device gets the first 16, unterminated.
    const std::string password = "0123456789abcdefghijklmnopqrstu";
    Expect(sim().Call(
        "set_accounts",
        Json::Object({{"accounts", Json::Array({Json::Object({{"user", std::string(31, 'u')},
                                                              {"password", password}})})}})));
    ASSERT_EQ(LoginPlain(&session, std::string(31, 'u').c_str(), password.c_str()), 0);
    // The login succeeds although the password is cut: the device sees only "0123456789abcdef".
    EXPECT_EQ(ExpectFromClient(101)[0]["decoded"]["password"].AsString(), password.substr(0, 16));
    ExpectNoViolations();
}

TEST_F(SessionTest, LogoutClosesTheConnectionAndEndsTheHandle) {
    OLVNET_HANDLE session = LoggedIn();
    EXPECT_EQ(OLVNET_Logout(session), 0);
    // The logout message is sent first and the connection closed after it. The reason "peer_close"
    // below shows that the client did the closing.
    ExpectFromClient(199);
    EXPECT_TRUE(SessionClosed());
    EXPECT_EQ(sim().Log(Json::Object({{"event", "closed"}}))[0]["reason"].AsString(), "peer_close");
    ASSERT_TRUE(events().WaitFor(NETEVENT_LOGON_DISCONNECTED, 1));
    EXPECT_EQ(events().EventsOf(NETEVENT_LOGON_DISCONNECTED)[0].As<NetObjectEvent>().handle,
              session);
    NetDeviceInfo device;
    // After a logout the handle is unknown, hence NETERR_INVALID_ARG. A session that merely lost
    // its connection keeps its handle and reports NETERR_NOT_CONNECTED.
    EXPECT_EQ(OLVNET_GetDeviceInfo(session, &device), NETERR_INVALID_ARG);
    EXPECT_EQ(OLVNET_Logout(session), NETERR_INVALID_ARG);
}

TEST_F(SessionTest, FreeAllLoginLogsEverySessionOut) {
    LoggedIn();
    LoggedIn();
    EXPECT_EQ(OLVNET_FreeAllLogin(), 0);
    // One logout message for each of the two sessions, then one close and one event for each.
    ExpectFromClient(199, 2);
    EXPECT_TRUE(sim().WaitFor(Json::Object({{"dir", "event"}, {"event", "closed"}}), 2).ok);
    EXPECT_TRUE(events().WaitFor(NETEVENT_LOGON_DISCONNECTED, 2));
}

TEST_F(SessionTest, AQuietConnectionSendsHeartbeats) {
    // Shortened before login, so that two heartbeats come within the test's wait.
    NETSDK::CNetApp::Instance().seams.heartbeat_ms = 50;
    LoggedIn();
    // More may have come by the time the device answers.
    const auto beats = ExpectFromClient(400, 2);
    ASSERT_GE(beats.size(), 2u);
    // A heartbeat is a bare 400 message with no payload and result 0.
    EXPECT_EQ(beats[0]["length"].AsInt(), 0);
    EXPECT_EQ(beats[0]["result"].AsInt(), 0);
    ExpectNoViolations();
}

TEST_F(SessionTest, ControlLoginSendsTheOptionBlock) {
    OLVNET_HANDLE session = nullptr;
    // The login option 0x0300 matters later: the control request sends it again with its low byte
    // replaced.
    ASSERT_EQ(
        OLVNET_Login_Plain("127.0.0.1", sim_port(), kUser, kPassword, 0x0300, nullptr, &session),
        0);
    // The argument is turned round on the wire: 0 sends a low byte of 1, and 5 sends 0. With the
    // login option 0x0300, the first request therefore carries 0x0301.
    EXPECT_EQ(OLVNET_ControlLogin(session, 0), 0);
    EXPECT_EQ(OLVNET_ControlLogin(session, 5), 0);
    const auto controls = ExpectFromClient(304, 2);
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0]["decoded"]["option_byte0"].AsInt(), 1);
    EXPECT_EQ(controls[0]["decoded"]["option"].AsInt(), 0x0301);
    EXPECT_EQ(controls[1]["decoded"]["option_byte0"].AsInt(), 0);
    ExpectNoViolations();

    // A device code in the reply becomes the return value unchanged, apart from the cast to a
    // signed int.
    SetHandler(Json::Object({{"command", 304}, {"result", 0x80008f0c}}));
    EXPECT_EQ(OLVNET_ControlLogin(session, 1), static_cast<int>(0x80008f0c));
}

TEST_F(SessionTest, ConnectFailures) {
    Expect(sim().Call("set_accept", Json::Object({{"mode", "refuse"}})));
    OLVNET_HANDLE session = nullptr;
    EXPECT_EQ(LoginPlain(&session), NETERR_CONNECT);
    EXPECT_EQ(session, nullptr);

    // A device that refuses and one that stalls give the same NETERR_CONNECT. The run parameters
    // are set before the stalled attempt, and neither failure raises an event.
    Expect(sim().Call("set_accept", Json::Object({{"mode", "stall"}})));
    OLVNET_SetRunParam(300, 3000, 1);
    EXPECT_EQ(LoginPlain(&session), NETERR_CONNECT);
    EXPECT_TRUE(events().Events().empty());
}

TEST_F(SessionTest, LoginReplyFailures) {
    // Keeps the first case short, where the device never answers the login.
    SetReplyWait(300);
    OLVNET_HANDLE session = nullptr;
    SetHandler(Json::Object({{"command", 101}, {"action", "none"}, {"times", 1}}));
    EXPECT_EQ(LoginPlain(&session), NETERR_TIMEOUT);
    EXPECT_TRUE(SessionClosed());

    // A record one byte longer than any device sends does not fit.
    Expect(sim().Reset());
    SetHandler(
        Json::Object({{"role", "session"}, {"command", 101}, {"oversize", true}, {"times", 1}}));
    // During login a reply that is too large ends the connection. On an established session the
    // same error leaves it open, as a later test shows.
    EXPECT_EQ(LoginPlain(&session), NETERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(session, nullptr);
    EXPECT_TRUE(SessionClosed());

    Expect(sim().Reset());
    SetHandler(Json::Object({{"command", 101}, {"action", "close"}, {"times", 1}}));
    // A connection closed before the reply is told apart from silence, which gave NETERR_TIMEOUT
    // above.
    EXPECT_EQ(LoginPlain(&session), NETERR_NO_ANSWER);
    // The recorder was not cleared between the cases, so this covers all three: a session that
    // never connected raises neither a connected nor a disconnected event.
    EXPECT_TRUE(events().Events().empty());
}

TEST_F(SessionTest, AShortRecordLeavesTheRestEmpty) {
    // The device sends only the first 100 bytes of its record.
    SetHandler(Json::Object({{"command", 101}, {"payload_length", 100}}));
    OLVNET_HANDLE session = LoggedIn();
    NetDeviceInfo device;
    ASSERT_EQ(OLVNET_GetDeviceInfo(session, &device), 0);
    // The 24 bytes that arrived cut the build number short, and the text ends only because the
    // next byte was left zero.
    EXPECT_EQ(std::string(device.version), "V1.0.4.3-build:202507170");  // bytes 76-99
    // The remaining 192 bytes fill the structure up to its 292, and 384 hex digits are those bytes
    // as zeros.
    EXPECT_EQ(Hex(reinterpret_cast<uint8_t*>(&device) + 100, 192), std::string(384, '0'));
}

TEST_F(SessionTest, RequestRepliesThatDoNotFitKeepTheConnection) {
    OLVNET_HANDLE session = LoggedIn();
    // For one request only, the reply carries 100 bytes, more than the caller has room for. The
    // second request gets the ordinary reply, which shows that the surplus bytes were not taken
    // for the next message.
    SetHandler(
        Json::Object({{"command", 304}, {"payload", Json::Object({{"size", 100}})}, {"times", 1}}));
    EXPECT_EQ(OLVNET_ControlLogin(session, 1), NETERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(OLVNET_ControlLogin(session, 1), 0);
    EXPECT_TRUE(events().EventsOf(NETEVENT_LOGON_DISCONNECTED).empty());
}

TEST_F(SessionTest, RepeatedAndStrayRepliesAreDropped) {
    OLVNET_HANDLE session = LoggedIn();
    // One request gets two replies with the same error. The first completes it and the second is
    // left over.
    SetHandler(
        Json::Object({{"command", 304}, {"repeat", 2}, {"result", 0x80008f0c}, {"times", 1}}));
    EXPECT_EQ(OLVNET_ControlLogin(session, 1), static_cast<int>(0x80008f0c));
    // A reply to a command nobody asked for, with a payload, while nothing is armed.
    Push(716, Json::Object({{"size", 12}}));
    // As long as a full device record, and of the login's own command, yet it must not be taken
    // for a login reply now.
    Push(101, Json::Object({{"size", 292}}));
    // Replies carry no sequence number: the repeated one must have been read
    // (and dropped) before the next request is armed, or it answers that one.
    // Once the device has sent it, the event of a push sent behind it shows so.
    ExpectRecords(Json::Object({{"dir", "out"}, {"command", 304}, {"result", 0x80008f0c}}), 2);
    Push(714, Json::Object({{"u32", 1}}));
    ASSERT_TRUE(events().WaitFor(NETEVENT_PUSH_PAIR, 1));
    // Here the strays come while a request is waiting. Replies for 716 and 305 precede the right
    // one, and neither may complete the 304.
    SetHandler(Json::Object(
        {{"command", 304},
         {"before", Json::Array({Json::Object({{"command", 716}}),
                                 Json::Object({{"command", 305}, {"payload", "0102"}})})}}));
    EXPECT_EQ(OLVNET_ControlLogin(session, 1), 0);
    EXPECT_TRUE(events().EventsOf(NETEVENT_LOGON_DISCONNECTED).empty());
    // Still the first connection, so the result was not reached by connecting again.
    EXPECT_EQ(sim().Counters()["connections"]["session"].AsInt(), 1);
}

TEST_F(SessionTest, AGenericReplyAnswersAnyRequest) {
    OLVNET_HANDLE session = LoggedIn();
    // A reply with command 500 completes whichever request is waiting and passes its result on.
    // The next request shows that nothing was left waiting.
    SetHandler(Json::Object(
        {{"command", 304}, {"reply_command", 500}, {"result", 0x80008f0c}, {"times", 1}}));
    EXPECT_EQ(OLVNET_ControlLogin(session, 1), static_cast<int>(0x80008f0c));
    EXPECT_EQ(OLVNET_ControlLogin(session, 1), 0);
}

TEST_F(SessionTest, RequestTimeoutsAndLateReplies) {
    OLVNET_HANDLE session = LoggedIn();
    // The reply is due after 700 ms and the wait ends after 200, so the first request is certain
    // to time out.
    SetReplyWait(200);
    SetHandler(Json::Object({{"command", 304}, {"delay_ms", 700}, {"times", 1}}));
    EXPECT_EQ(OLVNET_ControlLogin(session, 1), NETERR_TIMEOUT);
    // The late reply arrives with nothing armed (or completes the next 304).
    ExpectRecords(Json::Object({{"dir", "out"}, {"command", 304}}), 1);
    // A longer wait for the second request, which must succeed whether its own reply or the late
    // one completes it.
    SetReplyWait(3000);
    EXPECT_EQ(OLVNET_ControlLogin(session, 1), 0);
    EXPECT_TRUE(events().EventsOf(NETEVENT_LOGON_DISCONNECTED).empty());
}

TEST_F(SessionTest, RequestsOnOneSessionGoOneAtATime) {
    OLVNET_HANDLE session = LoggedIn();
    // The delay keeps the first request open long enough for the second thread to arrive. Which
    // thread wins does not matter, since both send the same request.
    SetHandler(Json::Object({{"command", 304}, {"delay_ms", 200}}));
    auto request = [session] { return OLVNET_ControlLogin(session, 1); };
    auto first = std::async(std::launch::async, request);
    auto second = std::async(std::launch::async, request);
    EXPECT_EQ(first.get(), 0);
    EXPECT_EQ(second.get(), 0);
    // The device saw each request only after it had answered the one before.
    std::vector<std::string> directions;
    for (const Json& record : sim().Log(Json::Object({{"command", 304}}))) {
        directions.push_back(record["dir"].AsString());
    }
    // If both requests could be open at once, the log would read in, in, out, out.
    EXPECT_EQ(directions, (std::vector<std::string>{"in", "out", "in", "out"}));
}

TEST_F(SessionTest, LogoutWakesAWaitingRequest) {
    OLVNET_HANDLE session = LoggedIn();
    // Far longer than the test should take, so that a timeout cannot be what ends the request.
    SetReplyWait(60000);
    SetHandler(Json::Object({{"command", 304}, {"action", "none"}}));
    auto waiting =
        std::async(std::launch::async, [session] { return OLVNET_ControlLogin(session, 1); });
    // Waits until the device has the request. Without this, the logout could come before the
    // request was sent and the test would not reach the waiting state.
    ExpectFromClient(304);
    EXPECT_EQ(OLVNET_Logout(session), 0);
    EXPECT_EQ(waiting.get(), NETERR_NO_ANSWER);
}

TEST_F(SessionTest, ALostConnectionRaisesTheDisconnectEvent) {
    for (const char* how : {"close", "reset"}) {
        SCOPED_TRACE(how);
        // The recorder is shared by both passes, and the count of exactly one disconnect at the
        // end needs an empty start.
        events().Clear();
        int user_value = 0;
        OLVNET_HANDLE session = nullptr;
        ASSERT_EQ(LoginPlain(&session, kUser, kPassword, &user_value), 0);
        Expect(sim().Call("kill", Json::Object({{"role", "session"}, {"how", how}})));
        ASSERT_TRUE(events().WaitFor(NETEVENT_LOGON_DISCONNECTED, 1));
        const auto lost = events().EventsOf(NETEVENT_LOGON_DISCONNECTED)[0].As<NetObjectEvent>();
        EXPECT_EQ(lost.handle, session);
        EXPECT_EQ(lost.user, &user_value);
        // The handle outlives the connection: requests fail, but the session remains until it is
        // logged out.
        EXPECT_EQ(OLVNET_ControlLogin(session, 1), NETERR_NOT_CONNECTED);
        // Logging out a lost session raises nothing more.
        EXPECT_EQ(OLVNET_Logout(session), 0);
        EXPECT_EQ(events().EventsOf(NETEVENT_LOGON_DISCONNECTED).size(), 1u);
    }
}

struct VersionCase {
    const char* version;
    // Whether the version field ends in a zero byte when the device sends it.
    bool terminated;
    bool encrypted;

    friend void PrintTo(const VersionCase& c, std::ostream* out) {
        *out << c.version << (c.terminated ? "" : " (unterminated)");
    }
};

class SessionVersionTest : public NetSdkSimTest,
                           public ::testing::WithParamInterface<VersionCase> {};

TEST_P(SessionVersionTest, TheDevicesVersionDecidesTheConfigurationForm) {
    // Set before login, because the client learns the version from the record in the login reply.
    Expect(sim().Call("set_device", Json::Object({{"version", GetParam().version},
                                                  {"version_terminated", GetParam().terminated}})));
    OLVNET_HANDLE session = LoggedIn();
    // The reference taken here must be given back with Release below. The checks between them are
    // not fatal, so a failure there cannot skip it.
    NETSDK::CLogonObj* logon = NETSDK::CNetApp::Instance().AcquireLogon(session);
    ASSERT_NE(logon, nullptr);
    EXPECT_EQ(logon->IsEncrypted(), GetParam().encrypted);
    const std::string key = logon->SessionString();
    // The key is checked only where it is used: four lower-case hex digits.
    if (GetParam().encrypted) {
        EXPECT_EQ(key.size(), 4u);
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    logon->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Versions, SessionVersionTest,
    ::testing::Values(VersionCase{"V1.0.4.2-build:20990101000000", true, false},
                      VersionCase{"V1.0.4.3-build:20250717000000", true, false},
                      VersionCase{"V1.0.4.3-build:20250718000000", true, true},
                      VersionCase{"V1.0.5-build:20240101", true, true},
                      // a version field without a terminator is read within its bytes
                      VersionCase{"V1.0.5-build:20240101", false, true}),
    [](const auto& info) {
        // Two cases share one version string, and test names must be unique, hence the suffix.
        return test_support::ParamName(info.param.version) +
               (info.param.terminated ? "" : "_unterminated");
    });

}  // namespace
}  // namespace netsdk_test
