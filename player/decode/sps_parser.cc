/*
 * Locates the sequence parameter set near the start of an H.264 frame, decodes its bit fields into
 * a record and derives the coded picture size from it. readFrameSps runs the whole chain:
 * findSpsStartCode moves to the unit, NalReader extracts it, and interpretSps reads it through
 * helpers that share one H264BitReader. The elements carry no tags or lengths, so a helper that
 * skips, adds or reorders a read shifts everything after it. That is why elements nobody stores
 * are still read. Counts taken from the stream are capped before they index an array.
 */
#include "player/decode/sps_parser.h"

#include <algorithm>

#include "player/bitstream/annex_b.h"
#include "player/bitstream/h264_bit_reader.h"
#include "player/decode/nal_reader.h"

namespace {

constexpr int kNalSps = 7;

// The standard's frame zig-zag scans: scan index to raster position.
constexpr uint8_t kZigzag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
// Entry 2 is 8, so the third value in scan order belongs in row 1, column 0 of the 8x8 block.
constexpr uint8_t kZigzag8x8[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Gate for interpretSps: a profile not listed here leaves the record untouched, with its valid
// field still unset.
bool isParsedProfile(int profile) {
    switch (profile) {
        case 66:
        case 77:
        case 88:
        case 100:
        case 110:
        case 122:
        case 144:
            return true;
        default:
            return false;
    }
}

// These profiles carry chroma format, bit depths and scaling lists between the set id and
// log2_max_frame_num_minus4. A profile wrongly added or left out here would misplace every later
// element.
bool hasChromaFormat(int profile) {
    return profile == 100 || profile == 110 || profile == 122 || profile == 144;
}

// The record's fields are signed, so a 32-bit element above 2147483647 is stored as a negative
// number with the same bits. Code that needs the magnitude casts back to uint32_t first, as
// codedSize does.
int32_t u(H264BitReader& r, int bits) {
    return static_cast<int32_t>(r.readBits(bits));
}

int32_t ue(H264BitReader& r) {
    return static_cast<int32_t>(r.readUe());
}

// Each entry is coded as a difference from the one before, starting from 8. Once next becomes 0,
// no more deltas are read and the last value fills the rest. A zero at the very first entry sets
// useDefault instead: a first delta of -8 gives 8 - 8 + 256 = 256, so next is 0, the flag is 1 and
// all entries are 8.
void readScalingList(H264BitReader& r, int32_t* list, int size, int32_t& useDefault) {
    const uint8_t* scan = size == 16 ? kZigzag4x4 : kZigzag8x8;
    int last = 8;
    int next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            // The delta comes from the stream: keep the sum inside 0..255.
            int64_t sum = static_cast<int64_t>(last) + r.readSe() + 256;
            // The remainder of a negative sum is negative in C++, hence the second step. With last
            // 8 and delta -300 the sum is -36, then -36 + 256 = 220, which is -292 modulo 256.
            next = static_cast<int>(((sum % 256) + 256) % 256);
            useDefault = (j == 0 && next == 0) ? 1 : 0;
        }
        // Values arrive in zig-zag order but are stored in raster order, so last must be taken
        // from the same scan position.
        list[scan[j]] = next != 0 ? next : last;
        last = list[scan[j]];
    }
}

