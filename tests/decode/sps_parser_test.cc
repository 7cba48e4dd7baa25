/*
 * Checks the reading of an H.264 sequence parameter set, from the raw stream up to the coded
 * picture size. One group runs recorded streams through readFrameSps and compares the record with
 * ffmpeg's trace of the same stream. The other builds its input by hand: findSpsStartCode and
 * NalReader get byte arrays, while most InterpretSps cases write fields with BitWriter and pass
 * them through parse. The fields have no markers between them, so the order and width of the
 * writes must follow the syntax exactly; one bit too many shifts everything after it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "player/decode/nal_reader.h"
#include "player/decode/sps_parser.h"
#include "tests/decode/decode_fixtures.h"
#include "tests/support/bit_writer.h"

namespace {

using test_support::BitWriter;
using test_support::h264Nal;

// Our record's fields under the names of ffmpeg's trace.
std::map<std::string, int64_t> traceNames(const SeqParameterSet& s) {
    const VuiParameters& v = s.vui_seq_parameters;
    const HrdParameters& h = v.nal_hrd_parameters;
    // The names on the left must match the trace letter for letter, because a name the trace does
    // not use is silently left out of the comparison. The casts on the two timing fields make a
    // stored value with its top bit set compare as a large positive number: -2 becomes 4294967294.
    std::map<std::string, int64_t> f = {
        {"profile_idc", s.profile_idc},
        {"constraint_set0_flag", s.constrained_set0_flag},
        {"constraint_set1_flag", s.constrained_set1_flag},
        {"constraint_set2_flag", s.constrained_set2_flag},
        {"constraint_set3_flag", s.constrained_set3_flag},
        {"level_idc", s.level_idc},
        {"seq_parameter_set_id", s.seq_parameter_set_id},
        {"chroma_format_idc", s.chroma_format_idc},
        {"bit_depth_luma_minus8", s.bit_depth_luma_minus8},
        {"bit_depth_chroma_minus8", s.bit_depth_chroma_minus8},
        {"seq_scaling_matrix_present_flag", s.seq_scaling_matrix_present_flag},
        {"log2_max_frame_num_minus4", s.log2_max_frame_num_minus4},
        {"pic_order_cnt_type", s.pic_order_cnt_type},
        {"log2_max_pic_order_cnt_lsb_minus4", s.log2_max_pic_order_cnt_lsb_minus4},
        {"max_num_ref_frames", s.num_ref_frames},
        {"gaps_in_frame_num_allowed_flag", s.gaps_in_frame_num_value_allowed_flag},
        {"pic_width_in_mbs_minus1", s.pic_width_in_mbs_minus1},
        {"pic_height_in_map_units_minus1", s.pic_height_in_map_units_minus1},
        {"frame_mbs_only_flag", s.frame_mbs_only_flag},
        {"mb_adaptive_frame_field_flag", s.mb_adaptive_frame_field_flag},
        {"direct_8x8_inference_flag", s.direct_8x8_inference_flag},
        {"frame_cropping_flag", s.frame_cropping_flag},
        {"frame_crop_left_offset", s.frame_cropping_rect_left_offset},
        {"frame_crop_right_offset", s.frame_cropping_rect_right_offset},
        {"frame_crop_top_offset", s.frame_cropping_rect_top_offset},
        {"frame_crop_bottom_offset", s.frame_cropping_rect_bottom_offset},
        {"vui_parameters_present_flag", s.vui_parameters_present_flag},
        {"aspect_ratio_info_present_flag", v.aspect_ratio_info_present_flag},
        {"aspect_ratio_idc", v.aspect_ratio_idc},
        {"sar_width", v.sar_width},
        {"sar_height", v.sar_height},
        {"overscan_info_present_flag", v.overscan_info_present_flag},
        {"overscan_appropriate_flag", v.overscan_appropriate_flag},
        {"video_signal_type_present_flag", v.video_signal_type_present_flag},
        {"video_format", v.video_format},
        {"video_full_range_flag", v.video_full_range_flag},
        {"colour_description_present_flag", v.color_description_present_flag},
        {"colour_primaries", v.colour_primaries},
        {"transfer_characteristics", v.transfer_characteristics},
        {"matrix_coefficients", v.matrix_coefficients},
        {"chroma_loc_info_present_flag", v.chroma_loc_info_present_flag},
        {"chroma_sample_loc_type_top_field", v.chroma_sample_loc_type_top_field},
        {"chroma_sample_loc_type_bottom_field", v.chroma_sample_loc_type_bottom_field},
        {"timing_info_present_flag", v.timing_info_present_flag},
        {"num_units_in_tick", static_cast<uint32_t>(v.num_units_in_tick)},
        {"time_scale", static_cast<uint32_t>(v.time_scale)},
        {"fixed_frame_rate_flag", v.fixed_frame_rate_flag},
        {"nal_hrd_parameters_present_flag", v.nal_hrd_parameters_present_flag},
        {"vcl_hrd_parameters_present_flag", v.vcl_hrd_parameters_present_flag},
        {"low_delay_hrd_flag", v.low_delay_hrd_flag},
        {"pic_struct_present_flag", v.pic_struct_present_flag},
        {"bitstream_restriction_flag", v.bitstream_restriction_flag},
        {"motion_vectors_over_pic_boundaries_flag", v.motion_vectors_over_pic_boundaries_flag},
        {"max_bytes_per_pic_denom", v.max_bytes_per_pic_denom},
        {"max_bits_per_mb_denom", v.max_bits_per_mb_denom},
        {"log2_max_mv_length_horizontal", v.log2_max_mv_length_horizontal},
        {"log2_max_mv_length_vertical", v.log2_max_mv_length_vertical},
        {"max_num_reorder_frames", v.num_reorder_frames},
        {"max_dec_frame_buffering", v.max_dec_frame_buffering},
        {"cpb_cnt_minus1", h.cpb_cnt_minus1},
        {"bit_rate_scale", h.bit_rate_scale},
        {"cpb_size_scale", h.cpb_size_scale},
        {"initial_cpb_removal_delay_length_minus1", h.initial_cpb_removal_delay_length_minus1},
        {"cpb_removal_delay_length_minus1", h.cpb_removal_delay_length_minus1},
        {"dpb_output_delay_length_minus1", h.dpb_output_delay_length_minus1},
        {"time_offset_length", h.time_offset_length},
    };
    // The count is stored minus one, so 0 still gives one schedule, [0]. The limit of 32 ends the
    // loop whatever count was read.
    for (int i = 0; i <= h.cpb_cnt_minus1 && i < 32; ++i) {
        const std::string n = "[" + std::to_string(i) + "]";
        f["bit_rate_value_minus1" + n] = static_cast<uint32_t>(h.bit_rate_value_minus1[i]);
        f["cpb_size_value_minus1" + n] = static_cast<uint32_t>(h.cpb_size_value_minus1[i]);
        f["cbr_flag" + n] = h.cbr_flag[i];
    }
    return f;
}

// Every field of the first SPS equals ffmpeg's reading of it; every field
// ffmpeg reports that the record holds is compared.
class SpsFixture : public testing::TestWithParam<const char*> {};

TEST_P(SpsFixture, FieldsEqualFfmpegTrace) {
    const std::string name = GetParam();
    decode_test::Stream stream = decode_test::loadStream(name + ".264");
    ASSERT_FALSE(stream.frames.empty());
    const auto& first = stream.frames.front();
    SeqParameterSet sps{};
    ASSERT_TRUE(readFrameSps(stream.data(first), first.size, sps));
    const auto trace = decode_test::loadSps(name);
    const auto ours = traceNames(sps);
    int compared = 0;
    // The trace leads the loop, so a field that only the record has is not an error.
    for (const auto& [field, value] : trace) {
        auto it = ours.find(field);
        if (it == ours.end()) {
            continue;  // not kept by the record (reserved bits, NAL header, ...)
        }
        EXPECT_EQ(it->second, value) << name << ": " << field;
        ++compared;
    }
    // Guards against an empty pass: if the names stopped matching, the loop would skip everything
    // and report no difference.
    EXPECT_GE(compared, 20) << name;
    const CodedSize size = codedSize(sps);
    // The coded size counts whole 16-pixel macroblocks before cropping. A width of 176 comes from
    // a field value of 10, and 100 lines of a progressive picture take 7 rows, or 112 lines.
    EXPECT_EQ(size.width, (trace.at("pic_width_in_mbs_minus1") + 1) * 16);
    EXPECT_EQ(size.height, (2 - trace.at("frame_mbs_only_flag")) *
                               (trace.at("pic_height_in_map_units_minus1") + 1) * 16);
}

// The stream name doubles as the test name, which googletest limits to letters, digits and
// underscores. The extension with its dot is added only when the stream is loaded.
INSTANTIATE_TEST_SUITE_P(H264, SpsFixture,
                         testing::Values("h264_baseline", "h264_main_b", "h264_high_vui",
                                         "h264_high10", "h264_high422", "h264_interlaced"),
                         [](const auto& info) { return std::string(info.param); });

TEST(SpsFixtureDetails, InterlacedStreamDoublesTheMapUnitHeight) {
    decode_test::Stream stream = decode_test::loadStream("h264_interlaced.264");
    SeqParameterSet sps{};
    ASSERT_TRUE(readFrameSps(stream.data(stream.frames[0]), stream.frames[0].size, sps));
    EXPECT_EQ(sps.frame_mbs_only_flag, 0);
    // With frame_mbs_only_flag at 0, one map unit covers two macroblock rows, so a field value of
    // 3 stands for 2 * 4 * 16 = 128 lines.
    EXPECT_EQ(codedSize(sps).height, 2 * (sps.pic_height_in_map_units_minus1 + 1) * 16);
}

TEST(SpsFixtureDetails, OnlyKeyFramesCarryTheSps) {
    decode_test::Stream stream = decode_test::loadStream("h264_main_b.264");
    for (const auto& frame : stream.frames) {
        SeqParameterSet sps{};
        // The false answers matter as much as the true ones: a frame without the set has to be
        // reported as such, not answered from an earlier frame.
        EXPECT_EQ(readFrameSps(stream.data(frame), frame.size, sps), frame.key);
    }
}

// Joins the units in the given order and adds nothing, so each part must bring its own start code.
std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A minimal baseline SPS: 320 × 240, frame coded, no VUI.
BitWriter baselineSps(int profile = 66) {
    BitWriter w;
    w.u(profile, 8).u(0, 8).u(30, 8).ue(0);  // profile, flags + reserved, level, id
    w.ue(0).ue(2).ue(4);                     // log2_max_frame_num, poc type 2, num_ref_frames
    // Sizes are in macroblocks minus one: (19 + 1) * 16 = 320 and (14 + 1) * 16 = 240. The flags
    // after them are frame only, direct 8x8, no cropping and no VUI. A frame-only set has no
    // adaptive frame/field flag in its syntax, so none is written.
    w.u(0, 1).ue(19).ue(14).u(1, 1).u(1, 1).u(0, 1).u(0, 1);
    return w;
}

// Units to put in front of the SPS. They carry the four-byte start code, as the search is expected
// to pass over the three-byte form.
const std::vector<uint8_t> kAud = {0, 0, 0, 1, 0x09, 0xF0};
const std::vector<uint8_t> kSei = {0, 0, 0, 1, 0x06, 0x05, 0x01, 0x00, 0x80};

TEST(FindSpsStartCode, FindsTheSpsAmongTheFirstThreeUnits) {
    const std::vector<uint8_t> sps = h264Nal(0x67, baselineSps());
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        bool found;
        size_t skipped;
    };
    // The third and fourth unit cases mark the two sides of the search limit. The four-byte case
    // holds a start code but no header byte to read a type from.
    const Case cases[] = {
        {"first unit", concat({sps}), true, 0},
        {"after a delimiter", concat({kAud, sps}), true, kAud.size()},
        {"third unit", concat({kAud, kSei, sps}), true, kAud.size() + kSei.size()},
        {"fourth unit", concat({kAud, kSei, kSei, sps}), false, 0},
        {"three-byte start code", {0, 0, 1, 0x67, 66, 0, 30, 0x80}, false, 0},
        {"shorter than five bytes", {0, 0, 0, 1}, false, 0},
    };
    for (const Case& c : cases) {
        // findSpsStartCode moves both arguments, so it gets copies and the case's own buffer stays
        // available for the comparison.
        const uint8_t* data = c.data.data();
        size_t length = c.data.size();
        EXPECT_EQ(findSpsStartCode(data, length), c.found) << c.what;
        if (c.found) {
            // Pointer and length must move together, so that their sum remains the end of the
            // buffer: behind the 6-byte delimiter the pointer is 6 further on and the length 6
            // less.
            EXPECT_EQ(data, c.data.data() + c.skipped) << c.what;
            EXPECT_EQ(length, c.data.size() - c.skipped) << c.what;
        }
    }
}

TEST(NalReader, RemovesEmulationPreventionAndEndsAtAFourByteStartCode) {
    const std::vector<uint8_t> data = {0, 0, 0, 1,    0x67, 0xAA, 0, 0, 3,    1,   0xBB,
                                       0, 0, 1, 0xCC, 0,    0,    0, 1, 0x68, 0xDD};
    NalReader reader;
    reader.open(data.data(), data.size());
    NalUnit unit;
    // Eleven bytes lie between the two four-byte start codes, and the 3 after two zeros is
    // dropped, which leaves 10. The later 0, 0, 1 stays in as data, since the three-byte form does
    // not end a unit here.
    ASSERT_EQ(reader.readNalUnit(unit), 10);
    const std::vector<uint8_t> expected = {0x67, 0xAA, 0, 0, 1, 0xBB, 0, 0, 1, 0xCC};
    EXPECT_EQ(std::vector<uint8_t>(unit.data, unit.data + unit.length), expected);
    // The header 0x67 is 0 11 00111 in bits: forbidden bit 0, reference value 3, type 7.
    EXPECT_EQ(unit.nal_unit_type, 7);
    EXPECT_EQ(unit.nal_ref_idc, 3);
    EXPECT_EQ(unit.forbidden_zero_bit, 0);
    EXPECT_STREQ(unit.name, "NALU_TYPE_SPS");
    EXPECT_EQ(unit.startCodeLength, 4);
}

TEST(NalReader, KeepsAnEscapedByteThatFollowsARemovedOne) {
    // 00 00 03 03: the first 03 is emulation prevention, the second is data.
    const std::vector<uint8_t> data = {0, 0, 0, 1, 0x67, 0, 0, 3, 3, 0x11};
    NalReader reader;
    reader.open(data.data(), data.size());
    NalUnit unit;
    // Dropping a byte must restart the count of zeros. Otherwise the second 3 would also be taken
    // for one that follows two zeros, and the result would be 4.
    ASSERT_EQ(reader.readNalUnit(unit), 5);
    const std::vector<uint8_t> expected = {0x67, 0, 0, 3, 0x11};
    EXPECT_EQ(std::vector<uint8_t>(unit.data, unit.data + unit.length), expected);
}

TEST(NalReader, RefusesUnitsWithoutStartCodeOrBeyondTheBuffer) {
    NalReader reader;
    NalUnit unit;
    const std::vector<uint8_t> noStart = {0, 0, 1, 0x67, 1, 2, 3};
    reader.open(noStart.data(), noStart.size());
    // 0 means that no unit was found; the -1 further down means that one was found but is too
    // long. Both leave data null.
    EXPECT_EQ(reader.readNalUnit(unit), 0);
    EXPECT_EQ(unit.data, nullptr);

    std::vector<uint8_t> huge = {0, 0, 0, 1, 0x67};
    // The header byte plus kUnitCapacity bytes make the unit one byte longer than the capacity. A
    // run of 0x55 can form neither a start code nor a byte to be removed, so the length alone
    // decides.
    huge.resize(huge.size() + NalReader::kUnitCapacity, 0x55);
    reader.open(huge.data(), huge.size());
    EXPECT_EQ(reader.readNalUnit(unit), -1);
    EXPECT_EQ(unit.data, nullptr);

    reader.open(nullptr, 10);
    EXPECT_EQ(reader.readNalUnit(unit), 0);
}

// interpretSps expects the unit with its header byte, so that goes in front of the written bits. A
// result of 0 does not mean that the set was accepted: refused profiles return it as well, and
// callers have to look at valid.
SeqParameterSet parse(const BitWriter& w, uint8_t header = 0x67) {
    std::vector<uint8_t> unit = w.rbsp();
    unit.insert(unit.begin(), header);
    SeqParameterSet sps{};
    EXPECT_EQ(interpretSps(unit.data(), static_cast<int>(unit.size()), sps), 0);
    return sps;
}

TEST(InterpretSps, BaselineKeepsTheDefaultChromaFormat) {
    SeqParameterSet sps = parse(baselineSps());
    EXPECT_EQ(sps.valid, 1);
    // The bits hold no chroma format for this profile and no VUI. The 1 (4:2:0) and the matrix
    // value 2 (unspecified) are defaults the parser must set itself, because the record started
    // out zeroed.
    EXPECT_EQ(sps.chroma_format_idc, 1);
    EXPECT_EQ(sps.bit_depth_luma_minus8, 0);
    EXPECT_EQ(sps.vui_seq_parameters.matrix_coefficients, 2);
    EXPECT_EQ(codedSize(sps).width, 320);
    EXPECT_EQ(codedSize(sps).height, 240);
}

TEST(InterpretSps, RefusesProfilesItDoesNotKnow) {
    for (int profile : {244, 44, 83, 0}) {
        // The rest of the set is well formed, so the profile number alone causes the refusal, and
        // that number must not remain in the record.
        SeqParameterSet sps = parse(baselineSps(profile));
        EXPECT_EQ(sps.valid, 0) << profile;
        EXPECT_EQ(sps.profile_idc, 0) << profile;
    }
}

TEST(InterpretSps, ReadsScalingListsInZigZagOrder) {
    BitWriter w;
    w.u(100, 8).u(0, 8).u(40, 8).ue(0);
    w.ue(1).ue(0).ue(0).u(0, 1).u(1, 1);  // 4:2:0, 8-bit, lossless off, matrix present
    // List 0: deltas +8 then 0: entries 16 everywhere. List 1: delta -8 at
    // j = 0: the default matrix. List 6 (8×8): 16, 17, then "repeat last".
    w.u(1, 1).se(8);
    // Each delta is added to the previous entry, starting from 8: 8 + 8 = 16, and fifteen zeros
    // repeat it.
    for (int j = 1; j < 16; ++j) {
        w.se(0);
    }
    // 8 - 8 = 0 at the first entry also ends the list, so writing further deltas here would shift
    // all later fields.
    w.u(1, 1).se(-8);
    for (int i = 2; i < 6; ++i) {
        w.u(0, 1);
    }
    // Starting from 8 the sums are 16, 17 and 0. The 0 ends the deltas, and the remaining 62
    // positions take over the 17.
    w.u(1, 1).se(8).se(1).se(-17);
    w.u(0, 1);
    w.ue(0).ue(2).ue(1).u(0, 1).ue(9).ue(8).u(1, 1).u(1, 1).u(0, 1).u(0, 1);
    SeqParameterSet sps = parse(w);
    ASSERT_EQ(sps.valid, 1);
    EXPECT_EQ(sps.seq_scaling_matrix_present_flag, 1);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(sps.ScalingList4x4[0][k], 16) << k;
    }
    EXPECT_EQ(sps.UseDefaultScalingMatrix4x4Flag[0], 0);
    EXPECT_EQ(sps.UseDefaultScalingMatrix4x4Flag[1], 1);
    // This flag array numbers both list sizes in one run: 0 to 5 are the 4×4 lists, so index 6
    // belongs to ScalingList8x8[0].
    EXPECT_EQ(sps.seq_scaling_list_present_flag[2], 0);
    EXPECT_EQ(sps.seq_scaling_list_present_flag[6], 1);
    EXPECT_EQ(sps.ScalingList8x8[0][0], 16);
    EXPECT_EQ(sps.ScalingList8x8[0][1], 17);  // scan position 1 is raster 1
    EXPECT_EQ(sps.ScalingList8x8[0][8], 17);  // scan position 2 is raster 8
    EXPECT_EQ(sps.ScalingList8x8[0][63], 17);
    EXPECT_EQ(codedSize(sps).width, 160);
    EXPECT_EQ(codedSize(sps).height, 144);
}

TEST(InterpretSps, ReadsPictureOrderType1Offsets) {
    BitWriter w;
    w.u(77, 8).u(0, 8).u(30, 8).ue(3);
    // After the order type 1 and its flag come the two single offsets, then the cycle length 3,
    // which fixes how many reference offsets follow.
    w.ue(2).ue(1).u(0, 1).se(-3).se(5).ue(3).se(1).se(-2).se(7);
    // Here frame_mbs_only_flag is 0, so the adaptive flag follows it. The four crop offsets have
    // different values, and the last one comes out as 4 only if the bits before it were consumed
    // correctly.
    w.ue(1).u(0, 1).ue(10).ue(8).u(0, 1).u(1, 1).u(1, 1).u(1, 1).ue(1).ue(2).ue(3).ue(4).u(0, 1);
    SeqParameterSet sps = parse(w);
    ASSERT_EQ(sps.valid, 1);
    EXPECT_EQ(sps.seq_parameter_set_id, 3);
    EXPECT_EQ(sps.offset_for_non_ref_pic, -3);
    EXPECT_EQ(sps.offset_for_top_to_bottom_field, 5);
    EXPECT_EQ(sps.num_ref_frames_in_pic_order_cnt_cycle, 3);
    EXPECT_EQ(sps.offset_for_ref_frame[0], 1);
    EXPECT_EQ(sps.offset_for_ref_frame[1], -2);
    EXPECT_EQ(sps.offset_for_ref_frame[2], 7);
    EXPECT_EQ(sps.frame_mbs_only_flag, 0);
    EXPECT_EQ(sps.mb_adaptive_frame_field_flag, 1);
    EXPECT_EQ(sps.frame_cropping_rect_bottom_offset, 4);
    // The crop offsets leave the coded height untouched: 2 * (8 + 1) * 16 = 288.
    EXPECT_EQ(codedSize(sps).height, 2 * 9 * 16);
}

TEST(InterpretSps, HostileCountsAndTruncationStayInsideTheRecord) {
    // 2^32 - 2 reference offsets and HRD schedules: the record's arrays bound
    // the loops.
    BitWriter w;
    // 0xFFFFFFFE is the largest number an Exp-Golomb code with 31 leading zeros can hold. None of
    // the offsets it announces are written.
    w.u(77, 8).u(0, 8).u(30, 8).ue(0).ue(0).ue(1).u(0, 1).se(0).se(0).ue(0xFFFFFFFEu);
    SeqParameterSet sps = parse(w);
    EXPECT_EQ(sps.valid, 1);
    // The record keeps the count in a signed field, where 2^32 - 2 shows as -2.
    EXPECT_EQ(sps.num_ref_frames_in_pic_order_cnt_cycle, -2);

    BitWriter vui;
    vui.u(66, 8).u(0, 8).u(30, 8).ue(0).ue(0).ue(2).ue(4).u(0, 1).ue(19).ue(14);
    vui.u(1, 1).u(1, 1).u(0, 1).u(1, 1);          // frame only, direct 8x8, no crop, VUI
    vui.u(0, 1).u(0, 1).u(0, 1).u(0, 1).u(0, 1);  // aspect, overscan, signal, chroma, timing
    vui.u(1, 1).ue(0xFFFFFFFEu).u(1, 4).u(2, 4);  // NAL HRD with 2^32 - 1 schedules
    SeqParameterSet withHrd = parse(vui);
    EXPECT_EQ(withHrd.valid, 1);
    // The scale is written right after the huge count, so a 1 here shows that the count was
    // consumed with its full width.
    EXPECT_EQ(withHrd.vui_seq_parameters.nal_hrd_parameters.bit_rate_scale, 1);

    // An SPS cut after the level: the rest reads as 0.
    const uint8_t cut[] = {0x67, 100, 0, 40};
    SeqParameterSet truncated{};
    // Called directly instead of through parse, because the unit has to stop at an exact byte.
    interpretSps(cut, sizeof cut, truncated);
    EXPECT_EQ(truncated.valid, 1);
    EXPECT_EQ(truncated.level_idc, 40);
    EXPECT_EQ(truncated.pic_width_in_mbs_minus1, 0);
    SeqParameterSet empty{};
    // With the header byte alone there is no profile to read, and the record stays invalid.
    interpretSps(cut, 1, empty);
    EXPECT_EQ(empty.valid, 0);
}

TEST(InterpretSps, CodedSizeOfAbsurdValuesStaysPositive) {
    SeqParameterSet sps{};
    sps.pic_width_in_mbs_minus1 = -2;  // 0xFFFFFFFE as read
    sps.pic_height_in_map_units_minus1 = 0x7FFFFFFF;
    sps.frame_mbs_only_flag = 0;
    // 65536 is the expected ceiling in both directions. In signed 32-bit arithmetic -2 + 1 would
    // give a negative width, and the height of 2 * 2^31 * 16 = 2^36 lines would not fit.
    EXPECT_EQ(codedSize(sps).width, 65536);
    EXPECT_EQ(codedSize(sps).height, 65536);
}

}  // namespace
