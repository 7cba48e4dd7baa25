/*
 * Checks that SNAVFrameHead reads and writes a 40-byte frame head without changing a byte. The
 * samples are hex text, a 10-byte marker followed by 30 bytes of fields, which Bytes turns into a
 * buffer. A sample is parsed, compared getter by getter with the expected values, and written out
 * again for comparison with the input. Short buffers and altered markers then show that a refused
 * parse keeps the earlier fields.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/technic/sn_av_frame_head.h"

namespace {

// Blanks are skipped one at a time between pairs, so "0F 4240" gives 0F, 42 and 40. The loop needs
// two characters to go on, so a lone last digit is dropped.
std::vector<uint8_t> Bytes(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

const std::string kMarkerHex = "68 68 68 68 68 7A 6F 72 61 74 ";

struct HeadCase {
    const char* name;
    std::string hex;  // the 30 bytes after the marker
    uint32_t frameNumber;
    uint64_t timestamp;
    int32_t dataLength;
    uint8_t frameType, aux2, mediaType, codecType, rate;
    uint16_t reserved26, reserved36, reserved38;
};

// Numbers are stored high byte first. The timestamp's high word comes before its low word, so
// 00000001 00000000 is 4294967296, and a length of 80000000 is read as the signed INT32_MIN and
// accepted. The bytes 11, 22 and 33 of the last row have no expected field; only the comparison
// after writing covers them.
const HeadCase kCases[] = {
    {"zero", "00000000 00000000 00000000 00000000 0000 00 00 00 00 00 00 00 00 0000 0000", 0, 0, 0,
     0, 0, 0, 0, 0, 0, 0, 0},
    {"key video", "00000007 00000000 000F4240 00001000 0000 01 03 00 00 01 01 19 00 0000 0000", 7,
     1000000, 4096, 1, 3, 1, 1, 25, 0, 0, 0},
    {"timestamp high word",
     "FFFFFFFF 00000001 00000000 00000010 0000 02 00 00 00 01 09 1E 00 0000 0000", 0xFFFFFFFF,
     4294967296ull, 16, 2, 0, 1, 9, 30, 0, 0, 0},
    {"negative length",
     "00000001 00000000 00000001 80000000 0000 00 00 00 00 02 66 00 00 0000 0000", 1, 1, INT32_MIN,
     0, 0, 2, 102, 0, 0, 0, 0},
    {"reserved fields",
     "12345678 9ABCDEF0 0FEDCBA9 7FFFFFFF BEEF 02 FF 11 22 01 06 3C 33 CAFE F00D", 0x12345678,
     0x9ABCDEF00FEDCBA9ull, 0x7FFFFFFF, 2, 0xFF, 1, 6, 60, 0xBEEF, 0xCAFE, 0xF00D},
};

TEST(SNAVFrameHeadTest, ReadsAndWritesEveryCaseByteForByte) {
    for (const HeadCase& c : kCases) {
        std::vector<uint8_t> wire = Bytes(kMarkerHex + c.hex);
        ASSERT_EQ(wire.size(), 40u) << c.name;
        SNAVFrameHead head;
        ASSERT_TRUE(head.parseFrameHead(wire.data(), 40)) << c.name;
        EXPECT_EQ(head.getFrameNumber(), c.frameNumber) << c.name;
        EXPECT_EQ(head.getTimestamp(), c.timestamp) << c.name;
        EXPECT_EQ(head.getDataLength(), c.dataLength) << c.name;
        EXPECT_EQ(head.getFrameType(), c.frameType) << c.name;
        EXPECT_EQ(head.getAux2(), c.aux2) << c.name;
        EXPECT_EQ(head.getMediaType(), c.mediaType) << c.name;
        EXPECT_EQ(head.getCodecType(), c.codecType) << c.name;
        EXPECT_EQ(head.getRate(), c.rate) << c.name;
        EXPECT_EQ(head.reserved26, c.reserved26) << c.name;
        EXPECT_EQ(head.reserved36, c.reserved36) << c.name;
        EXPECT_EQ(head.reserved38, c.reserved38) << c.name;
        // The filling makes a byte that writeFrameHead leaves untouched differ from the zeros in
        // most samples.
        std::vector<uint8_t> written(40, 0xAA);
        ASSERT_TRUE(head.writeFrameHead(written.data(), 40));
        EXPECT_EQ(written, wire) << c.name;
    }
}

TEST(SNAVFrameHeadTest, RefusesShortInputAndWrongMarkers) {
    std::vector<uint8_t> wire = Bytes(kMarkerHex + kCases[1].hex);
    SNAVFrameHead head;
    EXPECT_FALSE(head.parseFrameHead(nullptr, 40));
    EXPECT_FALSE(head.parseFrameHead(wire.data(), 39));
    for (int i = 0; i < 10; ++i) {
        std::vector<uint8_t> broken = wire;
        // Flips one bit, which turns 'h' into 'H': each of the ten marker positions counts, and so
        // does its case.
        broken[i] ^= 0x20;
        EXPECT_FALSE(head.parseFrameHead(broken.data(), 40)) << i;
    }
    EXPECT_EQ(head.getFrameNumber(), 0u);  // a refused parse keeps the old fields
    ASSERT_TRUE(head.parseFrameHead(wire.data(), 40));
    // This sample carries frame number 0xFFFFFFFF, so reading 7 afterwards shows that the refused
    // parse did not take it over.
    std::vector<uint8_t> other = Bytes(kMarkerHex + kCases[2].hex);
    other[3] = 'x';
    EXPECT_FALSE(head.parseFrameHead(other.data(), 40));
    EXPECT_EQ(head.getFrameNumber(), 7u);
    EXPECT_FALSE(head.writeFrameHead(wire.data(), 39));
    EXPECT_EQ(SNAVFrameHead::headSize(), 40);
}

}  // namespace