void readChromaAndScaling(H264BitReader& r, SeqParameterSet& sps) {
    sps.chroma_format_idc = ue(r);
    if (sps.chroma_format_idc == 3) {
        // Present in the stream for chroma format 3 and not kept.
        r.readFlag();  // residue_transform_flag
    }
    sps.bit_depth_luma_minus8 = ue(r);
    sps.bit_depth_chroma_minus8 = ue(r);
    r.readFlag();  // lossless_qpprime_y_zero_flag
    sps.seq_scaling_matrix_present_flag = u(r, 1);
    if (!sps.seq_scaling_matrix_present_flag) {
        return;
    }
    // Lists 0 to 5 are 4x4 and lists 6 and 7 are 8x8, so list 7 lands in ScalingList8x8[1]. A list
    // that is not present keeps what the record held, which is zeros after readFrameSps, so its
    // present flag has to be checked before use.
    for (int i = 0; i < 8; ++i) {
        sps.seq_scaling_list_present_flag[i] = u(r, 1);
        if (!sps.seq_scaling_list_present_flag[i]) {
            continue;
        }
        if (i < 6) {
            readScalingList(r, sps.ScalingList4x4[i], 16, sps.UseDefaultScalingMatrix4x4Flag[i]);
        } else {
            readScalingList(r, sps.ScalingList8x8[i - 6], 64,
                            sps.UseDefaultScalingMatrix8x8Flag[i - 6]);
        }
    }
}

// Types 0 and 1 have different elements; for another type nothing follows.
void readPicOrderCount(H264BitReader& r, SeqParameterSet& sps) {
    sps.pic_order_cnt_type = ue(r);
    if (sps.pic_order_cnt_type == 0) {
        sps.log2_max_pic_order_cnt_lsb_minus4 = ue(r);
    } else if (sps.pic_order_cnt_type == 1) {
        sps.delta_pic_order_always_zero_flag = u(r, 1);
        sps.offset_for_non_ref_pic = r.readSe();
        sps.offset_for_top_to_bottom_field = r.readSe();
        sps.num_ref_frames_in_pic_order_cnt_cycle = ue(r);
        // The count comes from the stream: never read more than the record holds.
        uint32_t count = std::min<uint32_t>(
            static_cast<uint32_t>(sps.num_ref_frames_in_pic_order_cnt_cycle), 256);
        // The count was cast to unsigned before the cap, so a huge value stored as negative also
        // ends up as 256 rather than as a negative bound.
        for (uint32_t i = 0; i < count; ++i) {
            sps.offset_for_ref_frame[i] = r.readSe();
        }
    }
}

void readHrd(H264BitReader& r, HrdParameters& hrd) {
    hrd.cpb_cnt_minus1 = ue(r);
    hrd.bit_rate_scale = u(r, 4);
    hrd.cpb_size_scale = u(r, 4);
    // The addition is done unsigned, so it wraps instead of overflowing: a stored 0 gives one
    // entry, 40 gives 41 and is cut to 32, and -1 gives none.
    uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(hrd.cpb_cnt_minus1) + 1u, 32);
    for (uint32_t i = 0; i < count; ++i) {
        hrd.bit_rate_value_minus1[i] = ue(r);
        hrd.cpb_size_value_minus1[i] = ue(r);
        hrd.cbr_flag[i] = u(r, 1);
    }
    hrd.initial_cpb_removal_delay_length_minus1 = u(r, 5);
    hrd.cpb_removal_delay_length_minus1 = u(r, 5);
    hrd.dpb_output_delay_length_minus1 = u(r, 5);
    hrd.time_offset_length = u(r, 5);
}

void readVideoSignal(H264BitReader& r, VuiParameters& vui) {
    vui.video_signal_type_present_flag = u(r, 1);
    if (vui.video_signal_type_present_flag) {
        vui.video_format = u(r, 3);
        vui.video_full_range_flag = u(r, 1);
        vui.color_description_present_flag = u(r, 1);
        if (vui.color_description_present_flag) {
            vui.colour_primaries = u(r, 8);
            vui.transfer_characteristics = u(r, 8);
            vui.matrix_coefficients = u(r, 8);
        }
    }
}

void readBitstreamRestriction(H264BitReader& r, VuiParameters& vui) {
    vui.bitstream_restriction_flag = u(r, 1);
    if (vui.bitstream_restriction_flag) {
        vui.motion_vectors_over_pic_boundaries_flag = u(r, 1);
        vui.max_bytes_per_pic_denom = ue(r);
        vui.max_bits_per_mb_denom = ue(r);
        vui.log2_max_mv_length_horizontal = ue(r);
        vui.log2_max_mv_length_vertical = ue(r);
        vui.num_reorder_frames = ue(r);
        vui.max_dec_frame_buffering = ue(r);
    }
}

