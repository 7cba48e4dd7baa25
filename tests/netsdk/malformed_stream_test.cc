// Malformed media blocks from the device, run under the sanitizers: a block
// shorter than its header, or whose header announces more payload than the
// block holds, is never passed on; every block around it arrives intact. A
// stream whose device stops inside a message ends as a lost one once the
// stall interval (shortened through its seam) has passed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "netsdk/session/net_app.h"
#include "tests/netsdk/stream_fixture.h"

namespace netsdk_test {
namespace {

using devicesim::Json;

constexpr uint32_t kMalformedNumber = 0xDEAD;  // the simulator's number for its bad blocks
constexpr int kFrames = 10;
constexpr uint32_t kStallMs = 2000;

// What makes a pushed message's header announce 40 payload bytes, more than
// it holds, on the newest connection of role: the device stops inside them.
Json StalledIn(const char* role) {
    // The caller supplies the command and the payload. With a payload of 10 bytes the header still
    // promises 40, so 30 never come and the message stays unfinished.
    return Json::Object({{"role", role}, {"announced_length", 40}});
}

// A fault as the simulator's stream source takes it, except for its "before" position, which the
// test adds so that one kind of bad block can stand at several places.
struct BadBlock {
    const char* name;
    Json fault;
};

// A "short" fault gives the size of the whole block, so 27 is one byte less than a header. An
// "overlong" one announces extra bytes beyond the payload it holds. The last case announces 16 +
// (0xFFFFFFFF - 16) = 0xFFFFFFFF bytes: adding the 28 of the header in 32 bits would wrap to 27,
// so a length check done that way would let the block through.
std::vector<BadBlock> BadBlocks() {
    return {
        {"empty", Json::Object({{"kind", "short"}, {"size", 0}})},
        {"one byte", Json::Object({{"kind", "short"}, {"size", 1}})},
        {"27 bytes", Json::Object({{"kind", "short"}, {"size", 27}})},
        {"one byte announced too many", Json::Object({{"kind", "overlong"}, {"extra", 1}})},
        {"header only, payload announced",
         Json::Object({{"kind", "overlong"}, {"size", 0}, {"extra", 100}})},
        {"largest announced length",
         Json::Object({{"kind", "overlong"}, {"size", 16}, {"extra", 0xFFFFFFFF - 16}})},
    };
}

// Every delivered block is whole: its header's length covers exactly the rest.
void ExpectWholeBlocks(const std::vector<std::vector<uint8_t>>& blocks) {
    // A fatal failure here leaves only this helper, not the test that called it.
    ASSERT_EQ(blocks.size(), static_cast<size_t>(kFrames));
    for (size_t i = 0; i < blocks.size(); ++i) {
        // The size comes first because the header is decoded from these 28 bytes.
        ASSERT_GE(blocks[i].size(), 28u);
        const DeviceFrameHeader header = HeaderOf(blocks[i]);
        // The good blocks are numbered from 0 in sending order, so a lost, repeated or swapped one
        // shows as a wrong number.
        EXPECT_EQ(header.frame_number, i);
        EXPECT_NE(header.frame_number, kMalformedNumber);
        EXPECT_EQ(28u + header.payload_length, blocks[i].size());
    }
}

class MalformedStreamTest : public StreamSimTest {};

TEST_F(MalformedStreamTest, PreviewDropsBadBlocks) {
    // Counts the previews opened so far, since the simulator's records of open requests add up
    // over the loop.
    int previews = 0;
    for (const BadBlock& bad : BadBlocks()) {
        SCOPED_TRACE(bad.name);
        Json faults = Json::Array();
        // The same bad block goes ahead of the first good one, between two of them and after the
        // last.
        for (int before : {0, 4, kFrames}) {
            Json fault = bad.fault;
            fault.Set("before", before);
            faults.Append(fault);
        }
        SetStream(Json::Object(
            {{"source", Json::Object({{"pattern", Json::Object({{"count", kFrames}})}})},
             {"rate", 0},
             {"faults", faults}}));
        BlockSink sink;
        OLVNET_HANDLE preview = StartPreview(0, 0, &sink);
        // This can return before the bad block behind the last good one has come, hence the wait
        // on the simulator's own records below.
        ASSERT_TRUE(sink.WaitFor(kFrames));
        // The last open request belongs to this round's preview. Its sequence number keeps the
        // blocks sent to earlier previews out of the count that follows.
        const int64_t opened = ExpectFromClient(102, ++previews).back()["seq"].AsInt();
        ASSERT_TRUE(
            sim()
                .WaitFor(Json::Object({{"dir", "out"}, {"command", 200}, {"since", opened}}),
                         kFrames + 3)
                .ok);
        // The preview goes on after the bad blocks.
        ASSERT_EQ(OLVNET_ControlPreview(preview, 0, 1, 1), 0);
        // The sink lives for one round only, so the preview that delivers to it has to stop before
        // the round ends.
        ASSERT_EQ(OLVNET_StopPreview(preview), 0);
        std::vector<std::vector<uint8_t>> blocks;
        for (const Delivered& block : sink.Blocks()) {
            blocks.push_back(block.data);
        }
        ExpectWholeBlocks(blocks);
    }
}

TEST_F(MalformedStreamTest, AStalledMessageEndsThePreviewAsALostOne) {
    NETSDK::CNetApp::Instance().seams.message_stall_ms = kStallMs;
    SetStream(
        Json::Object({{"source", Json::Object({{"pattern", Json::Object({{"count", kFrames}})}})},
                      {"rate", 0}}));
    BlockSink sink;
    OLVNET_HANDLE preview = StartPreview(0, 0, &sink);
    // All good frames are in before the stall begins, so the count at the end can be exact.
    ASSERT_TRUE(sink.WaitFor(kFrames));
    Push(200, Json::Object({{"size", 10}}), StalledIn("preview"));
    ASSERT_TRUE(events().WaitFor(NETEVENT_PREVIEW_DISCONNECTED, 1, 10 * kStallMs));
    // Losing the connection does not release the handle: control is refused, yet the preview still
    // has to be stopped and that succeeds.
    EXPECT_EQ(OLVNET_ControlPreview(preview, 0, 1, 1), NETERR_NOT_CONNECTED);
    EXPECT_EQ(OLVNET_StopPreview(preview), 0);
    // The 10 bytes that did come were not delivered as a block.
    EXPECT_EQ(sink.Count(), static_cast<size_t>(kFrames));
}

class MalformedReplayTest : public StreamSimTest {
protected:
    void SetUp() override {
        StreamSimTest::SetUp();
        // A fatal failure in the base set-up returns from that function only. Without this check
        // the replay would be opened on a session that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        NetOpenInfo info{};
        info.version = 1;
        // The callback travels as an untyped pointer, so the compiler cannot notice if the
        // signature of BlockSink::Replay stops matching what the library calls.
        info.callback = reinterpret_cast<void*>(&BlockSink::Replay);
        info.user = &sink_;
        ASSERT_EQ(OLVNET_OpenReplay(session_, &info, &replay_), 0);
        Expect(sim().Call(
            "set_catalogue",
            Json::Object(
                {{"items",
                  Json::Array({Json::Object(
                      {{"begin", "2026-01-05 12:00:00"},
                       {"source",
                        Json::Object(
                            {{"pattern",
                              Json::Object({{"count", 40},
                                            {"size", Json::Array({100, 30000})}})}})}})})}})));
    }

