/*
 * Walks an H.265 SPS field by field and tells whether it can be read through its VUI with its
 * counts in range. H265SpsWithinLimits strips the emulation prevention bytes, has the prefix read,
 * and passes one bit reader through the helpers in the order the fields are coded. Each helper
 * must consume exactly the bits of its structure, since the next read starts where it stopped.
 * Values are mostly read just to get past them; what is kept are the flags and counts that decide
 * how much follows.
 */
#include "control/record/h265_sps_limits.h"

#include <vector>

#include "control/record/nal_units.h"
#include "player/bitstream/emulation_prevention.h"
#include "player/bitstream/h264_bit_reader.h"
#include "player/bitstream/h265_sps_prefix.h"

namespace record {

namespace {

// Also the size of the delta_pocs array, so a larger count must be refused before the sets are
// read.
constexpr uint32_t kMaxShortTermSets = 64;
constexpr uint32_t kMaxLongTermPictures = 32;
// Bounds a set's pictures and, through delta_pocs, the loop over a set predicted from it: 17
// rounds at most.
constexpr uint32_t kMaxDeltaPocs = 16;
constexpr uint32_t kMaxCpbCountMinus1 = 31;
constexpr uint32_t kMaxPocLsbMinus4 = 12;

void SkipScalingListData(H264BitReader& r) {
    for (int size_id = 0; size_id < 4; ++size_id) {
        // Size 3 codes only matrices 0 and 3, the others all six: 20 lists in all.
        for (int matrix = 0; matrix < 6; matrix += size_id == 3 ? 3 : 1) {
            if (!r.readFlag()) {  // scaling_list_pred_mode_flag
                r.readUe();       // scaling_list_pred_matrix_id_delta
                continue;
            }
            if (size_id > 1) {
                r.readSe();  // scaling_list_dc_coef_minus8
            }
            // Sizes above 0 all code 64 coefficients, however large the matrix they are spread
            // over.
            const int coefficients = size_id == 0 ? 16 : 64;
            for (int i = 0; i < coefficients && !r.overrun(); ++i) {
                r.readSe();
            }
        }
    }
}

// st_ref_pic_set(index) of the SPS; the pictures it holds go to delta_pocs.
bool ReadShortTermSet(H264BitReader& r, uint32_t index, uint32_t* delta_pocs) {
    // Set 0 has no set before it to be predicted from, so the flag is not coded there and must not
    // be read.
    if (index > 0 && r.readFlag()) {  // inter_ref_pic_set_prediction_flag
        r.readFlag();                 // delta_rps_sign
        r.readUe();                   // abs_delta_rps_minus1
        uint32_t count = 0;
        // One round for each picture of the set before, which is the reference in an SPS, and one
        // for the reference itself: 3 pictures there give 4 rounds.
        for (uint32_t j = 0; j <= delta_pocs[index - 1] && !r.overrun(); ++j) {
            const bool used = r.readFlag() != 0;
            // The second flag is coded only where the first is 0, and the picture counts when
            // either is 1: the bits 1, 00, 01 are three rounds and a count of 2.
            if (used || r.readFlag()) {  // use_delta_flag
                ++count;
            }
        }
        delta_pocs[index] = count;
        return count <= kMaxDeltaPocs;
    }
    const uint32_t negative = r.readUe();
    const uint32_t positive = r.readUe();
    // Subtracts instead of adding, as a sum of two damaged counts could wrap round and pass; the
    // first test keeps the subtraction from going below 0.
    if (negative > kMaxDeltaPocs || positive > kMaxDeltaPocs - negative) {
        return false;
    }
    for (uint32_t i = 0; i < negative + positive; ++i) {
        r.readUe();    // delta_poc_s0/s1_minus1
        r.readFlag();  // used_by_curr_pic_s0/s1_flag
    }
    delta_pocs[index] = negative + positive;
    return true;
}

// sub_layer_hrd_parameters of one sub-layer.
void SkipSubLayerHrd(H264BitReader& r, uint32_t cpb_count_minus1, bool sub_picture) {
    for (uint32_t i = 0; i <= cpb_count_minus1 && !r.overrun(); ++i) {
        r.readUe();  // bit_rate_value_minus1
        r.readUe();  // cpb_size_value_minus1
        if (sub_picture) {
            r.readUe();  // cpb_size_du_value_minus1
            r.readUe();  // bit_rate_du_value_minus1
        }
        r.readFlag();  // cbr_flag
    }
}

// hrd_parameters (1, max_sub_layers_minus1).
bool ReadHrd(H264BitReader& r, uint32_t max_sub_layers_minus1) {
    const bool nal = r.readFlag() != 0;
    const bool vcl = r.readFlag() != 0;
    bool sub_picture = false;
    if (nal || vcl) {
        sub_picture = r.readFlag() != 0;
        if (sub_picture) {
            r.readBits(19);  // tick divisor, removal delay increment and output delay lengths
        }
        r.readBits(8);  // bit rate and CPB size scales
        if (sub_picture) {
            r.readBits(4);  // cpb_size_du_scale
        }
        r.readBits(15);  // removal and output delay lengths
    }
    for (uint32_t i = 0; i <= max_sub_layers_minus1; ++i) {
        const bool fixed_general = r.readFlag() != 0;
        // Coded only when the general flag is 0; a general flag of 1 implies it.
        const bool fixed_within = fixed_general || r.readFlag() != 0;
        bool low_delay = false;
        if (fixed_within) {
            r.readUe();  // elemental_duration_in_tc_minus1
        } else {
            low_delay = r.readFlag() != 0;
        }
        // A low-delay sub-layer codes no count, which stands for 0, that is one entry in
        // SkipSubLayerHrd.
        const uint32_t cpb_count_minus1 = low_delay ? 0 : r.readUe();
        if (cpb_count_minus1 > kMaxCpbCountMinus1) {
            return false;
        }
        if (nal) {
            SkipSubLayerHrd(r, cpb_count_minus1, sub_picture);
        }
        if (vcl) {
            SkipSubLayerHrd(r, cpb_count_minus1, sub_picture);
        }
    }
    return !r.overrun();
}

// vui_parameters.
bool ReadVui(H264BitReader& r, uint32_t max_sub_layers_minus1) {
    // The value 255 means that the ratio follows as two 16-bit numbers; for other values nothing
    // follows.
    if (r.readFlag() && r.readBits(8) == 255) {  // aspect_ratio_info_present, aspect_ratio_idc
        r.readBits(32);                          // sar_width, sar_height
    }
    if (r.readFlag()) {  // overscan_info_present_flag
        r.readFlag();
    }
    if (r.readFlag()) {  // video_signal_type_present_flag
        r.readBits(4);
        if (r.readFlag()) {  // colour_description_present_flag
            r.readBits(24);
        }
    }
    if (r.readFlag()) {  // chroma_loc_info_present_flag
        r.readUe();
        r.readUe();
    }
    r.readBits(3);       // neutral chroma, field sequence, frame field information
    if (r.readFlag()) {  // default_display_window_flag
        for (int i = 0; i < 4; ++i) {
            r.readUe();
        }
    }
    if (r.readFlag()) {  // vui_timing_info_present_flag
        r.readBits(32);
        r.readBits(32);
        if (r.readFlag()) {  // vui_poc_proportional_to_timing_flag
            r.readUe();
        }
        // The HRD parameters are coded inside the timing information, so their flag exists only
        // with it.
        if (r.readFlag() && !ReadHrd(r, max_sub_layers_minus1)) {
            return false;
        }
    }
    if (r.readFlag()) {  // bitstream_restriction_flag
        r.readBits(3);
        for (int i = 0; i < 5; ++i) {
            r.readUe();
        }
    }
    return !r.overrun();
}

// From sps_video_parameter_set_id to the sub-layer ordering information.
bool ReadUpToCodingBlocks(H264BitReader& r, H265SpsPrefix* head) {
    // The prefix must have been read before its fields are tested. The last limit keeps the
    // picture order count's low bits at 16 or fewer, which bounds the skip over the long-term
    // pictures.
    return ReadH265SpsPrefix(r, head) && head->sps_seq_parameter_set_id <= 15 &&
           head->chroma_format_idc <= 3 &&
           head->log2_max_pic_order_cnt_lsb_minus4 <= kMaxPocLsbMinus4;
}

}  // namespace

bool H265SpsWithinLimits(const uint8_t* unit, size_t size) {
    // The type is the six bits after the first one: a first byte of 0x42 gives 33, an SPS. Three
    // bytes are the header and at least one of payload.
    if (size < 3 || ((unit[0] >> 1) & 0x3F) != kH265Sps) {
        return false;
    }
    std::vector<uint8_t> rbsp(size - 2);
    // Cut to what is left after the removal, so that the reader's overrun marks the true end of
    // the data.
    rbsp.resize(
        annexb::RemoveEmulationPrevention(unit + 2, size - 2, rbsp.data(), rbsp.size()).size);
    H264BitReader r(rbsp.data(), rbsp.size());
    H265SpsPrefix head;
    if (!ReadUpToCodingBlocks(r, &head)) {
        return false;
    }
    for (int i = 0; i < 6; ++i) {
        r.readUe();  // block and transform sizes, transform hierarchy depths
    }
    // The second flag is coded only when the first is set; without it no lists follow.
    if (r.readFlag() && r.readFlag()) {  // scaling_list_enabled, sps_scaling_list_data_present
        SkipScalingListData(r);
    }
    r.readFlag();        // amp_enabled_flag
    r.readFlag();        // sample_adaptive_offset_enabled_flag
    if (r.readFlag()) {  // pcm_enabled_flag
        r.readBits(8);   // PCM bit depths
        r.readUe();
        r.readUe();
        r.readFlag();
    }
    const uint32_t sets = r.readUe();
    if (sets > kMaxShortTermSets) {
        return false;
    }
    // Kept across the sets because a predicted set holds as many flags as the set before it calls
    // for.
    uint32_t delta_pocs[kMaxShortTermSets] = {};
    for (uint32_t i = 0; i < sets && !r.overrun(); ++i) {
        if (!ReadShortTermSet(r, i, delta_pocs)) {
            return false;
        }
    }
    if (r.readFlag()) {  // long_term_ref_pics_present_flag
        const uint32_t pictures = r.readUe();
        if (pictures > kMaxLongTermPictures) {
            return false;
        }
        const uint32_t poc_lsb_bits = head.log2_max_pic_order_cnt_lsb_minus4 + 4;
        // With 8 low bits and 3 pictures this skips 3 * 9 = 27 bits; the limits above keep it to
        // 32 * 17 = 544.
        r.skipBits(pictures * (poc_lsb_bits + 1));  // lt_ref_pic_poc_lsb_sps, its used flag
    }
    r.readBits(2);  // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag
    if (r.readFlag() && !ReadVui(r, head.sps_max_sub_layers_minus1)) {
        return false;
    }
    // The loops over scaling lists and reference sets just stop at an overrun, so a set that ended
    // early there is refused here at the latest.
    return !r.overrun();
}

}  // namespace record
