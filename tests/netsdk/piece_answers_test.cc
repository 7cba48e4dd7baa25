// Answers that come back in pieces (file download, text command, raw
// picture): assembled whatever the piece sizes, delays and the way the
// device writes them; refused when the pieces run past the announced total;
// ended by a piece's result, a silent device or a logout.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "tests/netsdk/request_sim_fixture.h"

namespace netsdk_test {
namespace {

using devicesim::Json;

constexpr const char* kPath = "logs/system.log";
constexpr int kNoPermission = static_cast<int>(0x80008f0c);

struct Downloaded {
    int result = 0;
    std::string hex;  // of the handed-out buffer
    int32_t length = -1;
    bool buffer = false;
};

class PieceAnswersTest : public RequestSimTest {
protected:
    Downloaded Download(OLVNET_HANDLE session, const char* path = kPath) {
        Downloaded out;
        uint8_t* buffer = nullptr;
        out.result = OLVNET_DownloadFile(session, path, &buffer, &out.length, 0);
        out.buffer = buffer != nullptr;
        if (buffer) {
            out.hex = Hex(buffer, out.length);
        }
        OLVNET_FreeBuffer(buffer);
        return out;
    }

    // The file's bytes on the device: size bytes counting up.
    std::string PutFile(size_t size) {
        SetAnswer(727, kPath,
                  Json::Object({{"size", static_cast<int64_t>(size)}, {"fill", "counter"}}));
        return Answer(727, kPath);
    }
};

struct PlanCase {
    const char* name;
    size_t size;
    Json plan;
    Json writer;  // knob; null: one write per message
};

TEST_F(PieceAnswersTest, PiecesAreAssembledWhateverTheirSizesAndTiming) {
    OLVNET_HANDLE session = LoggedIn();
    const std::vector<PlanCase> cases = {
        {"three even pieces", 150000, Json::Object({{"sizes", Json::Array({50000})}}), Json()},
        {"ragged pieces", 70001, Json::Object({{"sizes", Json::Array({1, 33, 7000, 65000})}}),
         Json()},
        {"one piece", 1000, Json::Object({{"sizes", Json::Array({60000})}}), Json()},
        {"pieces larger than the receive buffer", 300000,
         Json::Object({{"sizes", Json::Array({140000})}}), Json()},
        {"slow pieces", 20000, Json::Object({{"sizes", Json::Array({5000})}, {"delay_ms", 150}}),
         Json()},
        {"empty messages between pieces", 30000,
         Json::Object({{"sizes", Json::Array({10000})}, {"empty_at", Json::Array({1, 2})}}),
         Json()},
        {"dribbled", 40000, Json::Object({{"sizes", Json::Array({9000})}}),
         Json::Object({{"mode", "dribble"}, {"chunk", Json::Array({1, 700})}})},
        {"coalesced", 40000, Json::Object({{"sizes", Json::Array({4000})}}),
         Json::Object({{"mode", "coalesce"}, {"count", 5}})},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = PutFile(c.size);
        SetPieces(727, c.plan);
        SetKnobs(Json::Object(
            {{"writer", c.writer.IsNull() ? Json::Object({{"mode", "single"}}) : c.writer}}));
        const Downloaded got = Download(session);
        EXPECT_EQ(got.result, 0);
        EXPECT_EQ(got.length, static_cast<int32_t>(c.size));
        EXPECT_TRUE(got.hex == file);
    }
    ExpectNoViolations();
}

TEST_F(PieceAnswersTest, TextCommandsAndPicturesAreAssembledToo) {
    OLVNET_HANDLE session = LoggedIn();
    uint8_t* buffer = nullptr;
    int32_t length = 0;
    ASSERT_EQ(OLVNET_RealTimeCmd(session, "uptime", &buffer, &length, 0), 0);
    EXPECT_EQ(Hex(buffer, length), Answer(728, "uptime"));
    OLVNET_FreeBuffer(buffer);
    SetPieces(730, Json::Object({{"sizes", Json::Array({1000})}}));
    ASSERT_EQ(OLVNET_GetYuvData(session, 1, 2, 300, &buffer, &length, 0), 0);
    EXPECT_EQ(length, 64 * 48 * 3 / 2);
    EXPECT_EQ(Hex(buffer, length), Answer(730, "1/2/300"));
    OLVNET_FreeBuffer(buffer);
}

// Pieces that would run past the announced total end the request; nothing
// is handed out and the connection carries on.
TEST_F(PieceAnswersTest, PiecesBeyondTheAnnouncedTotalAreRefused) {
    OLVNET_HANDLE session = LoggedIn();
    const std::vector<std::pair<const char*, Json>> cases = {
        {"one byte more than announced",
         Json::Object({{"sizes", Json::Array({4000})}, {"total", 9999}})},
        {"a total of zero", Json::Object({{"sizes", Json::Array({4000})}, {"total", 0}})},
        {"an absurd total",
         Json::Object({{"sizes", Json::Array({4000})}, {"total", 0xFFFFFFF0LL}})},
    };
    for (const auto& [name, plan] : cases) {
        SCOPED_TRACE(name);
        PutFile(10000);
        SetPieces(727, plan);
        const int64_t mark = Mark();
        const Downloaded got = Download(session);
        EXPECT_EQ(got.result, NETERR_BAD_MESSAGE);
        EXPECT_FALSE(got.buffer);
        EXPECT_EQ(got.length, 0);
        // The device goes on with the pieces behind the refused one, and only
        // their command tells which request they answer: they must have been
        // read (and dropped) before the next download asks. A reply sent after
        // the last of them proves the client has read them.
        ExpectRecords(Json::Object({{"dir", "out"}, {"command", 727}, {"since", mark}}), 3);
        uint32_t first = 0;
        uint32_t second = 0;
        ASSERT_EQ(OLVNET_GetSDCardInfo(session, 0, &first, &second), 0);
    }
    SetPieces(727, Json());
    const std::string file = PutFile(5000);
    const Downloaded after = Download(session);
    EXPECT_EQ(after.result, 0);
    EXPECT_TRUE(after.hex == file);
    EXPECT_TRUE(events().EventsOf(NETEVENT_LOGON_DISCONNECTED).empty());
}

TEST_F(PieceAnswersTest, APiecesResultEndsTheAnswerWithWhatCameBefore) {
    OLVNET_HANDLE session = LoggedIn();
    const std::string file = PutFile(30000);
    SetPieces(727, Json::Object({{"sizes", Json::Array({10000})}, {"fail_at", 2}}));
    const Downloaded got = Download(session);
    EXPECT_EQ(got.result, kNoPermission);
    EXPECT_EQ(got.length, 20000);
    EXPECT_TRUE(got.hex == file.substr(0, 40000));
}

TEST_F(PieceAnswersTest, ASilentDeviceEndsTheRequestAfterOneReplyWait) {
    OLVNET_HANDLE session = LoggedIn();
    SetReplyWait(300);
    PutFile(30000);
    SetPieces(727, Json::Object({{"sizes", Json::Array({10000})}, {"no_last", true}}));
    EXPECT_EQ(Download(session).result, NETERR_TIMEOUT);
    SetPieces(727, Json::Object({{"sizes", Json::Array({10000})}, {"delay_ms", 700}}));
    EXPECT_EQ(Download(session).result, NETERR_TIMEOUT);
    SetHandler(Json::Object({{"command", 727}, {"action", "none"}, {"times", 1}}));
    EXPECT_EQ(Download(session).result, NETERR_TIMEOUT);
    // Late pieces of those requests are dropped; the next request gets its own answer.
    SetReplyWait(3000);
    SetPieces(727, Json());
    const std::string file = PutFile(2000);
    ExpectRecords(Json::Object({{"dir", "out"}, {"command", 727}, {"length", 10032}}), 6);
    // The device has sent them, but the client may not have read them yet: a
    // reply sent after them proves it has.
    uint32_t first = 0;
    uint32_t second = 0;
    ASSERT_EQ(OLVNET_GetSDCardInfo(session, 0, &first, &second), 0);
    const Downloaded got = Download(session);
    EXPECT_EQ(got.result, 0);
    EXPECT_TRUE(got.hex == file);
}

TEST_F(PieceAnswersTest, UnaskedPiecesAreDropped) {
    OLVNET_HANDLE session = LoggedIn();
    for (uint16_t command : {727, 728, 730}) {
        Push(command, Json::Object({{"size", 100}}));
    }
    // Only their command tells which request pieces answer: these must have
    // been read (and dropped) before the download asks. The event of a push
    // sent behind them shows they were.
    Push(714, Json::Object({{"u32", 1}}));
    ASSERT_TRUE(events().WaitFor(NETEVENT_PUSH_PAIR, 1));
    const std::string file = PutFile(1000);
    const Downloaded got = Download(session);
    EXPECT_EQ(got.result, 0);
    EXPECT_TRUE(got.hex == file);
    EXPECT_TRUE(events().EventsOf(NETEVENT_LOGON_DISCONNECTED).empty());
}

TEST_F(PieceAnswersTest, LogoutEndsAWaitingDownload) {
    OLVNET_HANDLE session = LoggedIn();
    SetReplyWait(60000);
    PutFile(30000);
    SetPieces(727, Json::Object({{"sizes", Json::Array({10000})}, {"no_last", true}}));
    auto waiting = std::async(std::launch::async, [&] { return Download(session); });
    ExpectRecords(Json::Object({{"dir", "out"}, {"command", 727}}), 3);
    EXPECT_EQ(OLVNET_Logout(session), 0);
    const Downloaded got = waiting.get();
    EXPECT_EQ(got.result, NETERR_NO_ANSWER);
    EXPECT_FALSE(got.buffer);
}

}  // namespace
}  // namespace netsdk_test