    // Passes on the library's result code and drops the frame's type and time, which these tests
    // do not look at.
    int Read(const uint8_t** frame, int32_t* length, uint32_t* number) {
        uint16_t type = 0;
        uint32_t ms = 0;
        return OLVNET_ReadAVData(replay_, frame, length, &type, &ms, number);
    }

    BlockSink sink_;
    OLVNET_HANDLE replay_ = nullptr;
};

TEST_F(MalformedReplayTest, PlayedBlocksThatDoNotHoldTheirHeaderAreDropped) {
    // A 28-byte header announcing 4 bytes (04000000, little-endian) and exactly those 4: 32 bytes
    // in all.
    const std::string good(
        "7a7201000000000000000000000000000100000000000000"
        "04000000a1b2c3d4");
    const std::vector<std::string> bad = {
        "",
        "7a72",
        std::string(54, '0'),                                              // 27 bytes
        "7a7201000000000000000000000000000100000000000000050000a1b2c3d4",  // 5 announced, 4 held
        "7a720100000000000000000000000000010000000000000000ffffff",        // no payload
    };
    for (const std::string& hex : bad) {
        Push(204, hex, Json::Object({{"role", "replay"}}));
    }
    // The good block goes last, on the same connection, so its arrival means the bad ones before
    // it have been dealt with. Its value, 9, tells it from them in the sink.
    Push(204, good, Json::Object({{"role", "replay"}, {"value", 9}}));
    ASSERT_TRUE(sink_.WaitFor(1));
    // Five bad blocks and the good one.
    ASSERT_TRUE(sim().WaitFor(Json::Object({{"dir", "out"}, {"command", 204}}), 6).ok);
    EXPECT_EQ(OLVNET_PauseFile(replay_, 1), static_cast<int>(0x80008f13));  // all taken by now
    const auto blocks = sink_.Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].first, 1u);
    EXPECT_EQ(blocks[0].second, 9u);
    EXPECT_EQ(blocks[0].data.size(), 32u);
}

