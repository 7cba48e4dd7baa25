#include "player/hevc/syntax/h265d_residual.h"

#include <algorithm>
#include <cstring>

#include "player/hevc/base/h265d_chroma_qp.h"
#include "player/hevc/syntax/h265d_scan.h"

namespace h265d {

namespace {

constexpr int32_t kErr = static_cast<int32_t>(IOLV265D_ERR_SLICE_DATA);
constexpr uint8_t kCtxIdxMap4x4[16] = {0, 1, 4, 5, 2, 3, 4, 5, 6, 6, 8, 8, 7, 7, 8, 8};

// sig_coeff_flag context pattern of the 4x4 positions (raster order) by prevCsbf.
constexpr uint8_t kSigPattern[4][16] = {
    {2, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, 1, 0, 0, 2, 1, 0, 0, 2, 1, 0, 0, 2, 1, 0, 0},
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
};

// greater1Ctx after a coeff_abs_level_greater1_flag: [greater1Ctx][flag], 3 standing for
// every value from 3 up (the context uses at most 3).
constexpr uint8_t kNextGreater1Ctx[4][2] = {{0, 0}, {2, 0}, {3, 0}, {3, 0}};

// The 4x4 scans as raster positions, and the significance contexts in scan order: of 4x4
// blocks, and the patterns of larger blocks by prevCsbf.
struct ResidualTables {
    uint8_t raster[3][16];
    uint8_t sig4x4[3][16];
    uint8_t pattern[3][4][16];

