// Streams of two PCM pictures (an IDR, POC 0, and a trailing I picture, POC 1) followed by
// P pictures of skipped coding units. A skipped unit with one merge candidate and no temporal
// candidate takes the zero vector of reference 0, so each P picture is an exact copy of the
// picture its list puts first. The options reach paths x265 does not produce: long-term
// references, list modification, cabac_init_flag and dependent slice segments.
#pragma once

#include <utility>

#include "tests/hevc/stream_writer.h"

namespace hevc_test {

struct RefStreamOpts {
    bool long_term = false;     // POC 2 refers to POC 0 as a long-term picture only
    int lt_msb_cycle = -1;      // >= 0: with delta_poc_msb_cycle_lt of this value
    bool modify_list = false;   // POC 2's list {1, 0} is modified to start with POC 0
    bool cabac_init = false;    // cabac_init_flag 1 in the P slices
    bool dependent = false;     // P pictures in an independent and a dependent slice segment
    int width = 64;             // a multiple of 16; the height is 48
    int trail_qp_delta = 0;     // slice_qp_delta of POC 1
    int sps_sets = 0;           // short-term sets {-1} in the SPS,
    int poc2_sps_set = -1;      // of which POC 2 takes this one when >= 0
    bool temporal_mvp = false;  // POC 2 with two active references and temporal candidates
    int poc2_collocated = 0;    // from this reference
};

// A short-term set of the slice header: {delta POC, used} pairs of earlier pictures, nearest
// first.
using ShortTermSet = std::vector<std::pair<int, bool>>;

struct RefSliceHeader {
    int poc = 0;
    int slice_type = 2;
    ShortTermSet st;
    std::vector<int> long_term_lsbs;  // used long-term pictures by POC LSB
    bool list_entry_one = false;      // ref_pic_list_modification with list_entry_l0[0] = 1
    int segment_address = -1;         // >= 0: a dependent slice segment at this CTB
    int qp_delta = 0;
    int sps_set = -1;     // >= 0: the SPS's short-term set of this index
    int active_refs = 0;  // > 0: num_ref_idx_active override
    int collocated = -1;  // >= 0: temporal candidates from this reference
};

// Ceil(Log2(n)): the bits of an index below n.
inline int bits_for(int n) {
    int bits = 0;
    while ((1 << bits) < n)
        bits++;
    return bits;
}

inline size_t pictures_used(const RefSliceHeader& h) {
    size_t total = h.long_term_lsbs.size();
    for (const auto& entry : h.st)
        total += entry.second;
    return total;
}

// POC LSB, short-term and long-term sets and the temporal candidate flag.
inline void write_ref_sets(BitWriter& w, const RefStreamOpts& o, const RefSliceHeader& h) {
    w.u(static_cast<uint32_t>(h.poc), 8);  // slice_pic_order_cnt_lsb
    w.u(h.sps_set >= 0, 1);                // short_term_ref_pic_set_sps_flag
    if (h.sps_set >= 0) {
        w.u(static_cast<uint32_t>(h.sps_set), bits_for(o.sps_sets));
    } else {
        if (o.sps_sets > 0)
            w.u(0, 1);  // inter_ref_pic_set_prediction_flag
        w.ue(static_cast<uint32_t>(h.st.size()));
        w.ue(0);  // num_positive_pics
        int previous = 0;
        for (const auto& [delta, used] : h.st) {
            w.ue(static_cast<uint32_t>(previous - delta - 1));
            w.u(used, 1);
            previous = delta;
        }
    }
    if (o.long_term) {
        w.ue(static_cast<uint32_t>(h.long_term_lsbs.size()));
        for (int lsb : h.long_term_lsbs) {
            w.u(static_cast<uint32_t>(lsb), 8);
            w.u(1, 1);                    // used_by_curr_pic_lt_flag
            w.u(o.lt_msb_cycle >= 0, 1);  // delta_poc_msb_present_flag
            if (o.lt_msb_cycle >= 0)
                w.ue(static_cast<uint32_t>(o.lt_msb_cycle));
        }
    }
    if (o.temporal_mvp)
        w.u(h.collocated >= 0, 1);  // slice_temporal_mvp_enabled_flag
}

inline void write_p_fields(BitWriter& w, const RefStreamOpts& o, const RefSliceHeader& h) {
    w.u(h.active_refs > 0, 1);  // num_ref_idx_active_override_flag
    if (h.active_refs > 0)
        w.ue(static_cast<uint32_t>(h.active_refs - 1));
    if (o.modify_list && pictures_used(h) == 2) {
        w.u(h.list_entry_one, 1);  // ref_pic_list_modification_flag_l0
        if (h.list_entry_one)
            w.u(1, 1);  // list_entry_l0[0]: the second of two pictures
    }
    if (o.cabac_init)
        w.u(1, 1);  // cabac_init_flag
    if (h.collocated >= 0 && h.active_refs > 1)
        w.ue(static_cast<uint32_t>(h.collocated));  // collocated_ref_idx (from list 0)
    w.ue(4);                                        // five_minus_max_num_merge_cand
}

inline std::vector<uint8_t> ref_slice_header(const RefStreamOpts& o, const RefSliceHeader& h,
                                             int pic_ctbs) {
    BitWriter w;
    const bool dependent = h.segment_address >= 0;
    w.u(dependent ? 0 : 1, 1);  // first_slice_segment_in_pic_flag
    w.ue(0);                    // slice_pic_parameter_set_id
    if (dependent) {
        w.u(1, 1);  // dependent_slice_segment_flag
        w.u(static_cast<uint32_t>(h.segment_address), bits_for(pic_ctbs));
        w.trailing();
        return w.bytes();
    }
    w.ue(static_cast<uint32_t>(h.slice_type));
    write_ref_sets(w, o, h);
    if (h.slice_type == 1)
        write_p_fields(w, o, h);
    w.se(h.qp_delta);  // slice_qp_delta
    w.u(1, 1);         // slice_loop_filter_across_slices_enabled_flag
    w.trailing();
    return w.bytes();
}

// Slice data of skipped 16x16 coding units from CTB `first` to `end` (raster scan), ending the
// segment; `enc` carries the contexts in and out.
inline std::vector<uint8_t> skip_ctus(CabacEncoder& enc, int first, int end, int width_ctbs) {
    for (int ctb = first; ctb < end; ctb++) {
        const int x = ctb % width_ctbs, y = ctb / width_ctbs;
        enc.decision(h265d::CTX_SPLIT_CU, 0);
        enc.decision(h265d::CTX_SKIP + (x > 0) + (y > 0), 1);  // every neighbour is skipped
        enc.terminate(ctb + 1 == end ? 1 : 0);                 // end_of_slice_segment_flag
    }
    enc.bits().align_zero();
    return enc.bits().bytes();
}

inline std::vector<uint8_t> make_ref_stream(const RefStreamOpts& o) {
    PcmStreamOpts pcm;
    pcm.width = o.width;
    pcm.height = 48;
    std::vector<uint8_t> out;
    append(out, make_vps());
    SpsOpts sps = pcm_sps(pcm);
    sps.long_term = o.long_term;
    sps.st_rps.assign(static_cast<size_t>(o.sps_sets), {1, 0});
    sps.temporal_mvp = o.temporal_mvp;
    append(out, make_sps(sps));
    PpsOpts pps;
    pps.dependent_slices = o.dependent;
    pps.cabac_init_present = o.cabac_init;
    pps.lists_modification = o.modify_list;
    append(out, make_pps(pps));
    const int width_ctbs = pcm.width / 16, pic_ctbs = width_ctbs * (pcm.height / 16);
    std::mt19937 rng(7);
    append(out, pcm_idr_nal(pcm_substreams(pcm, rng)));
    RefSliceHeader p1{1, 2, {{-1, true}}};
    p1.qp_delta = o.trail_qp_delta;
    std::vector<uint8_t> trail = ref_slice_header(o, p1, pic_ctbs);
    pcm.slice_qp += o.trail_qp_delta;
    append(trail, pcm_substreams(pcm, rng)[0]);
    append(out, nal_unit(1, trail));  // TRAIL_R
    RefSliceHeader p2{2, 1, {{-1, true}, {-2, true}}};
    if (o.long_term) {
        p2.st.clear();
        p2.long_term_lsbs = {0};
    }
    p2.list_entry_one = o.modify_list;
    if (o.poc2_sps_set >= 0) {
        p2.st.clear();
        p2.sps_set = o.poc2_sps_set;
    }
    if (o.temporal_mvp) {
        p2.active_refs = 2;
        p2.collocated = o.poc2_collocated;
    }
    const RefSliceHeader p3{3, 1, {{-1, true}}};
    for (const RefSliceHeader& h : {p2, p3}) {
        CabacEncoder enc;
        enc.init_contexts(o.cabac_init ? 2 : 1, 26);
        const int split = o.dependent ? pic_ctbs / 2 : pic_ctbs;
        std::vector<uint8_t> nal = ref_slice_header(o, h, pic_ctbs);
        append(nal, skip_ctus(enc, 0, split, width_ctbs));
        append(out, nal_unit(1, nal));
        if (o.dependent) {
            CabacEncoder rest;
            std::copy(enc.states(), enc.states() + h265d::CTX_COUNT, rest.states());
            RefSliceHeader d = h;
            d.segment_address = split;
            nal = ref_slice_header(o, d, pic_ctbs);
            append(nal, skip_ctus(rest, split, pic_ctbs, width_ctbs));
            append(out, nal_unit(1, nal));
        }
    }
    return out;
}

}  // namespace hevc_test
