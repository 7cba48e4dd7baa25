// Talk, serial and snapshot channels against the simulator: talk blocks as
// the device checks them, audio back, serial echo, snapshots that decode.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "tests/netsdk/stream_fixture.h"

namespace netsdk_test {
namespace {

using devicesim::Json;

constexpr int kTalkBytes = 240;  // 30 ms of 8 kHz A-law

// One talk packet as the player control writes it.
std::vector<uint8_t> TalkBlock(uint32_t number, uint32_t first_ms) {
    DeviceFrameHeader header;
    // The header is copied into the block as raw bytes, so fields not set below, and any padding,
    // must be zero and not leftover stack contents.
    std::memset(&header, 0, sizeof header);
    header.marker = 0x727a;
    header.frame_type = 0;
    header.frame_number = number;
    // Time advances by the length of one packet: 240 bytes at 8000 samples a second and one byte
    // per sample last 30 ms. With first_ms 123456, packet 2 carries 123516.
    header.timestamp_ms = first_ms + 30 * number;
    header.seconds = static_cast<uint32_t>(std::time(nullptr));
    header.codec = 3;
    header.format.audio.channels = 1;
    header.format.audio.bits_per_sample = 16;
    header.size.sample_rate = 8000;
    header.payload_length = kTalkBytes;
    std::vector<uint8_t> block(sizeof header + kTalkBytes);
    std::memcpy(block.data(), &header, sizeof header);
    for (int i = 0; i < kTalkBytes; ++i) {
        // The pattern shifts by 3 from one packet to the next and wraps at 256, so neighbouring
        // packets differ: packet 0 starts with 0, 1, 2 and packet 1 with 3, 4, 5.
        block[sizeof header + i] = static_cast<uint8_t>(number * 3 + i);
    }
    return block;
}

// manager has to stay the first member: libjpeg hands the error handler a pointer to it, and the
// handler casts that pointer back to the whole struct to find escape.
struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf escape;
};

// Width and height of a JPEG decoded to the last line by libjpeg; 0, 0 when it does not decode.
std::pair<int, int> DecodeJpeg(const std::vector<uint8_t>& data) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    // libjpeg's standard handler ends the process, which would take the whole test run down. This
    // one jumps back to the setjmp in DecodeJpeg, since libjpeg does not allow error_exit to
    // return.
    error.manager.error_exit = [](j_common_ptr common) {
        longjmp(reinterpret_cast<JpegError*>(common->err)->escape, 1);
    };
    // Returns 0 when first passed and 1 when the handler jumps here. It must be armed before the
    // libjpeg calls below, since a jump needs a filled buffer.
    if (setjmp(error.escape)) {
        jpeg_destroy_decompress(&info);
        return {0, 0};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // The output size is known only after jpeg_start_decompress. One row is enough, because each
    // pass overwrites the last and only the dimensions are kept.
    std::vector<uint8_t> line(static_cast<size_t>(info.output_width) * info.output_components);
    // jpeg_read_scanlines advances output_scanline itself. Reading every row, not just the header,
    // makes errors in the image data reach the handler too.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = line.data();
        jpeg_read_scanlines(&info, &row, 1);
    }
    const std::pair<int, int> size{static_cast<int>(info.output_width),
                                   static_cast<int>(info.output_height)};
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return size;
}

class ChannelsTest : public StreamSimTest {
protected:
    // Opens a talk channel whose audio goes to sink, or to no callback when sink is null. A failed
    // start is recorded with EXPECT, as ASSERT cannot be used in a function that returns a value,
    // so callers that depend on the handle check it themselves. The sink must outlive the channel.
    OLVNET_HANDLE StartTalk(BlockSink* sink) {
        NetOpenInfo info{};
        info.version = 1;
        info.callback = sink ? reinterpret_cast<void*>(&BlockSink::Talk) : nullptr;
        info.user = sink;
        OLVNET_HANDLE talk = nullptr;
        EXPECT_EQ(OLVNET_StartTalk(session_, &info, &talk), 0);
        return talk;
    }