void readVui(H264BitReader& r, VuiParameters& vui) {
    vui.aspect_ratio_info_present_flag = u(r, 1);
    if (vui.aspect_ratio_info_present_flag) {
        vui.aspect_ratio_idc = u(r, 8);
        // 255 means that the aspect ratio is written out as width and height instead of chosen
        // from a table.
        if (vui.aspect_ratio_idc == 255) {
            vui.sar_width = u(r, 16);
            vui.sar_height = u(r, 16);
        }
    }
    vui.overscan_info_present_flag = u(r, 1);
    if (vui.overscan_info_present_flag) {
        vui.overscan_appropriate_flag = u(r, 1);
    }
    readVideoSignal(r, vui);
    vui.chroma_loc_info_present_flag = u(r, 1);
    if (vui.chroma_loc_info_present_flag) {
        vui.chroma_sample_loc_type_top_field = ue(r);
        vui.chroma_sample_loc_type_bottom_field = ue(r);
    }
    vui.timing_info_present_flag = u(r, 1);
    if (vui.timing_info_present_flag) {
        vui.num_units_in_tick = u(r, 32);
        vui.time_scale = u(r, 32);
        vui.fixed_frame_rate_flag = u(r, 1);
    }
    vui.nal_hrd_parameters_present_flag = u(r, 1);
    if (vui.nal_hrd_parameters_present_flag) {
        readHrd(r, vui.nal_hrd_parameters);
    }
    vui.vcl_hrd_parameters_present_flag = u(r, 1);
    if (vui.vcl_hrd_parameters_present_flag) {
        readHrd(r, vui.vcl_hrd_parameters);
    }
    // This flag is in the stream once when at least one of the two HRD blocks is, so it has to be
    // read after both.
    if (vui.nal_hrd_parameters_present_flag || vui.vcl_hrd_parameters_present_flag) {
        vui.low_delay_hrd_flag = u(r, 1);
    }
    vui.pic_struct_present_flag = u(r, 1);
    readBitstreamRestriction(r, vui);
}

// Reads the elements codedSize works from, and ends with the flag that tells interpretSps whether
// a VUI block follows.
void readFrameGeometry(H264BitReader& r, SeqParameterSet& sps) {
    sps.num_ref_frames = ue(r);
    sps.gaps_in_frame_num_value_allowed_flag = u(r, 1);
    sps.pic_width_in_mbs_minus1 = ue(r);
    sps.pic_height_in_map_units_minus1 = ue(r);
    sps.frame_mbs_only_flag = u(r, 1);
    if (!sps.frame_mbs_only_flag) {
        sps.mb_adaptive_frame_field_flag = u(r, 1);
    }
    sps.direct_8x8_inference_flag = u(r, 1);
    sps.frame_cropping_flag = u(r, 1);
    if (sps.frame_cropping_flag) {
        sps.frame_cropping_rect_left_offset = ue(r);
        sps.frame_cropping_rect_right_offset = ue(r);
        sps.frame_cropping_rect_top_offset = ue(r);
        sps.frame_cropping_rect_bottom_offset = ue(r);
    }
    sps.vui_parameters_present_flag = u(r, 1);
}

}  // namespace

// On success both arguments are moved; on failure they stay as they were. The length check up
// front also keeps length - 5 from wrapping below zero.
bool findSpsStartCode(const uint8_t*& data, size_t& length) {
    if (!data || length < 5) {
        return false;
    }
    // Only four-byte start codes count, and only those with a byte after the
    // unit's header.
    size_t offset = 0;
    // Looks at no more than three units. Adding 4 steps past the start code just examined, so the
    // next search cannot find it again.
    for (int passed = 0; passed < 3; ++passed, offset += 4) {
        offset = annexb::FindFourByteStartCode(data, length, offset);
        if (offset >= length - 5) {
            return false;
        }
        // The low five bits of the header byte are the unit type: 0x67 & 0x1F is 7, a sequence
        // parameter set.
        if ((data[offset + 4] & 0x1F) == kNalSps) {
            data += offset;
            length -= offset;
            return true;
        }
    }
    return false;
}

