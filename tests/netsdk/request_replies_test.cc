// What the configuration, PTZ and maintenance exports hand back: the
// session-encrypted configuration in both directions (the simulator carries
// its own cipher), replies larger than the caller's buffer, outputs, and the
// arguments refused before anything is sent.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "tests/netsdk/request_sim_fixture.h"

namespace netsdk_test {
namespace {

using devicesim::Json;

// The cast is needed because the exports return int, in which this code is a negative number.
constexpr int kNoPermission = static_cast<int>(0x80008f0c);

class RequestRepliesTest : public RequestSimTest {};

// Follows a read, a write and a read back through the encrypted form, comparing the caller's view
// with what the simulator decoded by itself.
TEST_F(RequestRepliesTest, EncryptedConfigurationTravelsBothWays) {
    // Set before the login. The configuration requests below then carry flags 0x10 and the session
    // form, where the simulator's default device gets flags 0 and plain data.
    UseEncryptingDevice();
    OLVNET_HANDLE session = LoggedIn();
    // The key joins the two numbers of the request, so 5/1 answers GetServerConfig called with 5
    // and 1.
    SetAnswer(404, "5/1", Json::Object({{"text", "<config mode=\"day\"/>"}}));
    int64_t mark = Mark();
    uint8_t buffer[256] = {};
    // Goes in as the capacity of the buffer and comes back as the length of the reply.
    int32_t length = sizeof buffer;
    ASSERT_EQ(OLVNET_GetServerConfig(session, 5, buffer, &length, 1), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "<config mode=\"day\"/>");
    std::string payload;
    Json request = Received(404, mark, &payload);
    EXPECT_EQ(request["flags"].AsInt(), 0x10);
    // A read carries only the form, which is 84 bytes including the 4 plain bytes of the two
    // request numbers.
    EXPECT_EQ(request["length"].AsInt(), 84);
    EXPECT_EQ(request["decoded"]["form"].AsString(), "session");
    EXPECT_EQ(payload.substr(0, 8), "05000100");
    // Positions count hex digits, so 40 is byte 20 and 4 digits are two bytes. 0400 is 4 in
    // little-endian order, matching the size checked below.
    EXPECT_EQ(payload.substr(40, 4), "0400");  // the session string's length
    // Kept so that the write can be checked to use the same string; it belongs to the session, not
    // to a single request.
    const std::string session_string = request["decoded"]["session_string"].AsString();
    EXPECT_EQ(session_string.size(), 4u);

    // Written encrypted, decrypted and stored by the device, read back.
    const std::string data = "brightness=42;contrast=7";
    mark = Mark();
    ASSERT_EQ(OLVNET_SetServerConfig(session, 6, data.data(), static_cast<int32_t>(data.size()), 2),
              0);
    request = Received(405, mark, &payload);
    EXPECT_EQ(request["flags"].AsInt(), 0x10);
    // The encrypted data is as long as the plain data: 24 characters after the 84-byte form make
    // 108 bytes.
    EXPECT_EQ(request["length"].AsInt(), static_cast<int64_t>(84 + data.size()));
    EXPECT_EQ(request["decoded"]["session_string"].AsString(), session_string);
    // 168 hex digits are the 84 bytes of the form, so the comparison starts at the encrypted data.
    EXPECT_NE(payload.substr(168), HexText(data));  // not in the clear on the wire
    // The device's stored answer is the plain text, which shows that its own cipher could undo
    // what the client sent.
    EXPECT_EQ(Answer(404, "6/2"), HexText(data));
    // The first read left 20 here, the length of its reply. Used as a capacity, that would be too
    // small for the 24 bytes stored now.
    length = sizeof buffer;
    ASSERT_EQ(OLVNET_GetServerConfig(session, 6, buffer, &length, 2), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), data);

