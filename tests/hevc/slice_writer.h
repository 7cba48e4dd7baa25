// A slice segment header written field by field for the parameter sets it refers to (by their
// writers' options), with named fields a test can damage; single layer, no extra header bits.
#pragma once

#include "tests/hevc/layer_stream_writer.h"
#include "tests/hevc/ref_stream_writer.h"

namespace hevc_test {

struct SliceOpts {
    int nal_type = 1;  // TRAIL_R
    int temporal_id = 0;
    bool first = true;
    int pps_id = 0;
    bool dependent = false;
    int address = 0;
    int slice_type = 1;  // 0 B, 1 P, 2 I
    int poc_lsb = 1;
    // The header's own short-term set, or the SPS's set of index sps_set when >= 0; predicted
    // from the SPS's first set (a POC earlier) when `predicted`.
    DeltaSet before = {{-1, true}};
    DeltaSet after;
    int sps_set = -1;
    bool predicted = false;
    int lt_sps = 0;                  // num_long_term_sps: the SPS's candidates 0, 1, ...
    std::vector<int> lt_lsbs;        // long-term pictures coded here, by POC LSB
    bool temporal_mvp = false;       // slice_temporal_mvp_enabled_flag, when the SPS has it
    int active[2] = {0, 0};          // > 0: num_ref_idx_active_override_flag with these counts
    std::vector<int> list_entry[2];  // ref_pic_list_modification of each list, when given
    int collocated_ref_idx = 0;
    int max_merge_cand = 1;
    int qp_delta = 0;
    int cb_qp_offset = 0;
    int cr_qp_offset = 0;
    bool deblocking_override = false;  // with these offsets
    int beta_div2 = 0;
    int tc_div2 = 0;
    int entry_points = 0;  // num_entry_point_offsets, of offset_len 32
    int extension_length = 0;
    Damages damage;
};

// Pictures a P or B slice uses: NumPicTotalCurr.
inline int pictures_in_use(const SpsOpts& sps, const SliceOpts& s) {
    int total = s.lt_sps + static_cast<int>(s.lt_lsbs.size());
    if (s.sps_set >= 0) {
        if (static_cast<size_t>(s.sps_set) >= sps.st_rps.size())
            return total;  // a set the SPS does not have
        const auto& set = sps.st_rps[static_cast<size_t>(s.sps_set)];
        return total + set.first + set.second;  // the writer's sets use every picture
    }
    if (s.predicted)
        return total + sps.st_rps[0].first + sps.st_rps[0].second + 1;
    for (const DeltaSet* set : {&s.before, &s.after}) {
        for (const auto& entry : *set)
            total += entry.second;
    }
    return total;
}

// st_ref_pic_set(num_short_term_ref_pic_sets) of the header.
inline void write_slice_st_rps(FieldWriter& w, const SpsOpts& sps, const SliceOpts& s) {
    if (!sps.st_rps.empty())
        w.u(s.predicted, 1, "inter_ref_pic_set_prediction_flag");
    if (s.predicted) {
        w.ue(0, "delta_idx_minus1");
        w.u(1, 1);  // delta_rps_sign: one POC earlier than the set it is predicted from
        w.ue(0, "abs_delta_rps_minus1");
        for (int j = 0; j <= sps.st_rps[0].first + sps.st_rps[0].second; j++)
            w.u(1, 1);  // used_by_curr_pic_flag
        return;
    }
    w.ue(s.before.size(), "num_negative_pics");
    w.ue(s.after.size(), "num_positive_pics");
    for (const auto& [set, sign] : {std::pair{&s.before, -1}, std::pair{&s.after, 1}}) {
        int previous = 0;
        for (const auto& [delta, used] : *set) {
            w.ue(sign * (delta - previous) - 1,
                 sign < 0 ? "delta_poc_s0_minus1" : "delta_poc_s1_minus1");
            w.u(used, 1);
            previous = delta;
        }
    }
}

inline void write_slice_ref_sets(FieldWriter& w, const SpsOpts& sps, const SliceOpts& s) {
    w.u(s.poc_lsb, sps.log2_max_poc_lsb, "slice_pic_order_cnt_lsb");
    w.u(s.sps_set >= 0, 1, "short_term_ref_pic_set_sps_flag");
    if (s.sps_set < 0)
        write_slice_st_rps(w, sps, s);
    else if (sps.st_rps.size() > 1)
        w.u(s.sps_set, bits_for(static_cast<int>(sps.st_rps.size())), "short_term_ref_pic_set_idx");
    if (sps.long_term) {
        if (sps.num_long_term_ref_pics_sps > 0)
            w.ue(s.lt_sps, "num_long_term_sps");
        w.ue(s.lt_lsbs.size(), "num_long_term_pics");
        for (int i = 0; i < s.lt_sps; i++) {
            if (sps.num_long_term_ref_pics_sps > 1)
                w.u(i, bits_for(sps.num_long_term_ref_pics_sps), "lt_idx_sps");
            w.u(0, 1);  // delta_poc_msb_present_flag
        }
        for (int lsb : s.lt_lsbs) {
            w.u(lsb, sps.log2_max_poc_lsb);
            w.u(1, 1);  // used_by_curr_pic_lt_flag
            w.u(0, 1);  // delta_poc_msb_present_flag
        }
    }
    if (sps.temporal_mvp)
        w.u(s.temporal_mvp, 1);
}

inline void write_pred_weight_list(FieldWriter& w, int list, int count) {
    const char* names[2][4] = {{"delta_luma_weight_l0", "luma_offset_l0", "delta_chroma_weight_l0",
                                "delta_chroma_offset_l0"},
                               {"delta_luma_weight_l1", "luma_offset_l1", "delta_chroma_weight_l1",
                                "delta_chroma_offset_l1"}};
    for (int i = 0; i < 2 * count; i++)
        w.u(1, 1);  // luma_weight_lX_flag, then chroma_weight_lX_flag
    for (int i = 0; i < count; i++) {
        w.se(0, names[list][0]);
        w.se(0, names[list][1]);
        for (int c = 0; c < 2; c++) {
            w.se(0, names[list][2]);
            w.se(0, names[list][3]);
        }
    }
}

inline int active_refs(const SliceOpts& s, int list) {
    return s.active[list] > 0 ? s.active[list] : 1;  // the PPS's default is 1
}

// The fields of P and B slices, from num_ref_idx_active_override_flag to the merge candidates.
inline void write_slice_inter_fields(FieldWriter& w, const SpsOpts& sps, const PpsOpts& pps,
                                     const SliceOpts& s) {
    const bool b = s.slice_type == 0;
    w.u(s.active[0] > 0, 1, "num_ref_idx_active_override_flag");
    if (s.active[0] > 0) {
        w.ue(s.active[0] - 1, "num_ref_idx_l0_active_minus1");
        if (b)
            w.ue(s.active[1] - 1, "num_ref_idx_l1_active_minus1");
    }
    const int total = pictures_in_use(sps, s);
    for (int l = 0; pps.lists_modification && total > 1 && l < (b ? 2 : 1); l++) {
        w.u(!s.list_entry[l].empty(), 1);  // ref_pic_list_modification_flag_lX
        for (int entry : s.list_entry[l])
            w.u(entry, bits_for(total), l == 0 ? "list_entry_l0" : "list_entry_l1");
    }
    if (b)
        w.u(0, 1);  // mvd_l1_zero_flag
    if (pps.cabac_init_present)
        w.u(0, 1);  // cabac_init_flag
    if (s.temporal_mvp) {
        if (b)
            w.u(1, 1);  // collocated_from_l0_flag
        if (active_refs(s, 0) > 1)
            w.ue(s.collocated_ref_idx, "collocated_ref_idx");
    }
    if ((pps.weighted_pred && s.slice_type == 1) || (pps.weighted_bipred && b)) {
        w.ue(6, "luma_log2_weight_denom");
        w.se(0, "delta_chroma_log2_weight_denom");
        for (int l = 0; l < (b ? 2 : 1); l++)
            write_pred_weight_list(w, l, active_refs(s, l));
    }
    w.ue(5 - s.max_merge_cand, "five_minus_max_num_merge_cand");
}

inline void write_slice_qp_and_filters(FieldWriter& w, const PpsOpts& pps, const SliceOpts& s) {
    w.se(s.qp_delta, "slice_qp_delta");
    if (pps.slice_chroma_qp_offsets) {
        w.se(s.cb_qp_offset, "slice_cb_qp_offset");
        w.se(s.cr_qp_offset, "slice_cr_qp_offset");
    }
    if (pps.deblocking_override) {
        w.u(s.deblocking_override, 1);
        if (s.deblocking_override) {
            w.u(0, 1);  // slice_deblocking_filter_disabled_flag
            w.se(s.beta_div2, "slice_beta_offset_div2");
            w.se(s.tc_div2, "slice_tc_offset_div2");
        }
    }
    const bool deblocking = s.deblocking_override || !pps.deblocking_disabled;
    if (pps.loop_filter_across_slices && deblocking)
        w.u(1, 1);  // slice_loop_filter_across_slices_enabled_flag
}

// The header through byte_alignment(), of a picture of sps.width x sps.height in CTBs of
// 1 << (log2_min_cb + log2_diff_cb).
inline std::vector<uint8_t> slice_header(const SpsOpts& sps, const PpsOpts& pps,
                                         const SliceOpts& s) {
    FieldWriter w(s.damage);
    w.u(s.first, 1, "first_slice_segment_in_pic_flag");
    if (s.nal_type >= 16 && s.nal_type <= 23)
        w.u(0, 1);  // no_output_of_prior_pics_flag
    w.ue(s.pps_id, "slice_pic_parameter_set_id");
    if (!s.first) {
        if (pps.dependent_slices)
            w.u(s.dependent, 1, "dependent_slice_segment_flag");
        const int ctb = 1 << (sps.log2_min_cb + sps.log2_diff_cb);
        const int ctbs = ((sps.width + ctb - 1) / ctb) * ((sps.height + ctb - 1) / ctb);
        w.u(s.address, bits_for(ctbs), "slice_segment_address");
    }
    if (!s.dependent) {
        w.ue(s.slice_type, "slice_type");
        if (s.nal_type != 19 && s.nal_type != 20)
            write_slice_ref_sets(w, sps, s);
        if (sps.sao) {
            w.u(0, 1);  // slice_sao_luma_flag
            w.u(0, 1);  // slice_sao_chroma_flag
        }
        if (s.slice_type != 2)
            write_slice_inter_fields(w, sps, pps, s);
        write_slice_qp_and_filters(w, pps, s);
    }
    if (pps.tiles || pps.wpp) {
        w.ue(s.entry_points, "num_entry_point_offsets");
        if (s.entry_points > 0) {
            w.ue(31, "offset_len_minus1");
            for (int i = 0; i < s.entry_points; i++)
                w.u(0, 32);  // entry_point_offset_minus1
        }
    }
    if (pps.header_extension) {
        w.ue(s.extension_length, "slice_segment_header_extension_length");
        for (int i = 0; i < s.extension_length; i++)
            w.u(0, 8);
    }
    w.trailing();  // byte_alignment()
    return w.bytes();
}

// The slice segment NAL unit: the header and `data` after it.
inline std::vector<uint8_t> slice_nal(const SpsOpts& sps, const PpsOpts& pps, const SliceOpts& s,
                                      const std::vector<uint8_t>& data = {}) {
    std::vector<uint8_t> rbsp = slice_header(sps, pps, s);
    append(rbsp, data);
    return nal_unit(s.nal_type, rbsp, s.temporal_id);
}

}  // namespace hevc_test