// Optional elements are written only when present, so the record has to be zeroed by the caller.
int interpretSps(const uint8_t* unit, int length, SeqParameterSet& sps) {
    if (!unit || length < 2) {
        return 0;
    }
    // The reader's bound is the payload after the header byte.
    H264BitReader r(unit + 1, static_cast<size_t>(length - 1));
    const int32_t profile = u(r, 8);
    if (!isParsedProfile(profile)) {
        return 0;
    }
    sps.profile_idc = profile;
    sps.constrained_set0_flag = u(r, 1);
    sps.constrained_set1_flag = u(r, 1);
    sps.constrained_set2_flag = u(r, 1);
    sps.constrained_set3_flag = u(r, 1);
    r.readBits(4);  // reserved_zero_4bits
    sps.level_idc = u(r, 8);
    sps.seq_parameter_set_id = ue(r);
    // Defaults for profiles whose parameter sets do not carry these three elements;
    // readChromaAndScaling overwrites them for the others.
    sps.chroma_format_idc = 1;
    sps.bit_depth_luma_minus8 = 0;
    sps.bit_depth_chroma_minus8 = 0;
    if (hasChromaFormat(profile)) {
        readChromaAndScaling(r, sps);
    }
    sps.log2_max_frame_num_minus4 = ue(r);
    readPicOrderCount(r, sps);
    readFrameGeometry(r, sps);
    // Stands unless the VUI carries a colour description, so it must be set before readVui.
    sps.vui_seq_parameters.matrix_coefficients = 2;
    if (sps.vui_parameters_present_flag) {
        readVui(r, sps.vui_seq_parameters);
    }
    // Set last, after all elements have been read. The return value is 0 either way, so callers
    // test this field.
    sps.valid = 1;
    return 0;
}

// The pointer and length are copies, so the caller's frame position does not move. The record is
// left alone when no unit is found or read, but is cleared before parsing, so valid cannot survive
// from an earlier call.
bool readFrameSps(const uint8_t* data, size_t length, SeqParameterSet& sps) {
    if (!findSpsStartCode(data, length)) {
        return false;
    }
    NalReader reader;
    reader.open(data, length);
    NalUnit unit;
    if (reader.readNalUnit(unit) <= 0) {
        return false;
    }
    sps = SeqParameterSet{};
    interpretSps(unit.data, unit.length, sps);
    return sps.valid == 1;
}

// Widths count 16-pixel macroblocks: a stored 119 gives 120 * 16 = 1920.
CodedSize codedSize(const SeqParameterSet& sps) {
    // The fields hold unsigned values from the stream, possibly absurd ones:
    // compute wide and keep the result inside int.
    uint64_t width =
        (static_cast<uint64_t>(static_cast<uint32_t>(sps.pic_width_in_mbs_minus1)) + 1) * 16;
    uint64_t mapUnits =
        static_cast<uint64_t>(static_cast<uint32_t>(sps.pic_height_in_map_units_minus1)) + 1;
    // Without frame_mbs_only_flag a map unit covers two macroblock rows. Stored heights of 67 with
    // the flag and 33 without it both give 1088.
    uint64_t height = (sps.frame_mbs_only_flag ? 1 : 2) * mapUnits * 16;
    // A stored -1 reads as 4294967295 and yields a width of 68719476736, which is cut to 65536.
    constexpr uint64_t kLimit = 1u << 16;
    return {static_cast<int>(std::min(width, kLimit)), static_cast<int>(std::min(height, kLimit))};
}
