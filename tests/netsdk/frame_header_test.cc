// The device frame header library, which the network library, the player and
// the control share: the fields at their offsets, the refusal of short blocks
// and lying lengths, and a writer that gives back the bytes it was read from.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "netsdk/wire/frame_header.h"

namespace {

using namespace device_frame;

// A header written byte by byte as the device sends it, in a block of size
// bytes (the payload bytes are 0xAA).
std::vector<uint8_t> DeviceBlock(uint8_t type, uint8_t codec, uint8_t b18, uint8_t b19,
                                 uint16_t b20, uint8_t b22, uint32_t payload, size_t size) {
    std::vector<uint8_t> block(size, 0xAA);
    // clang-format off
    const uint8_t header[28] = {
        0x7a, 0x72, type, 0,
        0x04, 0x03, 0x02, 0x01,  // frame number
        0xff, 0xff, 0xff, 0xff,  // time stamp
        0x10, 0x20, 0x30, 0x40,  // seconds
        codec, 0, b18, b19,
        uint8_t(b20), uint8_t(b20 >> 8), b22, 0,
        uint8_t(payload), uint8_t(payload >> 8), uint8_t(payload >> 16), uint8_t(payload >> 24)};
    // clang-format on
    std::memcpy(block.data(), header, std::min(size, sizeof header));
    return block;
}

TEST(DeviceFrameHeader, NamedFieldsOfVideoAndAudio) {
    DeviceFrameHeader video{};
    std::vector<uint8_t> block = DeviceBlock(0x81, kH265, 0x80, 0x07, 1080, 25, 10, 38);
    ASSERT_TRUE(Read(block.data(), 38, &video));
    EXPECT_EQ(video.marker, kMarker);
    EXPECT_EQ(TypeOf(video), kVideoKey);  // bit 7 means nothing
    EXPECT_TRUE(IsKeyFrame(video));
    EXPECT_EQ(video.frame_number, 0x01020304u);
    EXPECT_EQ(video.timestamp_ms, 0xffffffffu);
    EXPECT_EQ(video.seconds, 0x40302010u);
    EXPECT_EQ(video.codec, kH265);
    EXPECT_EQ(video.format.width, 1920);
    EXPECT_EQ(video.size.height, 1080);
    EXPECT_EQ(video.frame_rate, 25);
    EXPECT_EQ(video.payload_length, 10u);

    DeviceFrameHeader audio{};
    block = DeviceBlock(kAudio, kG711A, 1, 16, 8000, 0, 320, 28 + 320);
    ASSERT_TRUE(Read(block.data(), 28 + 320, &audio));
    EXPECT_TRUE(IsAudio(audio));
    EXPECT_EQ(audio.format.audio.channels, 1);
    EXPECT_EQ(audio.format.audio.bits_per_sample, 16);
    EXPECT_EQ(audio.size.sample_rate, 8000);
    EXPECT_EQ(audio.payload_length, 320u);
}

TEST(DeviceFrameHeader, ShortBlocksAndLyingLengthsAreRefused) {
    struct Case {
        const char* what;
        uint32_t payload;
        size_t size;
        size_t length;
        bool read;
    } cases[] = {
        {"header only", 0, 28, 28, true},
        {"payload exactly there", 5, 33, 33, true},
        {"27 bytes", 0, 28, 27, false},
        {"payload one byte short", 6, 33, 33, false},
        {"payload of 5 in 32 bytes", 5, 32, 32, false},
        {"payload of 4 GiB in 64 bytes", 0xffffffffu, 64, 64, false},
        {"payload beyond any int length", 0xffffffffu, 64, INT_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> block = DeviceBlock(3, kH264, 0, 0, 0, 0, c.payload, c.size);
        DeviceFrameHeader header{};
        header.frame_number = 77;
        EXPECT_EQ(Read(block.data(), c.length, &header), c.read);
        EXPECT_EQ(header.frame_number, c.read ? 0x01020304u : 77u);
        EXPECT_EQ(header.marker, c.read ? kMarker : 0);
    }
    DeviceFrameHeader header{};
    EXPECT_FALSE(Read(nullptr, 64, &header));
    EXPECT_EQ(header.marker, 0);
}

// Blocks are changed in place (a recording's time stamp) and written anew (talk
// packets, the .dat file): every byte comes back, the reserved ones included.
TEST(DeviceFrameHeader, WritesBackTheBytesItRead) {
    std::vector<uint8_t> block = DeviceBlock(0x83, kH264, 0x80, 0x02, 720, 30, 0, 28);
    block[3] = 0x5A;
    block[17] = 0xA5;
    block[23] = 0x3C;
    std::vector<uint8_t> written(kHeaderSize);
    Encode(Decode(block.data()), written.data());
    EXPECT_EQ(written, block);
}

}  // namespace