TEST_F(MalformedReplayTest, FrameReadsRefuseBadBlocksAndKeepGrowing) {
    // A refused call must leave the replay usable, as the valid one below shows.
    ASSERT_EQ(OLVNET_PlayFileEx(replay_, 0, 0, nullptr, nullptr, 0, 0), NETERR_INVALID_ARG);
    // The year counts from 1900, and the last field packs hour, minute and second from the low
    // byte up. The range is all of 2026-01-05, which takes in the recording that begins at 12:00.
    NetRecordTime begin{126, 1, 5, 0, 0};
    NetRecordTime end{126, 1, 5, 0, 23 | 59 << 8 | 59 << 16};
    ASSERT_EQ(OLVNET_PlayFileEx(replay_, 0, 0, &begin, &end, 0, 0), 0);
    const uint8_t* frame = nullptr;
    int32_t length = 0;
    uint32_t number = 0;
    struct Cut {
        const char* name;
        int payload_length;  // the answer cut to this many bytes
    };
    // 10 and 27 end inside the header; 40 keeps it whole with 12 bytes of payload.
    const Cut cuts[] = {{"no header", 10}, {"27 bytes", 27}, {"header, part of the payload", 40}};
    // The number the next frame should have. Each round reads one frame whole and loses the next,
    // so frames 0, 2 and 4 are read, 1, 3 and 5 are lost, and the loop below starts at 6.
    uint32_t expected = 0;
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        ASSERT_EQ(Read(&frame, &length, &number), 0);
        EXPECT_EQ(number, expected++);
        const uint8_t* held = frame;
        // Set after the whole read and for one answer only, so just the next read is cut.
        SetHandler(Json::Object({{"command", 611},
                                 {"role", "replay"},
                                 {"payload_length", cut.payload_length},
                                 {"times", 1}}));
        EXPECT_EQ(Read(&frame, &length, &number), NETERR_BAD_MESSAGE);
        ++expected;  // the device gave that frame, cut
        // A failed read leaves the caller's frame pointer as it was.
        EXPECT_EQ(frame, held);
    }
    // The rest reads whole, small and large frames alike.
    std::vector<std::vector<uint8_t>> blocks;
    // Any error ends this loop, not only the end of the recording; the final check for 40 tells
    // the two apart.
    while (Read(&frame, &length, &number) == 0) {
        ASSERT_EQ(number, expected++);
        blocks.emplace_back(frame, frame + length);
        EXPECT_EQ(28u + HeaderOf(blocks.back()).payload_length, static_cast<uint32_t>(length));
    }
    EXPECT_EQ(expected, 40u);
}

TEST_F(MalformedReplayTest, AStalledMessageEndsTheReplayAsALostOne) {
    NETSDK::CNetApp::Instance().seams.message_stall_ms = kStallMs;
    Push(204, Json::Object({{"size", 10}}), StalledIn("replay"));
    ASSERT_TRUE(events().WaitFor(NETEVENT_REPLAY_DISCONNECTED, 1, 10 * kStallMs));
    // The event names the replay's own handle, not the session's.
    EXPECT_EQ(events().EventsOf(NETEVENT_REPLAY_DISCONNECTED)[0].As<NetObjectEvent>().handle,
              replay_);
    EXPECT_EQ(sink_.Count(), 0u);
}

}  // namespace
}  // namespace netsdk_test
