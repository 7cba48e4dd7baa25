// Channels that the requests carry in one byte: a larger one (or a negative
// one) is refused before anything reaches the device, where its low byte
// would have asked for another channel; 255 still goes out whole.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "tests/netsdk/stream_fixture.h"

namespace netsdk_test {
namespace {

using devicesim::Json;

// A brace list whose last field is 0, where kEnd packs two numbers into it: the shift binds before
// the or, so 23 | 59 << 8 is 23 + 15104 = 15127, with 23 in the low byte and 59 in the next.
constexpr NetRecordTime kBegin{125, 1, 2, 0, 0};
constexpr NetRecordTime kEnd{125, 1, 2, 0, 23 | 59 << 8};

struct ChannelCase {
    const char* name;
    std::vector<int32_t> channels;
    // The export under test with this channel, on the session or the replay.
    std::function<int(OLVNET_HANDLE session, OLVNET_HANDLE replay, int32_t channel)> call;
};

// A start of a preview or snapshot with this channel; it must leave no handle.
template <class Info>
int TryStart(int (*start)(OLVNET_HANDLE, const Info*, OLVNET_HANDLE*), OLVNET_HANDLE session,
             int32_t channel) {
    // The record's channel has 16 bits, so the cast keeps 256, 0x1FF and 65535 as they are. A
    // negative channel must not come through here: -1 would turn into 65535 and test another value
    // than the trace names.
    Info info{};
    info.channel = static_cast<uint16_t>(channel);
    info.version = 1;
    // Starts as null so that the check after the call also catches a start that writes a handle
    // and then fails.
    OLVNET_HANDLE handle = nullptr;
    const int result = start(session, &info, &handle);
    EXPECT_EQ(handle, nullptr);
    return result;
}

std::vector<ChannelCase> Cases() {
    // Each value has a low byte that would pass for a real channel: 256 leaves 0, while 0x1FF and
    // 65535 leave 255. In the signed list -1 and INT_MAX also leave 255. The first list serves the
    // exports with a 16-bit record field, the second those that take the channel as an int32_t.
    const std::vector<int32_t> wide = {256, 0x1FF, 65535};
    const std::vector<int32_t> signed_wide = {-1, 256, INT_MAX};
    return {
        {"StartPreview", wide,
         [](auto s, auto, int32_t c) { return TryStart(OLVNET_StartPreview, s, c); }},
        {"StartPreviewEx", wide,
         [](auto s, auto, int32_t c) { return TryStart(OLVNET_StartPreviewEx, s, c); }},
        {"StartPicture", wide,
         [](auto s, auto, int32_t c) { return TryStart(OLVNET_StartPicture, s, c); }},
        {"StartPictureEx", wide,
         [](auto s, auto, int32_t c) { return TryStart(OLVNET_StartPictureEx, s, c); }},
        {"SearchRecordFile", signed_wide,
         [](auto, auto r, int32_t c) {
             return OLVNET_SearchRecordFile(r, c, 0, &kBegin, &kEnd, 0xFFFF, 0);
         }},
        {"SearchRecordAlarmTimeSegment", signed_wide,
         [](auto, auto r, int32_t c) {
             return OLVNET_SearchRecordAlarmTimeSegment(r, c, 0, &kBegin, &kEnd, 0xFFFF, 0);
         }},
        {"PlayFile", signed_wide,
         [](auto, auto r, int32_t c) { return OLVNET_PlayFile(r, c, 0, &kBegin, &kEnd, 1, 0); }},
        {"PlayFileEx", signed_wide,
         [](auto, auto r, int32_t c) { return OLVNET_PlayFileEx(r, c, 0, &kBegin, &kEnd, 1, 0); }},
        {"PTZTour start", signed_wide,
         [](auto s, auto, int32_t c) { return OLVNET_PTZTour(s, 2, c, 1, 0, nullptr); }},
        {"PTZTour stop", signed_wide,
         [](auto s, auto, int32_t c) { return OLVNET_PTZTour(s, 3, c, 1, 0, nullptr); }},
        {"QueryTour", signed_wide,
         [](auto s, auto, int32_t c) {
             uint8_t buffer[4096];
             // Tells the export how much room the buffer has, so the channel is the argument left
             // to refuse.
             uint32_t length = sizeof buffer;
             return OLVNET_QueryTour(s, buffer, &length, c, 1);
         }},
        {"PTZTrack", signed_wide,
         [](auto s, auto, int32_t c) { return OLVNET_PTZTrack(s, 0, c, 1); }},
        {"ForceKeyFrame", signed_wide,
         [](auto s, auto, int32_t c) { return OLVNET_ForceKeyFrame(s, c, 0); }},
    };
}

class ChannelByteTest : public StreamSimTest {
protected:
    // Sequence number of the newest log record, or 0 while the log is empty; the test passes it as
    // "since" to look only at what a call added.
    int64_t Mark() {
        const auto records = sim().Log();
        return records.empty() ? 0 : records.back()["seq"].AsInt();
    }
};

TEST_F(ChannelByteTest, ChannelsBeyondOneByteAreRefusedBeforeAnythingIsSent) {
    NetOpenInfo open{};
    open.version = 1;
    OLVNET_HANDLE replay = nullptr;
    // One replay serves all the cases. It is opened before the first mark, so its own traffic does
    // not count against a case.
    ASSERT_EQ(OLVNET_OpenReplay(session_, &open, &replay), 0);
    for (const ChannelCase& c : Cases()) {
        for (int32_t channel : c.channels) {
            SCOPED_TRACE(testing::Message() << c.name << ", channel " << channel);
            const int64_t mark = Mark();
            EXPECT_EQ(c.call(session_, replay, channel), NETERR_INVALID_ARG);
            // The error code alone would not show that the request stayed home, hence the look at
            // the incoming side of the log.
            EXPECT_TRUE(sim().Log(Json::Object({{"dir", "in"}, {"since", mark}})).empty());
        }
    }
    EXPECT_EQ(OLVNET_CloseReplay(replay), 0);
}

TEST_F(ChannelByteTest, ChannelTwoHundredFiftyFiveGoesOutWhole) {
    BlockSink sink;
    // 255 is the largest value one byte holds, so this is the accepted neighbour of the refused
    // 256 and catches a limit set one too low.
    const OLVNET_HANDLE preview = StartPreview(255, 0, &sink);
    ASSERT_NE(preview, nullptr);
    const auto opened = ExpectFromClient(102);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(sim().Payload(opened[0]["seq"].AsInt()).at(0), 255);
    EXPECT_EQ(OLVNET_StopPreview(preview), 0);
}

}  // namespace
}  // namespace netsdk_test
