// The bitstream helpers the decoders, the recorders and hevcdec share: start
// codes and units of an Annex B stream, emulation-prevention removal, the bit
// reader and the start of an H.265 sequence parameter set.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "player/bitstream/annex_b.h"
#include "player/bitstream/emulation_prevention.h"
#include "player/bitstream/h264_bit_reader.h"
#include "player/bitstream/h265_sps_prefix.h"
#include "tests/decode/decode_fixtures.h"
#include "tests/support/bit_writer.h"
#include "tests/support/files.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_support::BitWriter;

TEST(AnnexB, FindsThreeAndFourByteStartCodes) {
    struct Case {
        const char* what;
        Bytes data;
        size_t from;
        size_t three;  // FindStartCode
        size_t four;   // FindFourByteStartCode
    };
    // Results are offsets from the start of the data, not from `from`, and the size of the data
    // stands for "not found". Where a zero precedes 00 00 01, the four-byte search answers one
    // less than the three-byte search, provided that zero isn't before `from`.
    const Case cases[] = {
        {"three-byte code first", {0, 0, 1, 0x67}, 0, 0, 4},
        {"four-byte code first", {0, 0, 0, 1, 0x67}, 0, 1, 0},
        {"four-byte code behind more zeros", {0, 0, 0, 0, 1, 0x40}, 0, 2, 1},
        {"code that ends the data", {0x12, 0, 0, 1}, 0, 1, 4},
        {"no code", {0, 0, 2, 0, 0, 0}, 0, 6, 6},
        {"a one without two zeros", {1, 0, 1, 0, 1}, 0, 5, 5},
        {"searched from behind the first code", {0, 0, 1, 5, 0, 0, 0, 1, 6}, 1, 5, 4},
        {"the zero before the prefix lies before from", {0, 0, 0, 1, 7}, 1, 1, 5},
        {"too short", {0, 0}, 0, 2, 2},
        {"empty", {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(annexb::FindStartCode(c.data.data(), c.data.size(), c.from), c.three);
        EXPECT_EQ(annexb::FindFourByteStartCode(c.data.data(), c.data.size(), c.from), c.four);
    }
}

TEST(AnnexB, SplitsUnitsBetweenStartCodes) {
    struct Case {
        const char* what;
        Bytes data;
        std::vector<std::pair<size_t, size_t>> units;  // offset and size
        std::vector<size_t> trimmed;
    };
    // A unit runs up to the next 00 00 01, so the extra zero of a four-byte code still counts
    // towards the unit before it. In the first case {3, 3} is 67 01 00, and TrimTrailingZeros()
    // brings it down to 2.
    const Case cases[] = {
        {"three- and four-byte codes",
         {0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 2},
         {{3, 3}, {9, 2}},
         {2, 2}},
        {"bytes before the first code belong to no unit", {7, 7, 0, 0, 1, 0x65}, {{5, 1}}, {1}},
        {"two codes in a row", {0, 0, 1, 0, 0, 1, 0x41}, {{3, 0}, {6, 1}}, {0, 1}},
        {"zeros that end the data stay in the last unit", {0, 0, 1, 0x41, 0, 0}, {{3, 3}}, {1}},
        {"a code that ends the data starts no unit", {0, 0, 1, 0x41, 0, 0, 1}, {{3, 1}}, {1}},
        {"no code", {0x65, 1, 2}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        annexb::UnitScanner scanner(c.data.data(), c.data.size());
        std::vector<std::pair<size_t, size_t>> units;
        std::vector<size_t> trimmed;
        annexb::Unit unit;
        while (scanner.Next(&unit)) {
            units.emplace_back(unit.data - c.data.data(), unit.size);
            trimmed.push_back(annexb::TrimTrailingZeros(unit.data, unit.size));
        }
        EXPECT_EQ(units, c.units);
        EXPECT_EQ(trimmed, c.trimmed);
    }
    // A null pointer yields no unit, whatever size comes with it.
    annexb::UnitScanner none(nullptr, 10);
    annexb::Unit unit;
    EXPECT_FALSE(none.Next(&unit));
}

TEST(EmulationPrevention, DropsThe03AfterTwoZeroBytes) {
    struct Case {
        const char* what;
        Bytes in;
        size_t capacity;
        Bytes out;
        bool whole;
    };
    // Dropping an 03 starts the count of zeros again, which is why a second 03 right behind it
    // stays. A dropped byte needs no room: 3 bytes hold all of 01 00 00 03, while one more data
    // byte makes `whole` false.
    const Case cases[] = {
        {"two escapes", {0, 0, 3, 0, 0, 3, 1}, 16, {0, 0, 0, 0, 1}, true},
        {"an 03 behind a removed one is data", {0, 0, 3, 3, 0x11}, 16, {0, 0, 3, 0x11}, true},
        {"three zeros before the 03", {0, 0, 0, 3}, 16, {0, 0, 0}, true},
        {"one zero is not enough", {5, 0, 3}, 16, {5, 0, 3}, true},
        {"an escape that ends the unit", {7, 0, 0, 3}, 16, {7, 0, 0}, true},
        {"full with only an escape left", {1, 0, 0, 3}, 3, {1, 0, 0}, true},
        {"full with data left", {1, 0, 0, 3, 4}, 3, {1, 0, 0}, false},
        {"no room at all", {1}, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One guard byte beyond the capacity, checked after the call, shows a write past the end.
        Bytes out(c.capacity + 1, 0xEE);
        const annexb::Unescaped result =
            annexb::RemoveEmulationPrevention(c.in.data(), c.in.size(), out.data(), c.capacity);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + result.size), c.out);
        EXPECT_EQ(result.whole, c.whole);
        EXPECT_EQ(out[c.capacity], 0xEE) << "written beyond the capacity";
    }
    // Input and output may be the same memory, because bytes are only ever removed and writing
    // can't overtake reading. The two header bytes are left out of the call.
    Bytes in_place = {0x42, 0x01, 0, 0, 3, 1, 0, 0, 3};
    const annexb::Unescaped result = annexb::RemoveEmulationPrevention(
        in_place.data() + 2, in_place.size() - 2, in_place.data() + 2, in_place.size());
    EXPECT_EQ(Bytes(in_place.begin() + 2, in_place.begin() + 2 + result.size),
              (Bytes{0, 0, 1, 0, 0}));
}

TEST(H264BitReader, ReadsExpGolombCodes) {
    BitWriter w;
    // 0xFFFFFFFE is the largest value with 31 leading zeros: value + 1 fills 32 bits, so the code
    // is 63 bits long. In the signed list 2147483647 maps to the unsigned code 4294967293.
    const uint32_t unsignedValues[] = {0, 1, 2, 3, 7, 254, 65535, 0xFFFFFFFEu};
    const int32_t signedValues[] = {0, 1, -1, 2, -2, 127, -128, 2147483647};
    for (uint32_t v : unsignedValues) {
        w.ue(v);
    }
    for (int32_t v : signedValues) {
        w.se(v);
    }
    // The writer takes the value first and the width second. These five bits come out right only
    // if the codes before them consumed exactly their own length.
    w.u(0x15, 5);
    const std::vector<uint8_t> bytes = w.rbsp();
    H264BitReader r(bytes.data(), bytes.size());
    for (uint32_t v : unsignedValues) {
        EXPECT_EQ(r.readUe(), v);
    }
    for (int32_t v : signedValues) {
        EXPECT_EQ(r.readSe(), v);
    }
    EXPECT_EQ(r.readBits(5), 0x15u);
    EXPECT_FALSE(r.overrun());
}

TEST(H264BitReader, AFailedReadYieldsZeroAndKeepsThePosition) {
    const uint8_t bytes[] = {0x00, 0x01, 0xFF};
    H264BitReader r(bytes, 2);  // the third byte is beyond the bound
    EXPECT_EQ(r.readBits(4), 0u);
    EXPECT_EQ(r.bitPosition(), 4u);
    // 11 zeros then a one: the code needs 11 more bits than the bound holds.
    EXPECT_EQ(r.readUe(), 0u);
    EXPECT_TRUE(r.overrun());
    EXPECT_EQ(r.bitPosition(), 4u);
    // 12 bits are left, one fewer than asked for, so nothing is consumed. The next read of exactly
    // 12 succeeds although overrun() is already set.
    EXPECT_EQ(r.readBits(13), 0u);
    EXPECT_EQ(r.bitPosition(), 4u);
    EXPECT_EQ(r.readBits(12), 1u);
    EXPECT_EQ(r.readFlag(), 0u);
    EXPECT_EQ(r.readBits(0), 0u);
    EXPECT_EQ(r.readBits(33), 0u);

    const uint8_t zeros[] = {0, 0, 0, 0, 0, 0};
    H264BitReader z(zeros, sizeof zeros);  // a leading-zero scan that never ends
    // All 48 bits are zero, so the scan has to stop at the bound and put the position back to the
    // start.
    EXPECT_EQ(z.readUe(), 0u);
    EXPECT_EQ(z.bitPosition(), 0u);
}

TEST(H264BitReader, SkipsWithinTheBoundOnly) {
    const uint8_t bytes[] = {0xFF, 0x0F};
    H264BitReader r(bytes, sizeof bytes);
    r.skipBits(12);
    EXPECT_EQ(r.bitPosition(), 12u);
    r.skipBits(5);
    EXPECT_TRUE(r.overrun());
    EXPECT_EQ(r.bitPosition(), 12u);
    // The refused skip took nothing: the four bits left are the low half of 0x0F.
    EXPECT_EQ(r.readBits(4), 0xFu);
}

// The first sequence parameter set of a stream as ffmpeg reads it: the
// prefix's fields, or -1 for a field the trace does not name.
std::vector<int64_t> tracedPrefix(const std::string& trace) {
    // The names stand in the same order as the members in fieldsOf(), since the two lists are
    // compared element by element.
    std::vector<int64_t> fields;
    for (const char* name :
         {"sps_max_sub_layers_minus1", "sps_seq_parameter_set_id", "chroma_format_idc",
          "pic_width_in_luma_samples", "pic_height_in_luma_samples", "bit_depth_luma_minus8",
          "bit_depth_chroma_minus8", "log2_max_pic_order_cnt_lsb_minus4",
          "sps_max_dec_pic_buffering_minus1[0]"}) {
        fields.push_back(decode_test::tracedField(trace, name));
    }
    return fields;
}

std::vector<int64_t> fieldsOf(const H265SpsPrefix& s) {
    return {s.sps_max_sub_layers_minus1,
            s.sps_seq_parameter_set_id,
            s.chroma_format_idc,
            s.pic_width_in_luma_samples,
            s.pic_height_in_luma_samples,
            s.bit_depth_luma_minus8,
            s.bit_depth_chroma_minus8,
            s.log2_max_pic_order_cnt_lsb_minus4,
            s.sps_max_dec_pic_buffering_minus1};
}

// 4:4:4 (with its separate colour plane flag), a conformance window, 10 bits,
// B-frames and more references.
TEST(H265SpsPrefix, ReadsFixturesAsFfmpegDoes) {
    for (const char* name : {"h265_444", "h265_crop", "h265_main10", "h265_bframes", "h265_refs"}) {
        SCOPED_TRACE(name);
        const std::string path = test_support::fixturePath("live", std::string(name) + ".265");
        const Bytes bytes = test_support::readFile(path);
        annexb::UnitScanner units(bytes.data(), bytes.size());
        annexb::Unit unit;
        // Runs on to the first sequence parameter set: the type is the six bits below the top bit
        // of the first header byte, and 33 marks an SPS. The body is empty because Next() does the
        // advancing.
        while (units.Next(&unit) && (unit.size < 2 || ((unit.data[0] >> 1) & 0x3F) != 33)) {
        }
        ASSERT_GT(unit.size, 2u);
        // Unescaping never lengthens the data, so the size of the unit is room enough; the buffer
        // is then cut to what was written.
        Bytes rbsp(unit.size);
        rbsp.resize(annexb::RemoveEmulationPrevention(unit.data + 2, unit.size - 2, rbsp.data(),
                                                      rbsp.size())
                        .size);
        H264BitReader r(rbsp.data(), rbsp.size());
        H265SpsPrefix sps;
        ASSERT_TRUE(ReadH265SpsPrefix(r, &sps));
        EXPECT_TRUE(sps.size_read);
        // Needs ffmpeg on the path. The trace_headers filter logs each syntax element it parses,
        // and the log goes to stderr, hence 2>&1.
        const Bytes out =
            test_support::commandOutput("ffmpeg -v trace -nostdin -i '" + path +
                                        "' -c copy -bsf:v trace_headers -f null - 2>&1");
        EXPECT_EQ(fieldsOf(sps), tracedPrefix(std::string(out.begin(), out.end())));
    }
}

struct PrefixShape {
    uint32_t subLayers = 0;  // sps_max_sub_layers_minus1
    // Adds 88 bits of profile data for each sub-layer, which the reader must step over.
    bool subLayerProfiles = false;
    // If false, ordering information is written for the highest sub-layer only.
    bool everySubLayer = true;
    bool chroma444 = false;
    bool window = false;
};

// The prefix as an encoder writes it, buffering 3 + i for sub-layer i, then a
// few bits of what follows.
Bytes prefixRbsp(const PrefixShape& s) {
    BitWriter w;
    w.u(1, 4).u(s.subLayers, 3).u(1, 1);
    // 32 + 56 + 8 bits make the 96 bits of the general part, which is there even without
    // sub-layers.
    w.u(0x01600000, 32).u(0, 56).u(120, 8);  // general profile, tier, flags and level
    for (uint32_t i = 0; i < s.subLayers; ++i) {
        w.u(s.subLayerProfiles, 1).u(1, 1);
    }
    // With sub-layers present, the flag pairs are padded to eight. Three sub-layers use 6 bits, so
    // 2 * 5 = 10 more follow; with none there is no padding at all.
    w.u(0, 2 * (s.subLayers > 0 ? 8 - static_cast<int>(s.subLayers) : 0));
    for (uint32_t i = 0; i < s.subLayers; ++i) {
        if (s.subLayerProfiles) {
            // Mostly ones, so that a reader that skips the wrong number of bits lands on wrong
            // values soon.
            w.u(0x01600000, 32).u(0xFFFFFFFF, 32).u(0xFFFFFF, 24);
        }
        w.u(0xFF, 8);  // sub_layer_level_idc
    }
    w.ue(5).ue(s.chroma444 ? 3 : 1);
    if (s.chroma444) {
        w.u(0, 1);
    }
    w.ue(1920).ue(1080).u(s.window, 1);
    if (s.window) {
        w.ue(0).ue(0).ue(0).ue(4);
    }
    w.ue(2).ue(2).ue(8).u(s.everySubLayer, 1);
    // Both ends are inclusive. With 6 and no separate entries, one triple is written, for i = 6,
    // and its buffering value is 9.
    for (uint32_t i = s.everySubLayer ? 0 : s.subLayers; i <= s.subLayers; ++i) {
        w.ue(3 + i).ue(i).ue(0);
    }
    // 0x5A marks the spot right behind the prefix, where the caller expects the reader to stand.
    return w.u(0x5A, 8).rbsp();
}

TEST(H265SpsPrefix, SubLayersAndWhatTheyCarry) {
    const PrefixShape shapes[] = {
        {},
        {3, false, true, false, false},
        {6, true, false, true, true},
        {2, true, true, false, true},
    };
    for (const PrefixShape& shape : shapes) {
        SCOPED_TRACE(shape.subLayers);
        const Bytes rbsp = prefixRbsp(shape);
        H264BitReader r(rbsp.data(), rbsp.size());
        H265SpsPrefix sps;
        ASSERT_TRUE(ReadH265SpsPrefix(r, &sps));
        // The buffering value expected is that of the highest sub-layer: 3 + 3 = 6 for the second
        // shape, whether or not the lower ones were written.
        EXPECT_EQ(fieldsOf(sps), (std::vector<int64_t>{shape.subLayers, 5, shape.chroma444 ? 3 : 1,
                                                       1920, 1080, 2, 2, 8, 3 + shape.subLayers}));
        EXPECT_EQ(r.readBits(8), 0x5Au) << "the reader stops behind the prefix";
    }
}

TEST(H265SpsPrefix, RefusesSevenSubLayersAndSetsThatEnd) {
    PrefixShape seven;
    seven.subLayers = 7;
    Bytes rbsp = prefixRbsp(seven);
    H265SpsPrefix sps;
    H264BitReader r(rbsp.data(), rbsp.size());
    EXPECT_FALSE(ReadH265SpsPrefix(r, &sps));
    EXPECT_FALSE(sps.size_read);
    // 4 bits of id and 3 bits of count. Stopping here matters because the fields that follow are
    // laid out by that count.
    EXPECT_EQ(r.bitPosition(), 7u) << "nothing read after the sub-layer count";

    // Cut in the ordering information: the size is known, the rest is not.
    rbsp = prefixRbsp({});
    // The set takes 24 bytes with its stop bit. The 21 left are 168 bits, which end right before
    // the flag that opens the ordering information.
    H264BitReader cut(rbsp.data(), rbsp.size() - 3);
    // Cleared between the runs, so that a field left from the run before can't pass for one just
    // read.
    sps = {};
    EXPECT_FALSE(ReadH265SpsPrefix(cut, &sps));
    EXPECT_TRUE(sps.size_read);
    EXPECT_EQ(sps.pic_height_in_luma_samples, 1080u);

    // Cut in the profile: nothing is.
    H264BitReader early(rbsp.data(), 8);
    sps = {};
    EXPECT_FALSE(ReadH265SpsPrefix(early, &sps));
    EXPECT_FALSE(sps.size_read);
}

}  // namespace