    OLVNET_HANDLE StartSerial(uint16_t port, BlockSink* sink) {
        NetSerialInfo info{};
        // The port comes back as the first value of each delivered block, which the echo test
        // relies on.
        info.port = port;
        info.version = 1;
        info.callback = BlockSink::Serial;
        info.user = sink;
        OLVNET_HANDLE serial = nullptr;
        EXPECT_EQ(OLVNET_StartSerial(session_, &info, &serial), 0);
        return serial;
    }

    OLVNET_HANDLE StartPicture(uint16_t channel, BlockSink* sink) {
        NetPictureInfo info{};
        info.channel = channel;
        // Version 1 has to be set by hand; the zero left by the braces is among the versions the
        // library refuses for the serial and talk records.
        info.version = 1;
        info.callback = BlockSink::Picture;
        info.user = sink;
        OLVNET_HANDLE picture = nullptr;
        EXPECT_EQ(OLVNET_StartPicture(session_, &info, &picture), 0);
        return picture;
    }
};

TEST_F(ChannelsTest, TalkBlocksPassTheDevicesChecks) {
    OLVNET_HANDLE talk = StartTalk(nullptr);
    ASSERT_NE(talk, nullptr);
    // The count of 1 lets the lookup of element 0 below find an event.
    ASSERT_TRUE(events().WaitFor(NETEVENT_TALK_CONNECTED, 1));
    EXPECT_EQ(events().EventsOf(NETEVENT_TALK_CONNECTED)[0].As<NetObjectEvent>().handle, talk);
    constexpr uint32_t kPackets = 20;
    for (uint32_t i = 0; i < kPackets; ++i) {
        const std::vector<uint8_t> block = TalkBlock(i, 123456);
        ASSERT_EQ(OLVNET_SendTalkData(talk, block.data(), static_cast<int32_t>(block.size())), 0);
    }
    // Waits for all 20 blocks, then checks them in sending order: the last, number 19, must carry
    // 123456 + 570 = 124026 ms.
    const auto received = ExpectFromClient(202, kPackets);
    ASSERT_EQ(received.size(), kPackets);
    for (uint32_t i = 0; i < kPackets; ++i) {
        EXPECT_EQ(received[i]["decoded"]["number"].AsInt(), i);
        EXPECT_EQ(received[i]["decoded"]["ms"].AsInt(), 123456 + 30 * i);
        // 28 header bytes and 240 of audio make 268, the size of the block handed in.
        EXPECT_EQ(received[i]["length"].AsInt(), 28 + kTalkBytes);
    }
    ExpectNoViolations();
    EXPECT_EQ(OLVNET_ControlTalk(talk, 5), 0);
    EXPECT_EQ(OLVNET_StopTalk(talk), 0);
    ASSERT_TRUE(events().WaitFor(NETEVENT_TALK_DISCONNECTED, 1));
}

TEST_F(ChannelsTest, TalkAudioFromTheDeviceReachesTheCallback) {
    // Set before the talk starts, so that the very first block is already echoed. The echo must
    // equal the block byte for byte, header included.
    SetKnobs(Json::Object({{"talk_echo", true}}));
    BlockSink sink;
    OLVNET_HANDLE talk = StartTalk(&sink);
    const std::vector<uint8_t> block = TalkBlock(0, 0);
    ASSERT_EQ(OLVNET_SendTalkData(talk, block.data(), static_cast<int32_t>(block.size())), 0);
    ASSERT_TRUE(sink.WaitFor(1));
    EXPECT_EQ(sink.Blocks()[0].data, block);
    EXPECT_EQ(sink.Blocks()[0].handle, talk);
    // Both bad calls are made while the talk is still connected, so the code can only come from
    // the arguments.
    EXPECT_EQ(OLVNET_SendTalkData(talk, nullptr, 4), NETERR_INVALID_ARG);
    EXPECT_EQ(OLVNET_SendTalkData(talk, block.data(), -1), NETERR_INVALID_ARG);
    Expect(sim().Call("kill", Json::Object({{"role", "talk"}, {"how", "close"}})));
    // The event has to be awaited: until the library has noticed the closed connection, the next
    // send could still be accepted. The handle itself stays valid until StopTalk, which still
    // returns 0.
    ASSERT_TRUE(events().WaitFor(NETEVENT_TALK_DISCONNECTED, 1));
    EXPECT_EQ(OLVNET_SendTalkData(talk, block.data(), static_cast<int32_t>(block.size())),
              NETERR_NOT_CONNECTED);
    EXPECT_EQ(OLVNET_StopTalk(talk), 0);
}