    ResidualTables() {
        for (int scan = 0; scan < 3; scan++) {
            const H265D_ScanPos* pos = h265d_scan_order(scan, 2);
            for (int k = 0; k < 16; k++) {
                const int r = (pos[k].y << 2) + pos[k].x;
                raster[scan][k] = static_cast<uint8_t>(r);
                sig4x4[scan][k] = kCtxIdxMap4x4[r];
                for (int prev = 0; prev < 4; prev++)
                    pattern[scan][prev][k] = kSigPattern[prev][r];
            }
        }
    }
};

const ResidualTables& residual_tables() {
    static const ResidualTables t;
    return t;
}

// The helpers that take the engine are inlined, so that the caller's copy of it never
// leaves registers (an outlined call would make every context store reload it).
[[gnu::always_inline]] inline int decode_last_prefix(H265D_CabacEngine* e, uint8_t* ctx,
                                                     int log2_size, int c_idx) {
    int offset, shift;
    if (c_idx == 0) {
        offset = 3 * (log2_size - 2) + ((log2_size - 1) >> 2);
        shift = (log2_size + 1) >> 2;
    } else {
        offset = 15;
        shift = log2_size - 2;
    }
    const int max = (log2_size << 1) - 1;
    int v = 0;
    while (v < max && h265d_cabac_decode_bin(e, ctx + offset + (v >> shift)))
        v++;
    return v;
}

[[gnu::always_inline]] inline int last_position(H265D_CabacEngine* e, int prefix) {
    if (prefix <= 3)
        return prefix;
    const int bits = (prefix >> 1) - 1;
    const int suffix = static_cast<int>(h265d_cabac_bypass_bins(e, bits));
    return (1 << bits) * (2 + (prefix & 1)) + suffix;
}

// A remaining-level prefix this long gives a level beyond 16 bits whatever follows.
constexpr int kMaxRemainingPrefix = 3 + 16;
constexpr int kLevelTooLarge = 1 << 16;

// coeff_abs_level_remaining; kLevelTooLarge for a prefix that cannot give a 16-bit level,
// so that nothing after it can overflow.
[[gnu::always_inline]] inline int decode_remaining(H265D_CabacEngine* e, int rice) {
    int prefix = 0;
    while (prefix < kMaxRemainingPrefix && h265d_cabac_bypass_bin(e))
        prefix++;
    if (prefix <= 3) {
        return (prefix << rice) + static_cast<int>(h265d_cabac_bypass_bins(e, rice));
    }
    if (prefix == kMaxRemainingPrefix)
        return kLevelTooLarge;
    const int extra = prefix - 3;
    const int suffix = static_cast<int>(h265d_cabac_bypass_bins(e, extra + rice));
    return (((1 << extra) + 2) << rice) + suffix;
}

// Index in the block of raster position r (0 to 15) of sub-block (xs, ys).
int block_at(int xs, int ys, int r, int log2_size) {
    return (((ys << 2) + (r >> 2)) << log2_size) + (xs << 2) + (r & 3);
}

int scan_index(const H265D_SliceCtx* s, int log2_size, int c_idx) {
    if (!s->cu.pred_intra || !(log2_size == 2 || (log2_size == 3 && c_idx == 0)))
        return 0;
    const int mode = c_idx == 0 ? s->cu.tu_luma_mode : s->cu.intra_chroma_mode;
    if (mode >= 6 && mode <= 14)
        return 2;
    if (mode >= 22 && mode <= 30)
        return 1;
    return 0;
}

// Qp' of the component: luma QpY + QpBdOffsetY, chroma from the mapping table.
int component_qp(const H265D_SliceCtx* s, int c_idx) {
    const int qp_y = s->cu.qp_y;
    if (c_idx == 0)
        return qp_y + s->sps->QpBdOffsetY;
    const int offset = c_idx == 1 ? s->pps->pps_cb_qp_offset + s->sh->slice_cb_qp_offset
                                  : s->pps->pps_cr_qp_offset + s->sh->slice_cr_qp_offset;
    const int qpi = std::clamp(qp_y + offset, -s->sps->QpBdOffsetC, 57);
    return h265d_chroma_qp(qpi) + s->sps->QpBdOffsetC;
}

const int16_t* factors(const H265D_SliceCtx* s, int log2_size, int c_idx, int qp_rem) {
    const H265D_PPS* p = s->pps;
    const int m = (s->cu.pred_intra ? 0 : 3) + c_idx;
    switch (log2_size) {
        case 2:
            return p->asFactor4[m][qp_rem];
        case 3:
            return p->asFactor8[m][qp_rem];
        case 4:
            return p->asFactor16[m][qp_rem];
        default:
            return p->asFactor32[s->cu.pred_intra ? 0 : 1][qp_rem];
    }
}

int32_t parse_levels(H265D_SliceCtx* s, H265D_CabacEngine* e, uint8_t* ctx, int log2_size,
                     int c_idx, int* tskip) {
    int16_t* out = s->coeffs;
    *tskip = 0;
    if (s->pps->transform_skip_enabled_flag && !s->cu.transquant_bypass && log2_size == 2)
        *tskip = h265d_cabac_decode_bin(e, ctx + CTX_TRANSFORM_SKIP + (c_idx ? 1 : 0));
    const int prefix_x = decode_last_prefix(e, ctx + CTX_LAST_X, log2_size, c_idx);
    const int prefix_y = decode_last_prefix(e, ctx + CTX_LAST_Y, log2_size, c_idx);
    int last_x = last_position(e, prefix_x);
    int last_y = last_position(e, prefix_y);
    const int scan_idx = scan_index(s, log2_size, c_idx);
    if (scan_idx == 2)
        std::swap(last_x, last_y);

    // What dequantisation needs; the levels are stored as they are.
    H265D_ResidualParam& rp = s->residual;
    rp.qp = component_qp(s, c_idx);
    rp.factors =
        s->sps->scaling_list_enabled_flag ? factors(s, log2_size, c_idx, rp.qp % 6) : nullptr;
    rp.coeff_num = 0;
    rp.col_num = 0;

    const ResidualTables& tab = residual_tables();
    const uint8_t* raster = tab.raster[scan_idx];
    const int log2_sb = log2_size - 2;
    const H265D_ScanPos* sb_scan = h265d_scan_order(scan_idx, log2_sb > 0 ? log2_sb : 1);
    // Sub-block and position of the last coefficient in scan order.
    int last_sb = 0;
    if (log2_sb > 0) {
        while (sb_scan[last_sb].x != (last_x >> 2) || sb_scan[last_sb].y != (last_y >> 2))
            last_sb++;
    }
    const int last_raster = ((last_y & 3) << 2) | (last_x & 3);
    int last_pos = 0;
    while (raster[last_pos] != last_raster)
        last_pos++;

    uint8_t* const sig_ctx = ctx + CTX_SIG_COEFF + (c_idx ? 27 : 0);
    uint8_t* const g1_ctx = ctx + CTX_GT1 + (c_idx ? 16 : 0);
    uint8_t* const g2_ctx = ctx + CTX_GT2 + (c_idx ? 4 : 0);
    uint8_t* const csbf_ctx = ctx + CTX_CODED_SUB_BLOCK + (c_idx ? 2 : 0);
    // Significance contexts above 4x4: the pattern value plus an offset by size and scan.
    const int size_offset =
        log2_size == 3 ? (c_idx == 0 && scan_idx != 0 ? 15 : 9) : (c_idx == 0 ? 21 : 12);
    const bool hiding = s->pps->sign_data_hiding_enabled_flag && !s->cu.transquant_bypass;
    uint8_t csbf[9][9] = {};  // [xs][ys], with a zero column and row past the edge
    int greater1_ctx = 1;     // carried between sub-blocks
    for (int i = last_sb; i >= 0; i--) {
        const int xs = sb_scan[i].x, ys = sb_scan[i].y;
        const int right = csbf[xs + 1][ys], below = csbf[xs][ys + 1];
        const bool middle = i < last_sb && i > 0;
        if (middle && !h265d_cabac_decode_bin(e, csbf_ctx + (right | below)))
            continue;
        csbf[xs][ys] = 1;

        // Significance, from the highest scan position down.
        const uint8_t* pattern;
        int base;
        if (log2_size == 2) {
            pattern = tab.sig4x4[scan_idx];
            base = 0;
        } else {
            pattern = tab.pattern[scan_idx][right | (below << 1)];
            base = size_offset + (c_idx == 0 && i > 0 ? 3 : 0);
        }
        uint8_t sig_pos[16];
        int n_sig = 0;
        int k = 15;
        if (i == last_sb) {
            sig_pos[n_sig++] = static_cast<uint8_t>(last_pos);
            k = last_pos - 1;
        }
        uint8_t* const sig_base = sig_ctx + base;
        for (; k > 0; k--) {  // without branches on the flags
            sig_pos[n_sig] = static_cast<uint8_t>(k);
            n_sig += h265d_cabac_decode_bin(e, sig_base + pattern[k]);
        }
        if (k == 0) {
            const int dc = log2_size > 2 && i == 0 ? 0 : base + pattern[0];
            if ((middle && n_sig == 0) || h265d_cabac_decode_bin(e, sig_ctx + dc))
                sig_pos[n_sig++] = 0;
        }
        if (n_sig == 0)
            continue;

        // Greater-than-1 flags of the first eight, greater-than-2 of the first with a 1.
        const int ctx_set = ((i == 0 || c_idx > 0) ? 0 : 2) + (greater1_ctx == 0 ? 1 : 0);
        greater1_ctx = 1;
        uint8_t g1[16] = {};
        int first_g1 = -1;
        for (int j = 0; j < n_sig && j < 8; j++) {
            const int flag = h265d_cabac_decode_bin(e, g1_ctx + ctx_set * 4 + greater1_ctx);
            g1[j] = static_cast<uint8_t>(flag);
            first_g1 = first_g1 < 0 && flag ? j : first_g1;
            greater1_ctx = kNextGreater1Ctx[greater1_ctx][flag];
        }
        const int g2 = first_g1 >= 0 ? h265d_cabac_decode_bin(e, g2_ctx + ctx_set) : 0;
        const bool hidden = hiding && sig_pos[0] - sig_pos[n_sig - 1] > 3;
        uint32_t signs = h265d_cabac_bypass_bins(e, hidden ? n_sig - 1 : n_sig);
        if (hidden)
            signs <<= 1;

        // Levels, in decoding order.
        int rice = 0;
        int sum_abs = 0;
        int last_raster_sb = 0;  // the sub-block's last coded position in raster order
        for (int j = 0; j < n_sig; j++) {
            const int base_level = 1 + g1[j] + (j == first_g1 ? g2 : 0);
            int level = base_level;
            if (base_level == ((j < 8) ? (j == first_g1 ? 3 : 2) : 1)) {
                level += decode_remaining(e, rice);
                if (level > 3 * (1 << rice))
                    rice = std::min(rice + 1, 4);
            }
            sum_abs += level;
            // The sign without branches; a hidden one is negative for an odd sum.
            const int negative =
                static_cast<int>((signs >> (n_sig - 1 - j)) & 1) |
                (static_cast<int>(hidden) & static_cast<int>(j == n_sig - 1) & sum_abs);
            const int r = raster[sig_pos[j]];
            last_raster_sb = std::max(last_raster_sb, r);
            const int value = (level ^ -negative) + negative;
            if (value < -32768 || value > 32767) {
                h265d_log(s->obj, 0,
                          "IOLV265D_Decode : the value of trans_coeff_level is %d, it should be in "
                          "the range of -32768~32767!\n",
                          value);
                rp.coeff_num = 1 << (2 * log2_size);  // what this sub-block set is cleared too
                return kErr;
            }
            out[block_at(xs, ys, r, log2_size)] = static_cast<int16_t>(value);
        }
        // Raster order within the sub-block is the block's order within its rows.
        rp.coeff_num = std::max(rp.coeff_num, block_at(xs, ys, last_raster_sb, log2_size) + 1);
        rp.col_num = std::max(rp.col_num, (xs << 2) + 4);
    }
    return 0;
}

}  // namespace

int32_t h265d_parse_residual(H265D_SliceCtx* s, int x0, int y0, int log2_size, int c_idx,
                             int* tskip) {
    (void)x0;
    (void)y0;
    // The engine works on a local copy (kept in registers, since the context stores cannot
    // alias it) and is written back on every way out.
    // Every position the previous block may have set is cleared; the kernels that read the
    // block leave it as they found it, apart from dequantising the coded positions.
    std::memset(s->coeffs, 0, sizeof(int16_t) * s->coeffs_dirty);
    H265D_CabacEngine e = s->cabac.stEngine;
    const int32_t rc = parse_levels(s, &e, s->cabac.aucState, log2_size, c_idx, tskip);
    s->cabac.stEngine = e;
    s->coeffs_dirty = s->residual.coeff_num;
    return rc;
}

}  // namespace h265d