    // An empty write is the form alone.
    mark = Mark();
    // Null data is accepted only together with length 0; null with length 4 is refused as an
    // invalid argument.
    ASSERT_EQ(OLVNET_SetServerConfig(session, 7, nullptr, 0, 0), 0);
    EXPECT_EQ(Received(405, mark, &payload)["length"].AsInt(), 84);
    ExpectNoViolations();
}

// An error code does not discard the reply. The caller gets the code together with the bytes, and
// those bytes are not run through the cipher.
TEST_F(RequestRepliesTest, ARefusedEncryptedReadKeepsTheBytesAsReceived) {
    UseEncryptingDevice();
    OLVNET_HANDLE session = LoggedIn();
    // Replaces the answer to one request only, since times is 1.
    SetHandler(Json::Object(
        {{"command", 404}, {"result", kNoPermission}, {"payload", "a1a2a3"}, {"times", 1}}));
    uint8_t buffer[16] = {};
    int32_t length = sizeof buffer;
    EXPECT_EQ(OLVNET_GetServerConfig(session, 5, buffer, &length, 1), kNoPermission);
    EXPECT_EQ(Hex(buffer, length), "a1a2a3");
}

TEST_F(RequestRepliesTest, ARefusedWriteIsPrinted) {
    OLVNET_HANDLE session = LoggedIn();
    SetHandler(Json::Object({{"command", 405}, {"result", kNoPermission}, {"times", 1}}));
    ::testing::internal::CaptureStdout();
    // Capturing starts after the login, so the text holds only what this call prints. It is
    // collected before the checks, which keeps their own messages out of it.
    const int result = OLVNET_SetServerConfig(session, 5, "x", 1, 1);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, kNoPermission);
    // The whole output is compared, including the space before the newline and the one after it.
    EXPECT_EQ(printed, "OLVCMD_SET_CONFIG u32ErrCode_a=0x80008f0c \n ");
}

TEST_F(RequestRepliesTest, RepliesComeBackIntoTheCallersBuffers) {
    OLVNET_HANDLE session = LoggedIn();
    uint8_t buffer[512] = {};
    int32_t length = sizeof buffer;
    ASSERT_EQ(OLVNET_GetServerConfig(session, 5, buffer, &length, 1), 0);
    // No answer was set for this key, so the simulator is asked what it replies by default and the
    // buffer must hold the same bytes.
    EXPECT_EQ(Hex(buffer, length), Answer(404, "5/1"));

    // The 8 bytes are two 32-bit little-endian values, handed to the two outputs in order:
    // 01000000 is 1 and 02000000 is 2.
    SetAnswer(707, "9", "0100000002000000");
    uint32_t first = 0;
    uint32_t second = 0;
    ASSERT_EQ(OLVNET_GetSDCardInfo(session, 9, &first, &second), 0);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);

    NetPtzPosition position{};
    position.bytes[0] = 0x11;
    ASSERT_EQ(OLVNET_PTZSetPosition(session, &position), 0);
    // Starts as zeros, so the 0x11 found after the call can only have come from the position the
    // device stored.
    NetPtzPosition read{};
    ASSERT_EQ(OLVNET_PTZGetPosition(session, &read), 0);
    EXPECT_EQ(Hex(&read, sizeof read), Hex(&position, sizeof position));

    char data[] = "check";
    // The reply replaces the caller's data in place. For the first letter, 0x63 XOR 0x5A is 0x39,
    // so c becomes 9. The length 5 leaves out the array's closing zero.
    std::string masked = data;  // the device's default answer: the data XOR 0x5A
    for (char& c : masked) {
        c = static_cast<char>(c ^ 0x5A);
    }
    ASSERT_EQ(OLVNET_VerifyParam(session, 1, data, 5, 2), 0);
    EXPECT_EQ(std::string(data, 5), masked);

    uint8_t* answer = nullptr;
    // An impossible length, so that an output the export never wrote would be noticed.
    int32_t answer_length = -1;
    ASSERT_EQ(OLVNET_GetCalibration(session, &answer, &answer_length), 0);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(Hex(answer, answer_length), Answer(717, "*"));
    OLVNET_FreeBuffer(answer);

    SetAnswer(711, "3", "");
    // A pointer that is neither null nor usable, and is never followed. It proves that an empty
    // answer makes the export set the output to null and the length to 0, leaving nothing to free.
    answer = reinterpret_cast<uint8_t*>(1);
    answer_length = -1;
    const uint8_t begin[8] = {};
    ASSERT_EQ(OLVNET_SearchLog(session, 3, begin, nullptr, &answer, &answer_length), 0);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(answer_length, 0);
    ExpectNoViolations();
}

