// Two-layer test streams: a base view and a second view (nuh_layer_id 1) of 64x48 pictures in
// CTBs of 16, one coding unit per CTB. Base pictures are PCM or skipped P and B pictures.
// Second-layer pictures are PCM or P and B pictures predicted from the base picture of the
// same access unit (the inter-layer reference) and from earlier pictures of their own layer:
// coding units with coded motion vector differences, reference indices and DC residual in
// luma and Cb, between skipped ones. The independent decoder's MD5s of every stream written
// for the fixtures are kept beside them.
#pragma once

#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "tests/hevc/stream_writer.h"

namespace hevc_test {

constexpr int kLayerWidth = 64;
constexpr int kLayerHeight = 48;

// A short-term set of the slice header: {delta POC, used} pairs, nearest first.
using DeltaSet = std::vector<std::pair<int, bool>>;

struct LayerPicture {
    int layer = 0;
    int nal_type = 1;  // TRAIL_R
    int poc = 0;
    int slice_type = 2;       // 0 B, 1 P, 2 I (of PCM coding units)
    DeltaSet before;          // negative deltas
    DeltaSet after;           // positive deltas
    bool inter_layer = true;  // inter_layer_pred_enabled_flag, when coded
    int active[2] = {1, 1};   // num_ref_idx_l0/l1_active
    bool motion = false;      // coded motion and residual; else every coding unit skipped
};

struct LayerStreamOpts {
    VpsExtOpts ext = {.num_rep_formats_minus1 = 0,
                      .multiview = true,
                      .default_ref_layers_active = false,
                      .rep_width = kLayerWidth,
                      .rep_height = kLayerHeight,
                      .rep_chroma_depth_minus8 = 0,
                      .rep_window = false,
                      .non_vui_extension_bytes = 0};
    int num_reorder = 0;
    bool multilayer_sps = false;  // the second layer's SPS takes its format from the VPS
    int max_merge_cand = 3;
    uint32_t seed = 1;
    std::vector<LayerPicture> pictures;  // in decoding order
};

inline bool is_idr_type(int nal_type) {
    return nal_type == 19 || nal_type == 20;
}

inline void write_delta_set(BitWriter& w, const DeltaSet& set, int sign) {
    int previous = 0;
    for (const auto& [delta, used] : set) {
        w.ue(static_cast<uint32_t>(sign * (delta - previous) - 1));
        w.u(used, 1);
        previous = delta;
    }
}

inline void write_layer_p_fields(BitWriter& w, const LayerStreamOpts& o, const LayerPicture& p) {
    const bool b = p.slice_type == 0;
    const bool override = p.active[0] != 1 || (b && p.active[1] != 1);
    w.u(override, 1);  // num_ref_idx_active_override_flag
    if (override) {
        w.ue(static_cast<uint32_t>(p.active[0] - 1));
        if (b)
            w.ue(static_cast<uint32_t>(p.active[1] - 1));
    }
    if (b)
        w.u(0, 1);  // mvd_l1_zero_flag
    w.ue(static_cast<uint32_t>(5 - o.max_merge_cand));
}

inline std::vector<uint8_t> layer_slice_header(const LayerStreamOpts& o, const LayerPicture& p) {
    BitWriter w;
    w.u(1, 1);  // first_slice_segment_in_pic_flag
    if (p.nal_type >= 16 && p.nal_type <= 23)
        w.u(0, 1);                              // no_output_of_prior_pics_flag
    w.ue(static_cast<uint32_t>(p.layer));       // slice_pic_parameter_set_id: one PPS a layer
    w.ue(static_cast<uint32_t>(p.slice_type));  // slice_type
    const bool idr = is_idr_type(p.nal_type);
    // poc_lsb_not_present_flag is coded for an independent layer only.
    const bool lsb_coded = o.ext.dependent || !o.ext.poc_lsb_not_present;
    if (!idr || (p.layer > 0 && lsb_coded))
        w.u(static_cast<uint32_t>(p.poc & 255), 8);  // slice_pic_order_cnt_lsb
    if (!idr) {
        w.u(0, 1);  // short_term_ref_pic_set_sps_flag: the set is coded here
        w.ue(static_cast<uint32_t>(p.before.size()));
        w.ue(static_cast<uint32_t>(p.after.size()));
        write_delta_set(w, p.before, -1);
        write_delta_set(w, p.after, 1);
    }
    if (p.layer > 0 && o.ext.dependent && !o.ext.default_ref_layers_active)
        w.u(p.inter_layer, 1);  // inter_layer_pred_enabled_flag
    if (p.slice_type != 2)
        write_layer_p_fields(w, o, p);
    w.se(0);    // slice_qp_delta
    w.u(1, 1);  // slice_loop_filter_across_slices_enabled_flag
    w.trailing();
    return w.bytes();
}

// How one inter coding unit is coded.
struct InterCu {
    bool skip = true;
    int merge_idx = 0;
    int pred_idc = 0;  // 0 list 0, 1 list 1, 2 both
    int ref_idx[2] = {0, 0};
    int mvd[2][2] = {};
    int mvp_flag[2] = {0, 0};
    bool residual = false;
};

// Every fourth coding unit skipped (with merge candidates in turn), the others with random
// references, vector differences of up to 3 samples and predictors, half of them with
// residual.
inline InterCu choose_cu(const LayerStreamOpts& o, const LayerPicture& p, int ctb,
                         std::mt19937& rng) {
    InterCu cu;
    if (!p.motion || ctb % 4 == 3) {
        cu.merge_idx = p.motion ? static_cast<int>(rng() % o.max_merge_cand) : 0;
        return cu;
    }
    cu.skip = false;
    cu.pred_idc = p.slice_type == 0 ? static_cast<int>(rng() % 3) : 0;
    for (int l = 0; l < 2; l++) {
        cu.ref_idx[l] = static_cast<int>(rng() % p.active[l]);
        for (int& d : cu.mvd[l])
            d = static_cast<int>(rng() % 25) - 12;
        cu.mvp_flag[l] = static_cast<int>(rng() % 2);
    }
    cu.residual = ctb % 2 == 0;
    return cu;
}

// A k-th order Exp-Golomb value in bypass bins.
inline void encode_exp_golomb(CabacEncoder& enc, uint32_t value, int k) {
    while (value >= (1u << k)) {
        enc.bypass(1);
        value -= 1u << k;
        k++;
    }
    enc.bypass(0);
    while (k-- > 0)
        enc.bypass((value >> k) & 1);
}

// A truncated unary value whose first `coded` bins use the contexts from ctx on.
inline void encode_truncated_unary(CabacEncoder& enc, int value, int max, int ctx, int coded) {
    for (int i = 0; i < max && i <= value; i++) {
        const int bin = i < value ? 1 : 0;
        if (i < coded)
            enc.decision(ctx + i, bin);
        else
            enc.bypass(bin);
    }
}

inline void encode_mvd(CabacEncoder& enc, const int (&mvd)[2]) {
    for (int v : mvd)
        enc.decision(h265d::CTX_MVD_GT0, v != 0);
    for (int v : mvd) {
        if (v != 0)
            enc.decision(h265d::CTX_MVD_GT1, std::abs(v) > 1);
    }
    for (int v : mvd) {
        if (v == 0)
            continue;
        if (std::abs(v) > 1)
            encode_exp_golomb(enc, static_cast<uint32_t>(std::abs(v) - 2), 1);
        enc.bypass(v < 0);
    }
}

// A transform block whose only coefficient is a DC level of -2 (luma 16x16 or chroma 8x8).
inline void encode_dc_residual(CabacEncoder& enc, bool chroma) {
    const int last_ctx = chroma ? 15 : 6;  // the context offset of a 16x16 luma or any chroma block
    enc.decision(h265d::CTX_LAST_X + last_ctx, 0);  // last_sig_coeff_x_prefix
    enc.decision(h265d::CTX_LAST_Y + last_ctx, 0);
    enc.decision(h265d::CTX_GT1 + (chroma ? 16 : 0) + 1, 1);  // coeff_abs_level_greater1_flag
    enc.decision(h265d::CTX_GT2 + (chroma ? 4 : 0), 0);       // coeff_abs_level_greater2_flag
    enc.bypass(1);                                            // coeff_sign_flag
}

inline void encode_prediction_unit(CabacEncoder& enc, const LayerStreamOpts& o,
                                   const LayerPicture& p, const InterCu& cu) {
    if (cu.skip) {
        if (o.max_merge_cand > 1) {
            encode_truncated_unary(enc, cu.merge_idx, o.max_merge_cand - 1, h265d::CTX_MERGE_IDX,
                                   1);
        }
        return;
    }
    enc.decision(h265d::CTX_MERGE_FLAG, 0);
    if (p.slice_type == 0) {
        enc.decision(h265d::CTX_INTER_PRED_IDC, cu.pred_idc == 2);  // depth 0
        if (cu.pred_idc != 2)
            enc.decision(h265d::CTX_INTER_PRED_IDC + 4, cu.pred_idc);
    }
    for (int l = 0; l < 2; l++) {
        if (cu.pred_idc == 1 - l)
            continue;
        if (p.active[l] > 1)
            encode_truncated_unary(enc, cu.ref_idx[l], p.active[l] - 1, h265d::CTX_REF_IDX, 2);
        encode_mvd(enc, cu.mvd[l]);
        enc.decision(h265d::CTX_MVP_FLAG, cu.mvp_flag[l]);
    }
}

inline void encode_inter_cu(CabacEncoder& enc, const LayerStreamOpts& o, const LayerPicture& p,
                            const InterCu& cu, int skip_ctx) {
    enc.decision(h265d::CTX_SPLIT_CU, 0);
    enc.decision(h265d::CTX_SKIP + skip_ctx, cu.skip);
    if (cu.skip) {
        encode_prediction_unit(enc, o, p, cu);
        return;
    }
    enc.decision(h265d::CTX_PRED_MODE, 0);  // inter
    enc.decision(h265d::CTX_PART_MODE, 1);  // 2Nx2N
    encode_prediction_unit(enc, o, p, cu);
    enc.decision(h265d::CTX_RQT_ROOT_CBF, cu.residual);
    if (!cu.residual)
        return;
    enc.decision(h265d::CTX_SPLIT_TRANSFORM + 1, 0);  // 16x16 not split
    enc.decision(h265d::CTX_CBF_CHROMA, 1);           // cbf_cb
    enc.decision(h265d::CTX_CBF_CHROMA, 0);           // cbf_cr
    enc.decision(h265d::CTX_CBF_LUMA + 1, 1);
    encode_dc_residual(enc, false);
    encode_dc_residual(enc, true);
}

// The slice data of a P or B picture.
inline std::vector<uint8_t> inter_slice_data(const LayerStreamOpts& o, const LayerPicture& p,
                                             std::mt19937& rng) {
    const int width_ctbs = kLayerWidth / 16, ctbs = width_ctbs * (kLayerHeight / 16);
    CabacEncoder enc;
    enc.init_contexts(p.slice_type == 1 ? 1 : 2, 26);
    std::vector<bool> skipped(static_cast<size_t>(ctbs));
    for (int ctb = 0; ctb < ctbs; ctb++) {
        const InterCu cu = choose_cu(o, p, ctb, rng);
        const int x = ctb % width_ctbs, y = ctb / width_ctbs;
        const int skip_ctx = (x > 0 && skipped[static_cast<size_t>(ctb - 1)]) +
                             (y > 0 && skipped[static_cast<size_t>(ctb - width_ctbs)]);
        encode_inter_cu(enc, o, p, cu, skip_ctx);
        skipped[static_cast<size_t>(ctb)] = cu.skip;
        enc.terminate(ctb + 1 == ctbs ? 1 : 0);  // end_of_slice_segment_flag
    }
    enc.bits().align_zero();
    return enc.bits().bytes();
}

inline SpsOpts layer_sps(const LayerStreamOpts& o, int layer) {
    PcmStreamOpts pcm;
    pcm.width = kLayerWidth;
    pcm.height = kLayerHeight;
    SpsOpts sps = pcm_sps(pcm);
    sps.id = layer;
    sps.layer = layer;
    sps.num_reorder = o.num_reorder;
    sps.multilayer_ext = layer > 0 && o.multilayer_sps;
    return sps;
}

inline std::vector<uint8_t> make_layer_stream(const LayerStreamOpts& o) {
    std::vector<uint8_t> out = make_vps({.num_reorder = o.num_reorder, .ext = &o.ext});
    for (int layer = 0; layer < 2; layer++) {
        append(out, make_sps(layer_sps(o, layer)));
        append(out, make_pps({.id = layer, .sps_id = layer, .layer = layer}));
    }
    std::mt19937 rng(o.seed);
    PcmStreamOpts pcm;
    pcm.width = kLayerWidth;
    pcm.height = kLayerHeight;
    for (const LayerPicture& p : o.pictures) {
        std::vector<uint8_t> nal = layer_slice_header(o, p);
        append(nal, p.slice_type == 2 ? pcm_substreams(pcm, rng)[0] : inter_slice_data(o, p, rng));
        append(out, nal_unit(p.nal_type, nal, 0, p.layer));
    }
    return out;
}

}  // namespace hevc_test
