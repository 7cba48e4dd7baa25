/*
 * Reads a VPS payload in bitstream order into the slot picked by its 4-bit id. The slot is cleared
 * before it is filled and marked valid as the last step, so a parse that fails in between leaves
 * iValid at 0. Helpers for sub-layer ordering and timing share the same bit reader, and a value
 * has to be consumed even where it isn't used, because the position of the next one depends on it.
 * The layer sets and the extension are parsed or passed over depending on iLayerExtFlag.
 */
#include "player/hevc/syntax/h265d_vps.h"

#include <cstring>

#include "player/hevc/syntax/h265d_ptl.h"
#include "player/hevc/syntax/h265d_vps_ext.h"
#include "player/hevc/syntax/h265d_vui.h"

namespace h265d {

namespace {
constexpr int32_t kErr = static_cast<int32_t>(IOLV265D_ERR_VPS);
}

// Expects a variable named obj in scope and returns from the enclosing function, so it only fits
// functions that return int32_t.
#define VPS_FAIL(...)                   \
    do {                                \
        h265d_log(obj, 0, __VA_ARGS__); \
        return kErr;                    \
    } while (0)

static int32_t parse_vps_ordering(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_VPS* vps) {
    vps->vps_sub_layer_ordering_info_present_flag = h265d_bs_read_bit(bs);
    const int top = vps->vps_max_sub_layers_minus1;
    // Without the flag only the highest sub-layer is coded, so the loop runs once, and the copy
    // below fills the rest. With top = 2, order[2] is read and then copied to order[0] and
    // order[1].
    for (int i = vps->vps_sub_layer_ordering_info_present_flag ? 0 : top; i <= top; i++) {
        H265D_SubLayerOrdering& o = vps->order[i];
        uint32_t buf = h265d_bs_read_ue(bs);
        // Refused above the 16 pictures the store holds; the message keeps its own bound, 18.
        if (buf > kMaxDpbSize - 1) {
            VPS_FAIL(
                "IOLV265D_Decode : The value of vps_max_dec_pic_buffering[%d] is %d, should be in "
                "the range of 1 ~ %d!\n",
                i, static_cast<int>(buf + 1), kDpbBoundNamed);
        }
        // The coded value is one less than the count: 4 is stored as 5, which then allows up to 4
        // reordered pictures. The bound was tested before the addition, so the sum can't overflow.
        o.max_dec_pic_buffering = static_cast<int32_t>(buf) + 1;
        uint32_t reorder = h265d_bs_read_ue(bs);
        if (reorder > static_cast<uint32_t>(o.max_dec_pic_buffering - 1)) {
            VPS_FAIL(
                "IOLV265D_Decode : The value of vps_num_reorder_pics[%d] is bigger than  "
                "vps_max_dec_pic_buffering[%d]-1!\n",
                i, i);
        }
        o.max_num_reorder_pics = static_cast<int32_t>(reorder);
        o.max_latency_increase_plus1 = h265d_bs_read_ue(bs);
        // The full 32-bit range is accepted, so running past the end of the data is the only error
        // to test for here.
        if (h265d_bs_overread(bs)) {
            VPS_FAIL(
                "IOLV265D_Decode : The value of vps_max_latency_increase_plus1[%d] is out of the "
                "range of 0~2^32-1!\n",
                i);
        }
    }
    if (!vps->vps_sub_layer_ordering_info_present_flag) {
        for (int i = 0; i < top; i++) {
            vps->order[i] = vps->order[top];
        }
    }
    return 0;
}

static int32_t parse_vps_timing(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_VPS* vps) {
    vps->vps_timing_info_present_flag = h265d_bs_read_bit(bs);
    if (!vps->vps_timing_info_present_flag) {
        // Leaves the tick and time scale that h265d_parse_vps filled in beforehand.
        return 0;
    }
    vps->vps_num_units_in_tick = h265d_bs_read_bits(bs, 32);
    if (vps->vps_num_units_in_tick == 0) {
        h265d_log(obj, 1,
                  "IOLV265D_Decode : The value of vps_num_units_in_tick is %d, should be bigger "
                  "than 0!\n",
                  0);
    }
    vps->vps_time_scale = h265d_bs_read_bits(bs, 32);
    if (vps->vps_time_scale == 0) {
        h265d_log(obj, 1,
                  "IOLV265D_Decode : The value of vps_time_scale is %d, should be bigger than 0!\n",
                  0);
    }
    vps->vps_poc_proportional_to_timing_flag = h265d_bs_read_bit(bs);
    if (vps->vps_poc_proportional_to_timing_flag) {
        vps->vps_num_ticks_poc_diff_one_minus1 = h265d_bs_read_ue(bs);
        // The largest value is refused as well, since adding the implied 1 would wrap to 0 in 32
        // bits.
        if (h265d_bs_overread(bs) || vps->vps_num_ticks_poc_diff_one_minus1 == 0xFFFFFFFFu) {
            VPS_FAIL(
                "IOLV265D_Decode : The value of vps_num_ticks_poc_diff_one_minus1 is out of the "
                "range of 0~2^32-1!\n");
        }
    }
    uint32_t num_hrd = h265d_bs_read_ue(bs);
    if (num_hrd > 1024) {
        VPS_FAIL(
            "IOLV265D_Decode : The value of vps_num_hrd_parameters is %d, it should be in the "
            "range of 0~1024!\n",
            static_cast<int>(num_hrd));
    }
    // More than one entry is only logged; parsing goes on as long as the count stays within 1024.
    if (num_hrd > 1) {
        h265d_log(obj, 1,
                  "IOLV265D_Decode : The value of vps_num_hrd_parameters is %d, it should not be "
                  "bigger than 1!\n",
                  static_cast<int>(num_hrd));
    }
    vps->vps_num_hrd_parameters = static_cast<int32_t>(num_hrd);
    // Each round writes to the same fields, so with 3 entries the index and flag that remain are
    // those of the third. Earlier entries still have to be read to reach the extension flag behind
    // them.
    for (uint32_t i = 0; i < num_hrd; i++) {
        uint32_t idx = h265d_bs_read_ue(bs);
        if (idx > 1023) {
            VPS_FAIL(
                "IOLV265D_Decode : The value of hrd_layer_set_idx is %d, it should be in the range "
                "of 0~1023!\n",
                static_cast<int>(idx));
        }
        if (idx != 0) {
            h265d_log(obj, 1,
                      "IOLV265D_Decode : The value of hrd_layer_set_idx is %d, it should be equal "
                      "to 0!\n",
                      static_cast<int>(idx));
        }
        vps->hrd_layer_set_idx = static_cast<int32_t>(idx);
        // The first entry always carries the common information and does not code the flag.
        vps->cprms_present_flag = i == 0 ? 1 : static_cast<int32_t>(h265d_bs_read_bit(bs));
        if (h265d_parse_hrd(obj, bs, &vps->hrd, vps->cprms_present_flag,
                            vps->vps_max_sub_layers_minus1) != 0) {
            return kErr;
        }
    }
    return 0;
}

int32_t h265d_parse_vps(IOLV265D_DecObj* obj, H265D_Bitstream* bs) {
    uint32_t id = h265d_bs_read_bits(bs, 4);
    // Four bits can code up to 15 while apstVPS is bounded by iMaxVPSNum, so the check has to come
    // before the slot is touched.
    if (id >= static_cast<uint32_t>(obj->iMaxVPSNum)) {
        VPS_FAIL(
            "IOLV265D_Decode : The value of vps_video_parameter_set_id is %d, which is more than "
            "the value of iMaxVPSNumMinus1,Please enlarge the parameter of iMaxVPSNum !\n",
            static_cast<int>(id));
    }
    H265D_VPS* vps = h265d_pool_record(&obj->stPool, &obj->apstVPS[id]);
    if (vps == nullptr) {
        return h265d_out_of_memory(obj);
    }
    // Also resets iValid and the extension tables; the parsers rely on this for elements that
    // aren't coded and therefore should read as 0.
    std::memset(vps, 0, sizeof(*vps));
    vps->vps_video_parameter_set_id = static_cast<int32_t>(id);
    vps->vps_base_layer_internal_flag = h265d_bs_read_bit(bs);
    vps->vps_base_layer_available_flag = h265d_bs_read_bit(bs);
    vps->vps_max_layers_minus1 = h265d_bs_read_bits(bs, 6);
    if (vps->vps_max_layers_minus1 > 1) {
        h265d_log(obj, 1,
                  "IOLV265D_Decode : The value of vps_max_layers_minus1 is %d, should be equal to "
                  "0 or 1!\n",
                  vps->vps_max_layers_minus1);
        return kErr;
    }
    vps->vps_max_sub_layers_minus1 = h265d_bs_read_bits(bs, 3);
    // Three bits can hold 7, but the value is used as the highest index into the sub-layer arrays,
    // where 6 is the limit.
    if (vps->vps_max_sub_layers_minus1 == 7) {
        VPS_FAIL(
            "IOLV265D_Decode : The value of vps_max_sub_layers_minus1 is %d, which should be in "
            "the range of 0~6!\n",
            7);
    }
    if (vps->vps_max_sub_layers_minus1 < obj->stNal.iNalTemporalID) {
        VPS_FAIL(
            "IOLV265D_Decode : The value of iNalTemporalID is %d, which should not be bigger than "
            "vps_max_sub_layers_minus1\n",
            obj->stNal.iNalTemporalID);
    }
    vps->vps_temporal_id_nesting_flag = h265d_bs_read_bit(bs);
    if (vps->vps_max_sub_layers_minus1 == 0 && vps->vps_temporal_id_nesting_flag != 1) {
        h265d_log(obj, 1,
                  "IOLV265D_Decode : when vps_max_sub_layers_minus1 is equal to 0,The value of "
                  "vps_temporal_id_nesting_flag should be equal to 1, but now it is %d!\n",
                  vps->vps_temporal_id_nesting_flag);
        return kErr;
    }
    // The 16 reserved bits are passed over without checking their value.
    h265d_bs_skip_bits(bs, 16);
    h265d_parse_ptl(obj, bs, &vps->ptl, vps->vps_max_sub_layers_minus1, 1);
    if (parse_vps_ordering(obj, bs, vps) != 0) {
        return kErr;
    }
    vps->vps_max_layer_id = h265d_bs_read_bits(bs, 6);
    // Together with the limit on the number of layer sets this bounds the indices that
    // h265d_parse_vps_layer_sets uses to 0 and 1.
    if (vps->vps_max_layer_id >= 2) {
        VPS_FAIL(
            "IOLV265D_Decode : The value of vps_max_layer_id is %d, now it supposed to be 1!\n",
            vps->vps_max_layer_id);
    }
    uint32_t sets = h265d_bs_read_ue(bs);
    if (sets >= 2) {
        VPS_FAIL(
            "IOLV265D_Decode : The value of vps_num_layer_sets_minus1 is %d, now it supposed to be "
            "in the range of 0~1!\n",
            static_cast<int>(sets));
    }
    vps->vps_num_layer_sets_minus1 = static_cast<int32_t>(sets);
    // layer_id_included_flag of the layer sets beyond the first; only a second layer uses them.
    if (obj->iLayerExtFlag) {
        h265d_parse_vps_layer_sets(bs, vps);
    } else {
        // One bit per layer id for each set after the first: with vps_num_layer_sets_minus1 = 1
        // and vps_max_layer_id = 1 that is 2 bits, and with a single set it is none.
        h265d_bs_skip_bits(bs, vps->vps_num_layer_sets_minus1 * (vps->vps_max_layer_id + 1));
    }
    // Defaults have to be in place before parse_vps_timing, which overwrites them only with coded
    // values. The lengths of 23 mean 24-bit fields, and 60000 / 1001 gives about 59.94 ticks per
    // second.
    vps->hrd.initial_cpb_removal_delay_length_minus1 = 23;
    vps->hrd.au_cpb_removal_delay_length_minus1 = 23;
    vps->hrd.dpb_output_delay_length_minus1 = 23;
    vps->vps_num_units_in_tick = 1001;
    vps->vps_time_scale = 60000;
    if (parse_vps_timing(obj, bs, vps) != 0) {
        return kErr;
    }
    // vps_extension() describes a second layer: checked when the decoder was created for
    // layers, skipped otherwise. Only the base layer is decoded.
    vps->vps_extension_flag = h265d_bs_read_bit(bs);
    // All three conditions are needed: the extension parser uses the layer set lists, which are
    // built only when iLayerExtFlag is set, and it assumes exactly two layers.
    if (vps->vps_extension_flag && obj->iLayerExtFlag && vps->vps_max_layers_minus1 == 1) {
        h265d_bs_byte_align(bs);  // vps_extension_alignment_bit_equal_to_one
        if (h265d_parse_vps_extension(obj, bs, vps) != 0)
            return kErr;
    }
    // Reached only after each check has passed, so a set iValid means a completely parsed record.
    vps->iValid = 1;
    return 0;
}

}  // namespace h265d
