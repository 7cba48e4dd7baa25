/*
 * Checks the muxer byte by byte against the MPEG-2 transport stream layout, then the converter
 * that wraps it. A codec is first given a PID by streamPid, packetCount sizes the buffer, and
 * muxFrame fills it with 188-byte packets. Key frames put a PAT and a PMT in front, so their first
 * PES packet starts at byte 376, while other frames start at byte 0. The muxer keeps counters,
 * streams and the table version between calls, so tests that need known values begin with a new
 * one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/engine/codec_codes.h"
#include "player/engine/crc32_mpeg2.h"
#include "player/engine/frame_to_ts_converter.h"
#include "player/engine/media_frame.h"
#include "player/engine/ts_codec_table.h"
#include "player/engine/ts_limits.h"
#include "player/engine/ts_muxer.h"
#include "tests/player/engine_fixtures.h"

namespace {

using player_test::MakeFrame;

// A view of one packet that owns nothing, so the buffer must outlive it. fieldLength makes sense
// only if hasField is true, and flags only if the length is also above 0, since otherwise those
// bytes are payload.
struct Packet {
    const uint8_t* p;
    // The PID is 13 bits: the low five of byte 1, then byte 2. Bytes 0x50 0x11 give 0x1011, with
    // the unit start bit 0x40 masked away.
    int pid() const { return (p[1] & 0x1F) << 8 | p[2]; }
    bool unitStart() const { return p[1] & 0x40; }
    bool priority() const { return p[1] & 0x20; }
    int control() const { return (p[3] >> 4) & 3; }
    int counter() const { return p[3] & 0x0F; }
    bool hasField() const { return control() == 3; }
    int fieldLength() const { return p[4]; }
    uint8_t flags() const { return p[5]; }
};

// Muxes one frame with a fresh buffer; the packets written.
std::vector<uint8_t> Mux(TSMuxer& muxer, const MediaFrame& frame) {
    // This must come before muxFrame, because it declares the stream in the program and a PID the
    // muxer does not know is refused.
    uint16_t pid = muxer.streamPid(4096, frame.getCodecType());
    std::vector<uint8_t> out(static_cast<size_t>(muxer.packetCount(frame)) * 188);
    int n = muxer.muxFrame(pid, out.data(), out.size(), frame);
    EXPECT_GT(n, 0);
    // EXPECT_GT does not end the function, so an error such as -58 gets here. Without the clamp it
    // would turn into a huge size_t and the resize would throw.
    out.resize(static_cast<size_t>(n > 0 ? n : 0) * 188);
    return out;
}

TSMuxer MakeMuxer() {
    // The 256 reappears as the id in the PAT. Program 4096 is listed there with PID 0x1000, and
    // its text becomes the PMT's program info.
    TSMuxer muxer(256);
    muxer.setProgram(4096, "TS stream");
    return muxer;
}

TEST(Crc32Mpeg2Test, CheckValue) {
    const char* text = "123456789";
    EXPECT_EQ(crc32Mpeg2(reinterpret_cast<const uint8_t*>(text), 9), 0x0376E6E7u);
}

TEST(TSMuxerTest, FirstKeyFrameWritesPatPmtThenThePes) {
    TSMuxer muxer = MakeMuxer();
    std::string data(1000, '\x11');
    auto frame = MakeFrame(data, 1, codec::kH264, true, 1, 0);
    frame->setTimestamp(90000);
    std::vector<uint8_t> out = Mux(muxer, *frame);
    ASSERT_GE(out.size(), 4u * 188);
    Packet pat{out.data()}, pmt{out.data() + 188}, first{out.data() + 376};
    EXPECT_EQ(pat.pid(), 0);
    EXPECT_TRUE(pat.unitStart());
    EXPECT_TRUE(pat.priority());
    EXPECT_EQ(pat.counter(), 0);
    EXPECT_EQ(pmt.pid(), 0x1000);
    EXPECT_EQ(pmt.counter(), 0);
    // PAT: pointer, table 0, length 13, id 256, version 1, program 4096 -> 0x1000.
    const uint8_t patBytes[] = {0x00, 0x00, 0xB0, 0x0D, 0x01, 0x00, 0xC3,
                                0x00, 0x00, 0x10, 0x00, 0x10, 0x00};
    // Compared from byte 4, just after the packet header. In 0xC3 the version is bits 5 to 1,
    // giving 1, and the lowest bit marks the table as current.
    EXPECT_EQ(0, std::memcmp(out.data() + 4, patBytes, sizeof(patBytes)));
    const uint8_t pmtHead[] = {0x02, 0x90, 0x20, 0x10, 0x00, 0x43,
                               0x00, 0x00, 0x30, 0x11, 0x10, 0x09};
    // Skips the 4-byte packet header and the pointer byte. Inside the section, 12 fixed bytes and
    // 9 of program text put the stream entry at 21, its 5 bytes put the codec text at 26, and the
    // CRC follows at 31.
    const uint8_t* section = out.data() + 188 + 5;
    EXPECT_EQ(0, std::memcmp(section, pmtHead, sizeof(pmtHead)));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(section + 12), 9), "TS stream");
    const uint8_t entry[] = {0x1B, 0x10, 0x11, 0x00, 0x05};
    EXPECT_EQ(0, std::memcmp(section + 21, entry, sizeof(entry)));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(section + 26), 5), "H264B");
    // Running the CRC over a section together with its own stored CRC gives 0, so the stored value
    // need not be picked out.
    EXPECT_EQ(crc32Mpeg2(section, 35), 0u);  // section length 32 + 3

    EXPECT_EQ(first.pid(), 0x1011);
    EXPECT_EQ(first.counter(), 0);
    EXPECT_TRUE(first.unitStart());
    EXPECT_TRUE(first.priority());
    ASSERT_TRUE(first.hasField());
    EXPECT_EQ(first.flags(), 0x70);  // random access, ES priority, PCR
    // PCR base 90000 with reserved bits and extension 0.
    const uint8_t pcr[] = {0x00, 0x00, 0xAF, 0xC8, 0x7E, 0x00};
    // The base is stored as 33 bits: 90000 >> 1 is 0xAFC8 in the first four bytes, and the lowest
    // bit, here 0, tops the fifth, whose reserved ones make it 0x7E.
    EXPECT_EQ(0, std::memcmp(out.data() + 376 + 6, pcr, 6));
    // The PES header after the adaptation field.
    const uint8_t* pes = out.data() + 376 + 5 + first.fieldLength();
    // The length 0x03F5 is 1013: 1000 data bytes, 3 flag and length bytes, and 10 for the two time
    // stamps. Both stamps hold 90000 and differ only in their leading marker, 0x31 and 0x11.
    const uint8_t pesHead[] = {0,    0,    1,    0xE0, 0x03, 0xF5, 0x8B, 0xC0, 0x0A, 0x31,
                               0x00, 0x05, 0xBF, 0x21, 0x11, 0x00, 0x05, 0xBF, 0x21};
    EXPECT_EQ(0, std::memcmp(pes, pesHead, sizeof(pesHead)));
    // Every later packet of the frame continues the counter and the priority.
    for (size_t i = 4; i < out.size() / 188; ++i) {
        Packet next{out.data() + i * 188};
        EXPECT_EQ(next.pid(), 0x1011);
        // PAT and PMT fill packets 0 and 1 and count on their own PIDs, so packet i is number i -
        // 2 of the frame, counted from 0. The mask wraps the 4-bit counter.
        EXPECT_EQ(next.counter(), static_cast<int>(i - 2) & 0x0F);
        EXPECT_FALSE(next.unitStart());
        EXPECT_TRUE(next.priority());
    }
}

TEST(TSMuxerTest, FrameWithoutDataIsOnePacket) {
    TSMuxer muxer = MakeMuxer();
    MediaFrame frame;
    frame.setKind(1).setMediaType(1).setCodecType(codec::kH264).setFrameType(2);
    std::vector<uint8_t> out = Mux(muxer, frame);
    ASSERT_EQ(out.size(), 188u);
    Packet packet{out.data()};
    EXPECT_FALSE(packet.priority());
    // 184 - 19 header bytes: the field stuffs the rest.
    EXPECT_EQ(packet.fieldLength(), 184 - 19 - 1);
    EXPECT_EQ(out[188 - 19], 0x00);
    EXPECT_EQ(out[188 - 16], 0xE0);
    // A key frame has 0x8B here. The missing bit 0x08 is the PES priority.
    EXPECT_EQ(out[188 - 13], 0x83);
}

// The continuation packets are always full: 183 remaining bytes take a
// one-byte field, 182 a two-byte one.
TEST(TSMuxerTest, ContinuationPacketsFillExactly) {
    for (int tail : {184, 183, 182, 100, 1}) {
        TSMuxer muxer = MakeMuxer();
        // First packet: 184 - 8 (PCR field) = 176 bytes, 19 of them header.
        std::string data(157 + tail, '\x22');
        auto frame = MakeFrame(data, 1, codec::kH264, false, 1, 0);
        std::vector<uint8_t> out = Mux(muxer, *frame);
        ASSERT_EQ(out.size(), 2u * 188) << tail;
        Packet last{out.data() + 188};
        if (tail == 184) {
            EXPECT_FALSE(last.hasField());
        } else {
            ASSERT_TRUE(last.hasField()) << tail;
            // Field and data share 184 bytes, one of them the length byte: a tail of 100 needs a
            // length of 83. A tail of 183 needs length 0, a field without a flags byte, which is
            // why flags are read only below 183.
            EXPECT_EQ(last.fieldLength(), 183 - tail) << tail;
            if (tail < 183) {
                EXPECT_EQ(last.flags(), 0x00) << tail;  // not a key frame
            }
        }
        // The last byte is payload, so the padding lies in the field ahead of the data and not at
        // the packet's end.
        EXPECT_EQ(static_cast<uint8_t>(out.back()), 0x22) << tail;
    }
}

TEST(TSMuxerTest, AudioKeyFrameAlsoSendsTablesAndCodecChangeMovesThePid) {
    TSMuxer muxer = MakeMuxer();
    std::string data(10, 'a');
    auto audio = MakeFrame(data, 2, codec::kG711A, false, 0, 0);
    audio->setFrameType(1);
    std::vector<uint8_t> out = Mux(muxer, *audio);
    ASSERT_EQ(out.size(), 3u * 188);
    EXPECT_EQ(Packet{out.data() + 376}.pid(), 0x1021);
    // 0x1FFF stands for no PCR stream. The value changes to the video PID as soon as a video
    // stream is declared.
    EXPECT_EQ(muxer.pmt().pcrPid(), 0x1FFF);  // audio only: no PCR stream

    auto h264 = MakeFrame(data, 1, codec::kH264, true, 1, 0);
    Mux(muxer, *h264);
    EXPECT_EQ(muxer.pmt().pcrPid(), 0x1011);
    auto h265 = MakeFrame(data, 1, codec::kH265Own, true, 2, 0);
    std::vector<uint8_t> changed = Mux(muxer, *h265);
    EXPECT_EQ(Packet{changed.data() + 376}.pid(), 0x1012);
    EXPECT_EQ(muxer.pmt().pcrPid(), 0x1012);
    // The PMT lists the audio and the new video stream only, version 3.
    const uint8_t* section = changed.data() + 188 + 5;
    // The version goes up once for each change of the stream list: 1 with audio, 2 when H.264
    // joins, 3 when H.265 replaces it. The replacement counts as one step.
    EXPECT_EQ((section[5] >> 1) & 0x1F, 3);
    EXPECT_EQ(muxer.pmt().streams().size(), 2u);
    EXPECT_EQ(muxer.pmt().findStream(0x1011), nullptr);
    EXPECT_EQ(muxer.pmt().findStream(0x1012)->streamType, 0x24);
    EXPECT_EQ(muxer.pmt().findStream(0x1012)->streamId, 0xE1);
}

// The stream type follows the codec family, not the decoder the code picks.
TEST(TSMuxerTest, StreamTypeByCodecFamily) {
    struct Case {
        int codec;
        uint8_t type;
    };
    const Case cases[] = {{1, 0x1B}, {4, 0x1B},   {5, 0x1B},   {10, 0x1B},  {11, 0x1B},
                          {6, 0x24}, {7, 0x24},   {8, 0x24},   {9, 0x24},   {12, 0x24},
                          {2, 0xE0}, {102, 0xF1}, {110, 0xF8}, {255, 0x00}, {3, 0xE1}};
    for (const Case& c : cases) {
        EXPECT_EQ(ts_codec::streamType(c.codec), c.type) << c.codec;
    }
    EXPECT_EQ(ts_codec::codecForStreamType(0x1B), 1);
    // The way back is not an inverse: codecs 6, 7, 8, 9 and 12 share type 0x24, which reads back
    // as 9. A stream type with no match gives 255.
    EXPECT_EQ(ts_codec::codecForStreamType(0x24), 9);
    EXPECT_EQ(ts_codec::codecForStreamType(0x25), 6);
    EXPECT_EQ(ts_codec::codecForStreamType(0x0F), 255);
    TSMuxer muxer = MakeMuxer();
    EXPECT_EQ(muxer.streamPid(4096, 255), TSMuxer::kNoStream);
    EXPECT_EQ(muxer.streamPid(4096, 11), 0x1011);
    EXPECT_EQ(muxer.streamPid(4096, 1), 0x1011);  // same family, same stream
}

TEST(TSMuxerTest, TimeStampsKeepTheLowThirtyThreeBits) {
    TSMuxer muxer = MakeMuxer();
    std::string data(4, 'x');
    auto frame = MakeFrame(data, 1, codec::kH264, false, 1, 0);
    // 2^33 + 5 does not fit in 33 bits, so 5 is left. 5 >> 1 puts 2 in field[5], and the odd bit
    // sets the top of field[6]: 0x80 | 0x7E = 0xFE.
    frame->setTimestamp((int64_t{1} << 33) + 5);
    std::vector<uint8_t> out = Mux(muxer, *frame);
    const uint8_t* field = out.data() + 4;
    EXPECT_EQ(field[2], 0x00);
    EXPECT_EQ(field[5], 0x02);  // base 5: bits 4..1 in byte 4, bit 0 in byte 5's top
    EXPECT_EQ(field[6], 0xFE);
}

// A frame larger than the buffer or than the library carries is refused
// before anything is written.
TEST(TSMuxerTest, RefusesWhatDoesNotFit) {
    TSMuxer muxer = MakeMuxer();
    std::string data(10000, 'x');
    auto frame = MakeFrame(data, 1, codec::kH264, true, 1, 0);
    uint16_t pid = muxer.streamPid(4096, codec::kH264);
    int needed = muxer.packetCount(*frame);
    std::vector<uint8_t> out(static_cast<size_t>(needed) * 188, 0xAB);
    // One byte short is enough to be refused, and the 0xAB fill shows that nothing was written
    // first. The later call with the exact size succeeds, so the refusals do not block the muxer.
    EXPECT_EQ(muxer.muxFrame(pid, out.data(), out.size() - 1, *frame), -58);
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(muxer.muxFrame(0x1234, out.data(), out.size(), *frame), -58);
    EXPECT_EQ(muxer.muxFrame(pid, out.data(), out.size(), *frame), needed);

    std::vector<uint8_t> huge(kMaxTsFramePayload + 1);
    MediaFrame big;
    big.setKind(1).setMediaType(1).setCodecType(codec::kH264).setFrameType(2);
    big.setDataRef(huge.data(), static_cast<uint32_t>(huge.size()));
    EXPECT_EQ(muxer.muxFrame(pid, out.data(), out.size(), big), -58);
    FrameToTSConverter converter;
    MediaFrame* result = nullptr;
    // The converter is handed no output buffer, so this refusal comes from the payload limit and
    // not from a short buffer. The result pointer stays null.
    EXPECT_EQ(converter.convert(big, &result), -58);
    EXPECT_EQ(result, nullptr);
}

TEST(FrameToTSConverterTest, KeyFramesCarryPrivateInfoAndLargeFramesFit) {
    FrameToTSConverter converter;
    std::string data(3 * 1024 * 1024, 'k');  // beyond the old fixed 2 MB buffer
    auto frame = MakeFrame(data, 1, codec::kH264, true, 42, 1000000);
    MediaFrame* out = nullptr;
    ASSERT_EQ(converter.convert(*frame, &out), 0);
    EXPECT_EQ(out->getKind(), 2);
    // The converter takes microseconds and keeps them on the output frame. Only the packets use
    // ticks, so 1000000 becomes 90000 in the stream.
    EXPECT_EQ(out->getTimestamp(), 1000000);
    EXPECT_EQ(out->getDataLength() % 188, 0u);
    EXPECT_GT(out->getDataLength(), data.size());
    const uint8_t* first = out->getData() + 376;
    // Bit 0x02 of the flags announces private data. Its length follows the 6-byte PCR at byte 12,
    // so the 28-byte key frame block starts at 13 and its frame number lies 10 bytes further on.
    ASSERT_EQ(first[5] & 0x02, 0x02);
    EXPECT_EQ(first[12], 28);        // private data length after the PCR
    EXPECT_EQ(first[13 + 10], 42);   // frame number
    EXPECT_EQ(first[13 + 0], 0x90);  // 90000 ticks
    const std::string small = data.substr(0, 10);
    auto audio = MakeFrame(small, 2, 107, false, 0, 0);
    EXPECT_EQ(converter.convert(*audio, &out), 0);
    auto none = MakeFrame(small, 1, 255, true, 0, 0);
    // Codec 255 has no stream type, so there is no PID to mux into and the frame is refused even
    // though it is a small key frame.
    EXPECT_EQ(converter.convert(*none, &out), -58);
}

}  // namespace
