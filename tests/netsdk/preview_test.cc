// Live previews against the simulator: every fixture's frames arrive once,
// in order and byte-identical; start records and options as the device
// checks them; stop, restart, two previews, refusals and lost connections.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "netsdk/exports/stream_start_stop.h"
#include "netsdk/olvnetsdk.h"
#include "netsdk/session/net_app.h"
#include "netsdk/stream/preview_obj.h"
#include "tests/netsdk/stream_fixture.h"

namespace netsdk_test {
namespace {

using devicesim::Json;

// Starts above zero, so a client that numbered frames itself from 0 would fail the frame_number
// check.
constexpr uint32_t kFirstNumber = 100;
// Results come back as int, where this value is negative, so the tests cast it before comparing.
constexpr uint32_t kRefusal = 0x80008f0c;

class PreviewTest : public StreamSimTest {
protected:
    // Checks the delivered blocks against a fixture's index: one block a
    // frame, in order, header and payload as the source has them.
    void ExpectFixtureFrames(const std::string& name, const std::vector<Delivered>& blocks,
                             uint32_t first_number) {
        // The fixture index holds the size, key flag and MD5 of each frame. The block count is
        // asserted against it first, because the loop below uses one subscript for both vectors; a
        // lost or doubled block already fails there.
        const std::vector<FixtureFrame> index = LoadFixtureIndex(name);
        ASSERT_FALSE(index.empty()) << name;
        ASSERT_EQ(blocks.size(), index.size()) << name;
        for (size_t i = 0; i < index.size(); ++i) {
            const std::vector<uint8_t>& block = blocks[i].data;
            // Must come before HeaderOf and before the MD5 line: with fewer than 28 bytes there is
            // no full header, and block.size() - 28 would wrap round to a huge length.
            ASSERT_GE(block.size(), 28u) << name << " frame " << i;
            const DeviceFrameHeader header = HeaderOf(block);
            EXPECT_EQ(header.marker, 0x727a);
            // Numbers have to be consecutive: with first_number 100 the third block must carry
            // 102, so a swapped pair fails even if both payloads are intact.
            EXPECT_EQ(header.frame_number, first_number + i) << name << " frame " << i;
            EXPECT_EQ(header.payload_length, index[i].size) << name << " frame " << i;
            EXPECT_EQ(block.size(), 28u + index[i].size) << name << " frame " << i;
            // Type 0 says nothing about key frames and is left out of the comparison. Otherwise
            // the top bit is masked off and the remaining value 1 means key: 0x01 and 0x81 both
            // count, 0x02 does not.
            if (header.frame_type != 0) {
                EXPECT_EQ((header.frame_type & 0x7F) == 1, index[i].key) << name << " frame " << i;
            }
            // The hash covers the payload alone, which begins right behind the 28-byte header.
            EXPECT_EQ(Md5Hex(block.data() + 28, block.size() - 28), index[i].md5)
                << name << " frame " << i;
        }
    }
};

TEST_F(PreviewTest, EveryFixtureArrivesOnceInOrderByteForByte) {
    const char* const fixtures[] = {"h264_cif", "h265_cif", "h264_720p", "mjpeg_qcif",
                                    "alaw",     "ulaw",     "aac_mono"};
    for (const char* name : fixtures) {
        SCOPED_TRACE(name);
        SetStream(Json::Object({{"source", name}, {"rate", 0}, {"first_number", kFirstNumber}}));
        BlockSink sink;
        const size_t frames = LoadFixtureIndex(name).size();
        OLVNET_HANDLE preview = StartPreview(0, 0, &sink);
        ASSERT_TRUE(sink.WaitFor(frames));
        // Holds the stop back until the device has logged an outgoing command 200; stopping on the
        // frame count alone could end the preview before that message was sent.
        ASSERT_TRUE(sim().WaitFor(Json::Object({{"dir", "out"}, {"command", 200}}), 1).ok);
        ASSERT_EQ(OLVNET_StopPreview(preview), 0);
        // Taken after the stop, when delivery has ended, so a surplus block would show up as a
        // wrong count.
        const std::vector<Delivered> blocks = sink.Blocks();
        ExpectFixtureFrames(name, blocks, kFirstNumber);
        for (const Delivered& block : blocks) {
            EXPECT_EQ(block.handle, preview);
            EXPECT_EQ(block.user, &sink);
        }
    }
    ExpectNoViolations();
}

TEST_F(PreviewTest, FirstBlockInTheSameWriteAsTheOpenReplyIsDelivered) {
    // With same_write the open reply and the first block leave the device together, so one read on
    // the client can hold both. If the bytes behind the reply were dropped, the blocks would be
    // one short and begin with number 1 instead of 0.
    SetStream(Json::Object({{"source", "h264_cif"}, {"rate", 0}, {"same_write", true}}));
    BlockSink sink;
    OLVNET_HANDLE preview = StartPreview(0, 0, &sink);
    ASSERT_TRUE(sink.WaitFor(LoadFixtureIndex("h264_cif").size()));
    ASSERT_EQ(OLVNET_StopPreview(preview), 0);
    ExpectFixtureFrames("h264_cif", sink.Blocks(), 0);
}

TEST_F(PreviewTest, StopEndsDeliveryAndARestartStreamsAgain) {
    // A long, paced pattern, so that the stream should still be running after five blocks and the
    // stop has to cut off live delivery.
    SetStream(Json::Object(
        {{"source", Json::Object({{"pattern", Json::Object({{"count", 400}})}})}, {"rate", 200}}));
    BlockSink sink;
    OLVNET_HANDLE preview = StartPreview(2, 1, &sink);
    ASSERT_TRUE(sink.WaitFor(5));
    ASSERT_EQ(OLVNET_StopPreview(preview), 0);
    // Read straight after the stop and compared twice further down, once after the event and the
    // device's record and once after a second preview, which gives a late callback time to show
    // itself.
    const size_t at_stop = sink.Count();
    // A stop asked for by the caller raises the disconnected event too. Its record still names the
    // ended handle, so a listener can tell which preview it was.
    ASSERT_TRUE(events().WaitFor(NETEVENT_PREVIEW_DISCONNECTED, 1));
    const auto stopped = events().EventsOf(NETEVENT_PREVIEW_DISCONNECTED)[0].As<NetPreviewEvent>();
    EXPECT_EQ(stopped.handle, preview);
    EXPECT_EQ(stopped.channel, 2);
    EXPECT_EQ(stopped.stream, 1);
    EXPECT_STREQ(stopped.device_id, "SIMDEV-00000000");
    EXPECT_STREQ(stopped.host, "127.0.0.1");
    EXPECT_EQ(stopped.port, sim_port());
    EXPECT_EQ(stopped.user, &sink);
    // The simulator's directions are the device's view: "in" is what the client sent. The stop
    // must reach the device as command 199 and not only close things locally.
    ASSERT_TRUE(sim().WaitFor(Json::Object({{"dir", "in"}, {"command", 199}}), 1).ok);
    EXPECT_EQ(sink.Count(), at_stop);  // nothing after the stop returned
    // A stopped handle is ended.
    EXPECT_EQ(OLVNET_ControlPreview(preview, 0, 1, 1), NETERR_INVALID_ARG);
    // Stopping twice is refused, unlike stopping a preview whose connection was lost: that handle
    // is still held and its stop answers 0.
    EXPECT_EQ(OLVNET_StopPreview(preview), NETERR_INVALID_ARG);

    // A second sink keeps the blocks of the two runs apart. The restarted stream must begin at
    // frame 0 again, not continue the old numbering.
    BlockSink again;
    OLVNET_HANDLE restarted = StartPreview(2, 1, &again);
    ASSERT_TRUE(again.WaitFor(5));
    EXPECT_EQ(HeaderOf(again.Blocks()[0].data).frame_number, 0u);
    EXPECT_EQ(OLVNET_StopPreview(restarted), 0);
    // Nothing more reached the first sink.
    EXPECT_EQ(sink.Count(), at_stop);
}

TEST_F(PreviewTest, TwoPreviewsOfOneSessionKeepTheirOwnStreams) {
    // Each channel and stream pair gets a different fixture, so blocks routed to the wrong preview
    // fail on count, size or MD5.
    SetStream(Json::Object({{"channel", 0}, {"stream", 0}, {"source", "h264_cif"}, {"rate", 0}}));
    SetStream(Json::Object({{"channel", 1}, {"stream", 1}, {"source", "h265_cif"}, {"rate", 0}}));
    BlockSink first;
    BlockSink second;
    OLVNET_HANDLE a = StartPreview(0, 0, &first);
    OLVNET_HANDLE b = StartPreview(1, 1, &second);
    ASSERT_NE(a, b);
    ASSERT_TRUE(first.WaitFor(LoadFixtureIndex("h264_cif").size()));
    ASSERT_TRUE(second.WaitFor(LoadFixtureIndex("h265_cif").size()));
    ExpectFixtureFrames("h264_cif", first.Blocks(), 0);
    ExpectFixtureFrames("h265_cif", second.Blocks(), 0);
    for (const Delivered& block : second.Blocks()) {
        // The callback's handle, channel and stream must be those of the second preview; the first
        // one would show 0 and 0.
        EXPECT_EQ(block.handle, b);
        EXPECT_EQ(block.first, 1u);
        EXPECT_EQ(block.second, 1u);
    }
    EXPECT_EQ(OLVNET_StopPreview(a), 0);
    EXPECT_EQ(OLVNET_StopPreview(b), 0);
}

TEST_F(PreviewTest, OpenRequestCarriesTheRecordAndOptions) {
    BlockSink sink;
    // Channel 5 and stream 3 differ on purpose: exchanged, they would fail at request bytes 0 and
    // 1.
    NetPreviewInfo info = PreviewInfo(5, 3, &sink);
    info.option_a = 1;
    info.option_b = 2;  // only exactly 1 counts
    info.option_c = 1;
    OLVNET_HANDLE preview = nullptr;
    ASSERT_EQ(OLVNET_StartPreview(session_, &info, &preview), 0);
    const auto opened = ExpectFromClient(102);
    ASSERT_EQ(opened.size(), 1u);
    // The raw payload is looked up by the sequence number of the logged message, so the bytes are
    // checked as sent and not as the simulator decoded them.
    const std::vector<uint8_t> request = sim().Payload(opened[0]["seq"].AsInt());
    ASSERT_EQ(request.size(), 44u);
    EXPECT_EQ(request[0], 5);
    EXPECT_EQ(request[1], 3);
    EXPECT_EQ(request[2], 1);
    // The three options sit at bytes 16 to 18. option_b was 2 and travels as 0, because the start
    // record takes nothing but 1 as set.
    EXPECT_EQ(std::vector<uint8_t>(request.begin() + 16, request.begin() + 19),
              (std::vector<uint8_t>{1, 0, 1}));
    ExpectNoViolations();

    // Options change without a reply; success is 0.
    EXPECT_EQ(OLVNET_ControlPreview(preview, 0, 7, 1), 0);
    // Since no reply is awaited, the 0 above does not show that the device got the change; the
    // simulator's record does.
    const auto control = ExpectFromClient(304);
    ASSERT_EQ(control.size(), 1u);
    // Here 7 goes out as 1, whereas the 2 in the start record went out as 0: the two calls convert
    // their options differently.
    EXPECT_EQ(control[0]["decoded"]["options"].Dump(), "[0,1,1]");
    ExpectNoViolations();
    EXPECT_EQ(OLVNET_StopPreview(preview), 0);
}

TEST_F(PreviewTest, BadStartArgumentsAreRefusedWithoutAConnection) {
    BlockSink sink;
    // A non-null start value, so the nullptr check in the loop proves that a refused call clears
    // the caller's handle.
    OLVNET_HANDLE preview = reinterpret_cast<OLVNET_HANDLE>(1);
    for (uint16_t version : {0, 2}) {
        NetPreviewInfo info = PreviewInfo(0, 0, &sink);
        // Overwritten after PreviewInfo has filled the record, which leaves the version as the
        // only difference from the record used below.
        info.version = version;
        EXPECT_EQ(OLVNET_StartPreview(session_, &info, &preview), NETERR_INVALID_ARG);
        EXPECT_EQ(preview, nullptr);
    }
    const NetPreviewInfo info = PreviewInfo(0, 0, &sink);
    EXPECT_EQ(OLVNET_StartPreview(session_, nullptr, &preview), NETERR_INVALID_ARG);
    EXPECT_EQ(OLVNET_StartPreview(session_, &info, nullptr), NETERR_INVALID_ARG);
    EXPECT_EQ(OLVNET_StartPreview(nullptr, &info, &preview), NETERR_INVALID_ARG);
    // A readable address that was never handed out as a session must be refused like a null one.
    EXPECT_EQ(OLVNET_StartPreview(&sink, &info, &preview), NETERR_INVALID_ARG);
    // A session handle is no preview.
    EXPECT_EQ(OLVNET_StopPreview(session_), NETERR_INVALID_ARG);
    EXPECT_EQ(OLVNET_ControlPreview(nullptr, 0, 0, 0), NETERR_INVALID_ARG);
    // Command 102 is the open request; none logged means every refusal came before anything was
    // asked of the device.
    EXPECT_TRUE(sim().Log(Json::Object({{"dir", "in"}, {"command", 102}})).empty());
}

TEST_F(PreviewTest, RefusedStartPlainLeavesNoHandleExKeepsOne) {
    // The device's own result code has to reach the caller unchanged from both start calls.
    SetHandler(Json::Object({{"command", 102}, {"role", "preview"}, {"result", kRefusal}}));
    BlockSink sink;
    const NetPreviewInfo info = PreviewInfo(0, 0, &sink);
    OLVNET_HANDLE preview = nullptr;
    EXPECT_EQ(OLVNET_StartPreview(session_, &info, &preview), static_cast<int>(kRefusal));
    EXPECT_EQ(preview, nullptr);
    // The Ex call returns the same code but hands over a handle without a connection. Control on
    // it answers NETERR_NOT_CONNECTED, and the caller still has to stop it.
    EXPECT_EQ(OLVNET_StartPreviewEx(session_, &info, &preview), static_cast<int>(kRefusal));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(OLVNET_ControlPreview(preview, 1, 1, 1), NETERR_NOT_CONNECTED);
    EXPECT_EQ(OLVNET_StopPreview(preview), 0);
    // The preview was never up, so neither the refusals nor the stop of the kept handle may raise
    // an event.
    EXPECT_TRUE(events().EventsOf(NETEVENT_PREVIEW_CONNECTED).empty());
    EXPECT_TRUE(events().EventsOf(NETEVENT_PREVIEW_DISCONNECTED).empty());
}

TEST_F(PreviewTest, LostConnectionRaisesDisconnectedOnce) {
    SetStream(Json::Object(
        {{"source", Json::Object({{"pattern", Json::Object({{"count", 5}})}})}, {"rate", 0}}));
    BlockSink sink;
    OLVNET_HANDLE preview = StartPreview(0, 0, &sink);
    // Both the connected event and all five blocks are awaited before the kill, so the reset
    // cannot overtake them.
    ASSERT_TRUE(events().WaitFor(NETEVENT_PREVIEW_CONNECTED, 1));
    ASSERT_TRUE(sink.WaitFor(5));
    Expect(sim().Call("kill", Json::Object({{"role", "preview"}, {"how", "reset"}})));
    ASSERT_TRUE(events().WaitFor(NETEVENT_PREVIEW_DISCONNECTED, 1));
    // A lost connection does not end the handle: control reports the missing connection instead of
    // an invalid argument, and the caller's stop still succeeds.
    EXPECT_EQ(OLVNET_ControlPreview(preview, 0, 1, 1), NETERR_NOT_CONNECTED);
    EXPECT_EQ(OLVNET_StopPreview(preview), 0);
    // Counted after the stop, which must not report the same disconnection a second time.
    EXPECT_EQ(events().EventsOf(NETEVENT_PREVIEW_DISCONNECTED).size(), 1u);
}

TEST_F(PreviewTest, LogoutEndsThePreviews) {
    SetStream(Json::Object(
        {{"source", Json::Object({{"pattern", Json::Object({{"count", 400}})}})}, {"rate", 200}}));
    BlockSink sink;
    OLVNET_HANDLE preview = StartPreview(0, 0, &sink);
    ASSERT_TRUE(sink.WaitFor(2));
    ASSERT_EQ(OLVNET_Logout(session_), 0);
    const size_t at_logout = sink.Count();
    // The logout has already ended the preview's handle, so the caller's own stop finds nothing to
    // end.
    EXPECT_EQ(OLVNET_StopPreview(preview), NETERR_INVALID_ARG);
    EXPECT_EQ(sink.Count(), at_logout);
    ASSERT_TRUE(events().WaitFor(NETEVENT_PREVIEW_DISCONNECTED, 1));
}

TEST_F(PreviewTest, OversizedOpenReplyFailsTheStart) {
    SetStream(Json::Object({{"source", "h264_cif"}, {"rate", 0}}));
    // The stream is set up and could deliver, but the oversized reply must fail the start on the
    // client's side.
    SetHandler(Json::Object({{"role", "preview"}, {"command", 102}, {"oversize", true}}));
    BlockSink sink;
    const NetPreviewInfo info = PreviewInfo(0, 0, &sink);
    OLVNET_HANDLE preview = nullptr;
    EXPECT_EQ(OLVNET_StartPreview(session_, &info, &preview), NETERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(preview, nullptr);
    // The caller has no handle to stop, so the failed start itself must not leave the connection
    // open. Once it is closed no block can still arrive, which makes the zero count below final.
    ASSERT_TRUE(
        sim()
            .WaitFor(Json::Object({{"dir", "event"}, {"event", "closed"}, {"role", "preview"}}))
            .ok);
    EXPECT_EQ(sink.Count(), 0u);
}

TEST_F(PreviewTest, AReconnectionRaisesConnectedWhateverTheSwitch) {
    // The 0 is the switch in the test's name: with it the first start raises no connected event,
    // as checked before the kill.
    OLVNET_SetRunParam(2000, 3000, 0);
    SetStream(Json::Object(
        {{"source", Json::Object({{"pattern", Json::Object({{"count", 3}})}})}, {"rate", 0}}));
    BlockSink sink;
    OLVNET_HANDLE preview = StartPreview(0, 0, &sink);
    ASSERT_TRUE(sink.WaitFor(3));
    EXPECT_TRUE(events().EventsOf(NETEVENT_PREVIEW_CONNECTED).empty());
    Expect(sim().Call("kill", Json::Object({{"role", "preview"}, {"how", "close"}})));
    ASSERT_TRUE(events().WaitFor(NETEVENT_PREVIEW_DISCONNECTED, 1));
    // What a session's reconnect pass does with its children.
    auto object = NETSDK::AcquireStream<NETSDK::CPreviewObj>(preview);
    ASSERT_TRUE(object);
    // kAlways has to win over the switch. The disconnection was awaited first, so this start opens
    // a new connection on the same object.
    ASSERT_EQ(object->Start(NETSDK::ConnectReport::kAlways), 0);
    ASSERT_TRUE(events().WaitFor(NETEVENT_PREVIEW_CONNECTED, 1));
    // Three blocks from each connection. The sink is the one given at the first start, so block 3
    // is the first of the new stream and carries number 0 again.
    ASSERT_TRUE(sink.WaitFor(6));
    EXPECT_EQ(HeaderOf(sink.Blocks()[3].data).frame_number, 0u);
    EXPECT_EQ(OLVNET_StopPreview(preview), 0);
}

TEST_F(PreviewTest, AThrowingCallbackDoesNotEndTheStream) {
    SetStream(Json::Object(
        {{"source", Json::Object({{"pattern", Json::Object({{"count", 6}})}})}, {"rate", 0}}));
    BlockSink sink;
    NetPreviewInfo info = PreviewInfo(0, 0, &sink);
    // The block is recorded before the throw, so all six counted blocks are calls that threw.
    info.callback = [](OLVNET_HANDLE handle, uint32_t channel, uint32_t stream,
                       const uint8_t* block, int32_t length, void* user) -> int {
        BlockSink::Preview(handle, channel, stream, block, length, user);
        // An int is not a std::exception; only a handler that catches everything keeps it from
        // leaving the library's thread.
        throw 1;
    };
    OLVNET_HANDLE preview = nullptr;
    ASSERT_EQ(OLVNET_StartPreview(session_, &info, &preview), 0);
    ASSERT_TRUE(sink.WaitFor(6));
    // A result of 0 shows the connection is still up; a dropped one would answer
    // NETERR_NOT_CONNECTED.
    EXPECT_EQ(OLVNET_ControlPreview(preview, 0, 1, 1), 0);
    EXPECT_TRUE(events().EventsOf(NETEVENT_PREVIEW_DISCONNECTED).empty());
    EXPECT_EQ(OLVNET_StopPreview(preview), 0);
}

}  // namespace
}  // namespace netsdk_test