// A reply that does not fit ends the request with the length it needs; the
// connection and the next request are unharmed.
TEST_F(RequestRepliesTest, RepliesLargerThanTheBufferAreRefusedNotFatal) {
    OLVNET_HANDLE session = LoggedIn();
    SetAnswer(404, "5/1", Json::Object({{"size", 300}}));
    uint8_t buffer[256];
    int32_t length = sizeof buffer;
    EXPECT_EQ(OLVNET_GetServerConfig(session, 5, buffer, &length, 1), NETERR_BUFFER_TOO_SMALL);
    // The length now holds the size needed, 300, so the caller can tell how large a buffer to
    // bring next time.
    EXPECT_EQ(length, 300);

    // One byte more than the capacity of 256, which tests the exact limit. This export reports the
    // needed size through an unsigned length.
    SetAnswer(413, "1/2", Json::Object({{"size", 257}}));
    uint32_t tour_length = 256;
    EXPECT_EQ(OLVNET_QueryTour(session, buffer, &tour_length, 1, 2), NETERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(tour_length, 257u);

    // The position record has a fixed size and the call has no length argument, so a 41-byte reply
    // can only be reported through the result.
    SetHandler(Json::Object({{"command", 709}, {"payload_length", 41}, {"times", 1}}));
    NetPtzPosition position{};
    EXPECT_EQ(OLVNET_PTZGetPosition(session, &position), NETERR_BUFFER_TOO_SMALL);

    // This export has no output at all, so even a single byte of reply is too much.
    SetHandler(Json::Object({{"command", 708}, {"payload", "00"}, {"times", 1}}));
    EXPECT_EQ(OLVNET_ManufactureTest(session, 1, 2, 3, 4), NETERR_BUFFER_TOO_SMALL);

    // Must be reset: the refused read left 300 here, which would claim more room than the 256-byte
    // buffer has.
    length = sizeof buffer;
    EXPECT_EQ(OLVNET_GetServerConfig(session, 5, buffer, &length, 2), 0);
    EXPECT_TRUE(events().EventsOf(NETEVENT_LOGON_DISCONNECTED).empty());
    // Still the first session connection, so the errors above were not hidden by a reconnect.
    EXPECT_EQ(sim().Counters()["connections"]["session"].AsInt(), 1);
}

// These exports succeed once the request is sent. An answer that arrives anyway must be dropped
// and not be taken for the reply to a later request.
TEST_F(RequestRepliesTest, AnswersToFireAndForgetCommandsAreIgnored) {
    OLVNET_HANDLE session = LoggedIn();
    for (int command : {406, 701, 705}) {
        SetHandler(Json::Object({{"command", command}, {"payload", "0102"}, {"times", 1}}));
    }
    EXPECT_EQ(OLVNET_IOCtrl(session, 1, 2, 3, 4), 0);
    EXPECT_EQ(OLVNET_Reboot(session), 0);
    EXPECT_EQ(OLVNET_PTZTrack(session, 0, 1, 0), 0);
    // Confirms that the device did send its answer to the last of the three commands before the
    // read below goes out.
    ExpectRecords(Json::Object({{"dir", "out"}, {"command", 705}}));
    uint8_t buffer[256];
    int32_t length = sizeof buffer;
    EXPECT_EQ(OLVNET_GetServerConfig(session, 5, buffer, &length, 1), 0);
    EXPECT_EQ(Hex(buffer, length), Answer(404, "5/1"));
    EXPECT_TRUE(events().EventsOf(NETEVENT_LOGON_DISCONNECTED).empty());
}

// A call that must end without a request being sent. The result is usually an error, but an
// unknown tour type returns 0 and still sends nothing.
struct RefusedCase {
    const char* name;
    int result;
    std::function<int(OLVNET_HANDLE)> call;
};

TEST_F(RequestRepliesTest, BadArgumentsAreRefusedBeforeAnythingIsSent) {
    OLVNET_HANDLE session = LoggedIn();
    uint8_t buffer[512];
    uint8_t* answer = nullptr;
    // The lambdas capture these variables by reference, so cases share them. A call that wrote to
    // length would change the input of the cases after it.
    int32_t length = 16;
    int32_t negative = -1;
    // One byte below the 256 that a tour query needs.
    uint32_t small = 255;
    uint32_t first = 0;
    // A valid record, so that only the point number 32 is wrong in the case using it. Tours 0 to 7
    // and points 0 to 31 are the accepted ranges.
    const NetPtzTourPoint point{};
    // Each case spoils one thing and keeps the other arguments usable, so the result can be tied
    // to that one. The last two ignore the session they are given and pass a null pointer and the
    // address of a plain buffer instead.
    const std::vector<RefusedCase> cases = {
        {"config: null buffer", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_GetServerConfig(s, 1, nullptr, &length, 0); }},
        {"config: negative capacity", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_GetServerConfig(s, 1, buffer, &negative, 0); }},
        {"config write: null data", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_SetServerConfig(s, 1, nullptr, 4, 0); }},
        {"config write: negative length", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_SetServerConfig(s, 1, buffer, -4, 0); }},
        {"multi config: null request", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) {
             return OLVNET_GetServerMultiConfig(s, nullptr, 4, buffer, &length);
         }},
        {"multi config write: negative", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_SetServerMultiConfig(s, buffer, -1); }},
        {"capability: null length", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) {
             return OLVNET_GetServerCapability(s, buffer, 1, buffer, nullptr);
         }},
        {"capability: negative request", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) {
             return OLVNET_GetServerCapabilityV20(s, buffer, -1, buffer, &length);
         }},
        {"verify: null data", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_VerifyParam(s, 1, nullptr, 4, 0); }},
        {"calibration: null outputs", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_GetCalibration(s, nullptr, &length); }},
        {"media info: zero capacity", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) {
             // A capacity of zero is refused just like a negative one.
             int32_t zero = 0;
             return OLVNET_GetVideoMediaInfo(s, 0, 0, buffer, &zero, 0);
         }},
        {"module: null reply pointer", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) {
             return OLVNET_SendModuleMsg(s, NetModuleHeader{}, buffer, 1, nullptr, &length);
         }},
        {"module: negative capacity", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) {
             // The reply pointer is valid here, which leaves the negative capacity as the only
             // reason to refuse.
             uint8_t* reply = buffer;
             return OLVNET_SendModuleMsg(s, NetModuleHeader{}, buffer, 1, &reply, &negative);
         }},
        {"ptz: null command", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_PTZControl(s, nullptr); }},
        {"preset: null record", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_PTZPreset(s, 2, nullptr); }},
        {"preset query: null buffer", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_QueryPreset(s, nullptr, &length, 0); }},
        {"tour: number 8", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_PTZTour(s, 2, 1, 8, 0, nullptr); }},
        {"tour: point 32", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_PTZTour(s, 0, 1, 0, 32, &point); }},
        {"tour: null point", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_PTZTour(s, 1, 1, 0, 0, nullptr); }},
        {"tour: negative number", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_PTZTour(s, 2, 1, -1, 0, nullptr); }},
        {"tour: unknown type", 0,
         [&](OLVNET_HANDLE s) { return OLVNET_PTZTour(s, 5, 1, 0, 0, nullptr); }},
        {"tour query: 255 bytes", NETERR_BUFFER_TOO_SMALL,
         [&](OLVNET_HANDLE s) { return OLVNET_QueryTour(s, buffer, &small, 1, 0); }},
        {"tour query: tour 8", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) {
             // Large enough at 512 bytes; the variable small would end in NETERR_BUFFER_TOO_SMALL
             // and never show the check of the tour number.
             uint32_t capacity = sizeof buffer;
             return OLVNET_QueryTour(s, buffer, &capacity, 1, 8);
         }},
        {"track: 8", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_PTZTrack(s, 0, 1, 8); }},
        {"3d: null request", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_Ball3DCtrl(s, nullptr, 0); }},
        {"position: null record", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_PTZGetPosition(s, nullptr); }},
        {"defaults: null items", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_ToDefaultParamEx(s, nullptr, 2, 0); }},
        {"defaults: negative count", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_ToDefaultParamEx(s, nullptr, -1, 0); }},
        {"defaults: huge count", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) {
             // Only one item exists, so the count must be refused before the items are read. At 4
             // bytes each, 2147483647 items would need 8589934588 bytes, more than 32 bits can
             // hold.
             static const uint32_t item = 0;
             return OLVNET_ToDefaultParamEx(s, &item, INT32_MAX, 0);
         }},
        {"sd card: null output", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_GetSDCardInfo(s, 0, &first, nullptr); }},
        {"log: null begin", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) {
             // Only the begin time is required; a null end is accepted and sent as zeros.
             return OLVNET_SearchLog(s, 0, nullptr, nullptr, &answer, &length);
         }},
        {"user check: null password", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_CheckRemoteUser(s, kUser, nullptr, 0, 0); }},
        {"user check: 32-character name", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) {
             // The name field is 32 bytes wide, so 32 characters would leave no room for a closing
             // zero. An overlong name is refused, whereas an overlong password is cut. The
             // temporary string lives until the call has returned.
             return OLVNET_CheckRemoteUser(s, std::string(32, 'u').c_str(), kPassword, 0, 0);
         }},
        {"upload: null name", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_UploadFile(s, "/dev/null", nullptr, 0); }},
        {"upload: no such file", NETERR_FILE_OPEN,
         [&](OLVNET_HANDLE s) { return OLVNET_UploadFile(s, "/nonexistent/x", "x", 0); }},
        {"upload: empty file", NETERR_FILE_SHORT,
         [&](OLVNET_HANDLE s) { return OLVNET_UploadFile(s, "/dev/null", "x", 0); }},
        {"download: empty path", NETERR_BAD_INPUT,
         [&](OLVNET_HANDLE s) { return OLVNET_DownloadFile(s, "", &answer, &length, 0); }},
        {"download: null path", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_DownloadFile(s, nullptr, &answer, &length, 0); }},
        {"command: empty text", NETERR_BAD_INPUT,
         [&](OLVNET_HANDLE s) { return OLVNET_RealTimeCmd(s, "", &answer, &length, 0); }},
        {"picture: null outputs", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE s) { return OLVNET_GetYuvData(s, 0, 0, 0, nullptr, nullptr, 0); }},
        {"null session", NETERR_INVALID_ARG, [&](OLVNET_HANDLE) { return OLVNET_Reboot(nullptr); }},
        {"foreign handle", NETERR_INVALID_ARG,
         [&](OLVNET_HANDLE) { return OLVNET_Reboot(buffer); }},
    };
    // Taken after the login, so that the login's own requests are not counted.
    const int64_t mark = Mark();
    for (const RefusedCase& refused : cases) {
        SCOPED_TRACE(refused.name);
        EXPECT_EQ(refused.call(session), refused.result);
    }
    // Counted once for the whole table, so a failure here does not tell which case sent something.
    EXPECT_EQ(SentSince(mark), 0u);
}