TEST_F(ChannelsTest, SerialBytesComeBackOnTheirPort) {
    BlockSink sink;
    OLVNET_HANDLE serial = StartSerial(2, &sink);
    ASSERT_NE(serial, nullptr);
    ASSERT_TRUE(events().WaitFor(NETEVENT_SERIAL_CONNECTED, 1));
    const auto connected = events().EventsOf(NETEVENT_SERIAL_CONNECTED)[0].As<NetSerialEvent>();
    EXPECT_EQ(connected.handle, serial);
    EXPECT_EQ(connected.serial_port, 2);
    EXPECT_STREQ(connected.host, "127.0.0.1");
    EXPECT_EQ(connected.user, &sink);
    // Three lengths, 3, 1 and 3000 bytes. The test expects one delivered block per send, in the
    // same order, so a merged or split echo would fail the comparison.
    const std::vector<std::vector<uint8_t>> sent = {
        {1, 2, 3}, {0xFF}, std::vector<uint8_t>(3000, 7)};
    for (const auto& bytes : sent) {
        ASSERT_EQ(OLVNET_SendSerialData(serial, bytes.data(), static_cast<int32_t>(bytes.size())),
                  0);
    }
    ASSERT_TRUE(sink.WaitFor(sent.size()));
    const auto echoed = sink.Blocks();
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(echoed[i].data, sent[i]);
        EXPECT_EQ(echoed[i].first, 2u);
    }
    // The control is the shared empty function: nothing goes out.
    const size_t before = sim().Log(Json::Object({{"dir", "in"}, {"role", "serial"}})).size();
    EXPECT_EQ(OLVNET_ControlSerial(serial, 1), 0);
    EXPECT_EQ(OLVNET_ControlSerial(nullptr, 1), 0);
    EXPECT_EQ(sim().Log(Json::Object({{"dir", "in"}, {"role", "serial"}})).size(), before);
    EXPECT_EQ(OLVNET_StopSerial(serial), 0);
    ASSERT_TRUE(events().WaitFor(NETEVENT_SERIAL_DISCONNECTED, 1));
    ExpectNoViolations();
}

TEST_F(ChannelsTest, SendsFromSeveralThreadsStayWhole) {
    BlockSink sink;
    OLVNET_HANDLE serial = StartSerial(0, &sink);
    constexpr int kThreads = 4;
    constexpr int kEach = 40;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([serial, t] {
            for (int i = 0; i < kEach; ++i) {
                // Each message repeats a single byte, and the byte t * 40 + i runs from 0 to 159
                // without repeating across threads. Thread 2 at i = 5 sends 5005 bytes of 85.
                // Bytes of another message mixed in would therefore show as a different value.
                const std::vector<uint8_t> bytes(5000 + i, static_cast<uint8_t>(t * kEach + i));
                EXPECT_EQ(
                    OLVNET_SendSerialData(serial, bytes.data(), static_cast<int32_t>(bytes.size())),
                    0);
            }
        });
    }
    // The threads use the serial handle, so they have to finish before it is stopped.
    for (std::thread& sender : senders) {
        sender.join();
    }
    ASSERT_TRUE(sink.WaitFor(kThreads * kEach));
    std::set<std::pair<size_t, uint8_t>> seen;
    for (const Delivered& block : sink.Blocks()) {
        // Guards the read of data[0] in the next line, which needs at least one byte.
        ASSERT_FALSE(block.data.empty());
        EXPECT_EQ(block.data, std::vector<uint8_t>(block.data.size(), block.data[0]));
        seen.insert({block.data.size(), block.data[0]});
    }
    // All 160 pairs of length and byte are distinct, so a smaller set means a message was lost,
    // doubled or cut.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(OLVNET_StopSerial(serial), 0);
    ExpectNoViolations();
}

