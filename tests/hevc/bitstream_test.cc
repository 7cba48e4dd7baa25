// Bit reader, emulation-prevention removal and start-code search.
#include <gtest/gtest.h>

#include <vector>

#include "player/hevc/base/h265d_bitstream.h"
#include "player/hevc/syntax/h265d_nal.h"

namespace {

using namespace h265d;

// The reader is set up on the vector's own data, so each test keeps its vector in a named variable
// that outlives the reader.
H265D_Bitstream reader(const std::vector<uint8_t>& bytes) {
    H265D_Bitstream bs;
    h265d_bs_init(&bs, bytes.data(), static_cast<int32_t>(bytes.size()));
    return bs;
}

TEST(HevcBitstream, ExpGolombCodes) {
    // The 24 bits split into 00111, 00100, 011, 010, a single 1 and seven zeros. The last read
    // therefore meets zeros up to the end and never finds the one bit that closes a prefix.
    std::vector<uint8_t> b = {0b00111001, 0b00011010, 0b10000000};
    auto bs = reader(b);
    EXPECT_EQ(h265d_bs_read_ue(&bs), 6u);  // 00111
    EXPECT_EQ(h265d_bs_read_se(&bs), 2);   // 00100
    EXPECT_EQ(h265d_bs_read_se(&bs), -1);  // 011
    EXPECT_EQ(h265d_bs_read_se(&bs), 1);   // 010
    EXPECT_EQ(h265d_bs_read_bit(&bs), 1u);
    EXPECT_EQ(h265d_bs_read_ue(&bs), 0xFFFFFFFFu) << "data ends inside the prefix";
    EXPECT_TRUE(h265d_bs_overread(&bs));
    const std::vector<uint8_t> long_prefix = {0x00, 0x00};
    auto bs2 = reader(long_prefix);
    EXPECT_EQ(h265d_bs_read_se(&bs2), 0x7FFFFFFF) << "the data ends inside the prefix";
}

TEST(HevcBitstream, FixedLengthAndAlignment) {
    std::vector<uint8_t> b = {0xDE, 0xAD, 0xBE, 0xEF, 0x12};
    auto bs = reader(b);
    EXPECT_EQ(h265d_bs_read_bits(&bs, 4), 0xDu);
    // Starts at bit 4, so the 32 bits are put together from parts of five bytes and the position
    // becomes 36.
    EXPECT_EQ(h265d_bs_read_bits(&bs, 32), 0xEADBEEF1u);
    // From bit 36 this moves to 40, the end of the data, so the next read lies wholly past it.
    h265d_bs_byte_align(&bs);
    EXPECT_EQ(bs.iBitPos, 40);
    EXPECT_EQ(h265d_bs_read_bits(&bs, 8), 0u) << "past the end reads zero";
    EXPECT_LT(bs.iCacheBits, 0);
}

TEST(HevcBitstream, MoreRbspData) {
    // The first holds just the stop bit, the second one data bit before the stop bit. The third
    // has a data byte, then a stop bit followed by zero bytes, which must not count as data.
    const std::vector<uint8_t> b1 = {0x80}, b2 = {0xC0}, b3 = {0xA0, 0x80, 0x00, 0x00};
    auto stop_only = reader(b1);
    EXPECT_EQ(h265d_bs_more_rbsp_data(&stop_only), 0);
    auto more = reader(b2);
    EXPECT_EQ(h265d_bs_more_rbsp_data(&more), 1);
    h265d_bs_skip_bits(&more, 1);
    EXPECT_EQ(h265d_bs_more_rbsp_data(&more), 0);
    auto trailing_zeros = reader(b3);
    h265d_bs_skip_bits(&trailing_zeros, 8);
    EXPECT_EQ(h265d_bs_more_rbsp_data(&trailing_zeros), 0);
}

TEST(HevcBitstream, EmulationPreventionRemoval) {
    // Each input starts with the two NAL header bytes, which the expected output leaves out. The
    // cases cover two removals in one unit, a 03 kept after three zeros, a second 03 kept after a
    // removed one, and a 03 kept after a single zero.
    struct {
        std::vector<uint8_t> in, out;
    } cases[] = {
        {{0x40, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x00, 0x00, 0x01}},
        {{0x40, 0x01, 0x00, 0x00, 0x00, 0x03}, {0x00, 0x00, 0x00, 0x03}},
        {{0x40, 0x01, 0x00, 0x00, 0x03, 0x03}, {0x00, 0x00, 0x03}},
        {{0x40, 0x01, 0x05, 0x00, 0x03}, {0x05, 0x00, 0x03}},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> buf = c.in;
        // Output goes into the same buffer from offset 2, so removal has to work in place; n
        // counts the payload bytes without the header.
        int32_t n = h265d_remove_emulation_prevention(buf.data(), static_cast<int32_t>(buf.size()),
                                                      buf.data() + 2);
        EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 2, buf.begin() + 2 + n), c.out);
    }
}

TEST(HevcBitstream, StartCodes) {
    int32_t off = 0, len = 0;
    // With four zeros before the 01, the four-byte start code begins at offset 1 and the first
    // zero is left outside it.
    std::vector<uint8_t> a = {0x00, 0x00, 0x00, 0x00, 0x01, 0x40};
    ASSERT_NE(h265d_find_start_code(a.data(), 6, &off, &len), nullptr);
    EXPECT_EQ(off, 1);
    EXPECT_EQ(len, 4);
    std::vector<uint8_t> tail = {0x12, 0x00, 0x00, 0x01};
    ASSERT_NE(h265d_find_start_code(tail.data(), 4, &off, &len), nullptr);
    EXPECT_EQ(off, 1);
    EXPECT_EQ(len, 3);
    // The length of 2 cuts the data off before the code is complete, so none is found and the
    // offset becomes -1.
    EXPECT_EQ(h265d_find_start_code(tail.data(), 2, &off, &len), nullptr);
    EXPECT_EQ(off, -1);
    std::vector<uint8_t> none = {0x00, 0x00, 0x02, 0x00};
    EXPECT_EQ(h265d_find_start_code(none.data(), 4, &off, &len), nullptr);
}

}  // namespace