TEST_F(RequestRepliesTest, WithoutAConnectionNothingIsSent) {
    OLVNET_HANDLE session = LoggedIn();
    Expect(sim().Call("kill", Json::Object({{"role", "session"}})));
    // The client learns of the lost connection at its own pace. Without this wait the calls below
    // could still find the session connected.
    ASSERT_TRUE(events().WaitFor(NETEVENT_LOGON_DISCONNECTED, 1));
    uint8_t buffer[64];
    int32_t length = sizeof buffer;
    EXPECT_EQ(OLVNET_GetServerConfig(session, 1, buffer, &length, 0), NETERR_NOT_CONNECTED);
    EXPECT_EQ(OLVNET_Reboot(session), NETERR_NOT_CONNECTED);
    // With a connection, this empty file gives NETERR_FILE_SHORT. Getting NETERR_NOT_CONNECTED
    // instead shows that the connection is checked before the file's size.
    EXPECT_EQ(OLVNET_UploadFile(session, "/dev/null", "x", 0), NETERR_NOT_CONNECTED);
    uint8_t* answer = nullptr;
    EXPECT_EQ(OLVNET_DownloadFile(session, "a", &answer, &length, 0), NETERR_NOT_CONNECTED);
}

}  // namespace
}  // namespace netsdk_test