TEST_F(ChannelsTest, StartRecordsWithAnotherVersionAreRefused) {
    OLVNET_HANDLE handle = nullptr;
    // The braces leave version 0 here and in the talk record, while the picture record asks for 2;
    // neither is the 1 the other tests use.
    NetSerialInfo serial{};
    EXPECT_EQ(OLVNET_StartSerial(session_, &serial, &handle), NETERR_INVALID_ARG);
    NetPictureInfo picture{};
    picture.version = 2;
    EXPECT_EQ(OLVNET_StartPictureEx(session_, &picture, &handle), NETERR_INVALID_ARG);
    NetOpenInfo talk{};
    EXPECT_EQ(OLVNET_StartTalkEx(session_, &talk, &handle), NETERR_INVALID_ARG);
    EXPECT_EQ(handle, nullptr);
    // The refusal has to come before a connection is made, not after one is opened and dropped.
    EXPECT_EQ(sim().Counters()["connections"]["serial"].AsInt(), 0);
}

TEST_F(ChannelsTest, SnapshotDecodesAsAJpeg) {
    BlockSink sink;
    OLVNET_HANDLE picture = StartPicture(4, &sink);
    ASSERT_NE(picture, nullptr);
    // Only the low byte of the first argument travels: 0x102 is 258 and arrives as 2, both in the
    // delivered block and as the first byte of the request head checked below, 02 followed by 03.
    ASSERT_EQ(OLVNET_CapturePicture(picture, 0x102, 3), 0);
    ASSERT_TRUE(sink.WaitFor(1));
    const Delivered shot = sink.Blocks()[0];
    EXPECT_EQ(shot.handle, picture);
    EXPECT_EQ(shot.first, 2u);
    EXPECT_EQ(shot.second, 3u);
    EXPECT_EQ(shot.third, 4u);  // the channel, as the device fills it
    const std::pair<int, int> size = DecodeJpeg(shot.data);
    // DecodeJpeg gives 0, 0 on failure, so positive sizes mean that the whole image was decoded.
    EXPECT_GT(size.first, 0);
    EXPECT_GT(size.second, 0);
    const auto request = ExpectFromClient(700);
    ASSERT_EQ(request.size(), 1u);
    EXPECT_EQ(request[0]["head"].AsString(), "02030000");
    ExpectNoViolations();
    EXPECT_EQ(OLVNET_ControlPicture(picture, 9), 0);
    EXPECT_EQ(OLVNET_StopPicture(picture), 0);
    EXPECT_EQ(OLVNET_CapturePicture(picture, 0, 0), NETERR_INVALID_ARG);
}

TEST_F(ChannelsTest, SnapshotAnswersShorterThanThePrefixCallNothing) {
    BlockSink sink;
    OLVNET_HANDLE picture = StartPicture(0, &sink);
    SetKnobs(Json::Object({{"picture_answer", "short"}}));
    ASSERT_EQ(OLVNET_CapturePicture(picture, 1, 1), 0);
    // The first answer must have left the simulator before the setting changes, or the first
    // request could be answered in the second style.
    ASSERT_TRUE(sim().WaitFor(Json::Object({{"dir", "out"}, {"command", 201}})).ok);
    SetKnobs(Json::Object({{"picture_answer", "ten"}}));
    ASSERT_EQ(OLVNET_CapturePicture(picture, 5, 6), 0);
    ASSERT_TRUE(sink.WaitFor(1));
    // Waits until both answers are out before counting. Just one block may have arrived, and its 5
    // and 6 tie it to the second request and not to the first, which sent 1 and 1.
    ASSERT_TRUE(sim().WaitFor(Json::Object({{"dir", "out"}, {"command", 201}}), 2).ok);
    const auto shots = sink.Blocks();
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].first, 5u);
    EXPECT_EQ(shots[0].second, 6u);
    EXPECT_EQ(shots[0].data, (std::vector<uint8_t>{'P', 'I', 'C', 'T', 'U', 'R'}));
    EXPECT_EQ(OLVNET_StopPicture(picture), 0);
}

}  // namespace
}  // namespace netsdk_test
