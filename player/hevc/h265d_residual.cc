// residual_coding(): last position, sub-block flags, significance, levels, signs with sign
// data hiding, and dequantisation of the coded levels.
#include <algorithm>
#include <cstring>

#include "player/hevc/h265d_scan.h"
#include "player/hevc/h265d_slice_ctx.h"

namespace h265d {

namespace {

constexpr int32_t kErr = static_cast<int32_t>(IOLV265D_ERR_SLICE_DATA);
constexpr uint8_t kCtxIdxMap4x4[16] = {0, 1, 4, 5, 2, 3, 4, 5, 6, 6, 8, 8, 7, 7, 8, 8};

// Reads a unary prefix capped at 2 * log2_size - 1, where no closing 0 bin follows. Luma sizes
// have separate context ranges, while chroma sizes share the one from 15. For 32x32 luma, offset
// 10 and shift 1 put bins 0 to 8 on contexts 10 to 14.
int decode_last_prefix(H265D_Cabac* c, int base, int log2_size, int c_idx) {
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
    while (v < max && h265d_cabac_decode(c, base + offset + (v >> shift)))
        v++;
    return v;
}

// Prefixes 0 to 3 are the position itself; longer ones name a range that the suffix bits index.
// Prefix 7 reads 2 bits and gives 4 * 3 = 12 plus 0 to 3, so 12 to 15.
int last_position(H265D_Cabac* c, int prefix) {
    if (prefix <= 3)
        return prefix;
    const int bits = (prefix >> 1) - 1;
    const int suffix = static_cast<int>(h265d_cabac_bypass_bits(c, bits));
    return (1 << bits) * (2 + (prefix & 1)) + suffix;
}

// A remaining-level prefix this long gives a level beyond 16 bits whatever follows.
constexpr int kMaxRemainingPrefix = 3 + 16;
constexpr int kLevelTooLarge = 1 << 16;

// coeff_abs_level_remaining; kLevelTooLarge for a prefix that cannot give a 16-bit level,
// so that nothing after it can overflow.
int decode_remaining(H265D_Cabac* c, int rice) {
    int prefix = 0;
    while (prefix < kMaxRemainingPrefix && h265d_cabac_bypass(c))
        prefix++;
    if (prefix <= 3) {
        return (prefix << rice) + static_cast<int>(h265d_cabac_bypass_bits(c, rice));
    }
    // The suffix stays unread, because the caller's range check rejects this level and ends the
    // parse.
    if (prefix == kMaxRemainingPrefix)
        return kLevelTooLarge;
    // With rice 1, prefix 5 gives extra 2, base (4 + 2) << 1 = 12 and a 3-bit suffix, so 12 to 19;
    // prefix 4 covers 8 to 11.
    const int extra = prefix - 3;
    const int suffix = static_cast<int>(h265d_cabac_bypass_bits(c, extra + rice));
    return (((1 << extra) + 2) << rice) + suffix;
}

// Luma results span 0 to 26 and chroma 27 to 41. Bit 0 of prev_csbf marks a coded sub-block to the
// right, bit 1 one below. In a 16x16 luma block, position (5, 0) with no coded neighbour gives 1
// for its place, plus 3 outside the first sub-block, plus 21, so 25.
int sig_ctx(int log2_size, int c_idx, int scan_idx, int xc, int yc, int xs, int ys, int prev_csbf) {
    int sig;
    if (log2_size == 2) {
        sig = kCtxIdxMap4x4[(yc << 2) + xc];
    } else if (xc + yc == 0) {
        sig = 0;
    } else {
        const int xp = xc & 3, yp = yc & 3;
        switch (prev_csbf) {
            case 0:
                sig = (xp + yp == 0) ? 2 : (xp + yp < 3) ? 1 : 0;
                break;
            case 1:
                sig = yp == 0 ? 2 : yp == 1 ? 1 : 0;
                break;
            case 2:
                sig = xp == 0 ? 2 : xp == 1 ? 1 : 0;
                break;
            default:
                sig = 2;
                break;
        }
        if (c_idx == 0) {
            if (xs + ys > 0)
                sig += 3;
            sig += log2_size == 3 ? (scan_idx == 0 ? 9 : 15) : 21;
        } else {
            sig += log2_size == 3 ? 9 : 12;
        }
    }
    return c_idx == 0 ? sig : 27 + sig;
}

// Only small intra blocks leave scan 0: 4x4 of any component and 8x8 luma. Here log2_size is the
// size of the component's own block, not of the luma block it belongs to.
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

int chroma_qp(int qpi) {
    static constexpr int kTable[14] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37, 37};
    if (qpi < 30)
        return qpi;
    if (qpi > 43)
        return qpi - 6;
    return kTable[qpi - 30];
}

// Qp' of the component: luma QpY + QpBdOffsetY, chroma from the mapping table.
int component_qp(const H265D_SliceCtx* s, int c_idx) {
    const int qp_y = s->cu.qp_y;
    if (c_idx == 0)
        return qp_y + s->sps->QpBdOffsetY;
    const int offset = c_idx == 1 ? s->pps->pps_cb_qp_offset + s->sh->slice_cb_qp_offset
                                  : s->pps->pps_cr_qp_offset + s->sh->slice_cr_qp_offset;
    // The lower bound keeps the returned Qp' from going below 0 once QpBdOffsetC is added back, so
    // the remainder by 6 is a valid table index.
    const int qpi = std::clamp(qp_y + offset, -s->sps->QpBdOffsetC, 57);
    return chroma_qp(qpi) + s->sps->QpBdOffsetC;
}

// Matrices 0 to 2 serve the intra components and 3 to 5 the others; the 32x32 table has just one
// entry for each of the two modes, whatever the component.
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

}  // namespace

// Reads syntax in bitstream order, since each CABAC call advances the shared decoder: both
// last-position prefixes come before either suffix. Sub-blocks and their coefficients are then
// walked backwards from the last one. Levels go undequantised into s->coeffs in raster order, and
// s->residual receives what scaling needs. After an error the block may be partly filled.
int32_t h265d_parse_residual(H265D_SliceCtx* s, int x0, int y0, int log2_size, int c_idx,
                             int* tskip) {
    (void)x0;
    (void)y0;
    H265D_Cabac* c = &s->cabac;
    const int n = 1 << log2_size;
    int16_t* out = s->coeffs;
    std::memset(out, 0, sizeof(int16_t) * n * n);
    *tskip = 0;
    if (s->pps->transform_skip_enabled_flag && !s->cu.transquant_bypass && log2_size == 2) {
        *tskip = h265d_cabac_decode(c, CTX_TRANSFORM_SKIP + (c_idx ? 1 : 0));
    }
    const int prefix_x = decode_last_prefix(c, CTX_LAST_X, log2_size, c_idx);
    const int prefix_y = decode_last_prefix(c, CTX_LAST_Y, log2_size, c_idx);
    int last_x = last_position(c, prefix_x);
    int last_y = last_position(c, prefix_y);
    const int scan_idx = scan_index(s, log2_size, c_idx);
    // For scan 2 the two coordinates are coded in swapped order.
    if (scan_idx == 2)
        std::swap(last_x, last_y);

    // What dequantisation needs; the levels are stored as they are.
    H265D_ResidualParam& rp = s->residual;
    rp.qp = component_qp(s, c_idx);
    rp.factors =
        s->sps->scaling_list_enabled_flag ? factors(s, log2_size, c_idx, rp.qp % 6) : nullptr;
    rp.coeff_num = 0;
    rp.col_num = 0;

    const int log2_sb = log2_size - 2;
    const H265D_ScanPos* sb_scan = h265d_scan_order(scan_idx, log2_sb > 0 ? log2_sb : 1);
    const H265D_ScanPos* pos_scan = h265d_scan_order(scan_idx, 2);
    // Sub-block and position of the last coefficient in scan order.
    int last_sb = 0;
    int last_pos = 0;
    if (log2_sb > 0) {
        // The capped prefixes keep the position inside the block, so both searches find a match.
        // In a 16x16 block, last position (9, 6) is sub-block (2, 1), inner position (1, 2).
        while (sb_scan[last_sb].x != (last_x >> 2) || sb_scan[last_sb].y != (last_y >> 2)) {
            last_sb++;
        }
    }
    while (pos_scan[last_pos].x != (last_x & 3) || pos_scan[last_pos].y != (last_y & 3)) {
        last_pos++;
    }
    uint8_t csbf[8][8] = {};
    int greater1_ctx = 1;  // carried between sub-blocks
    for (int i = last_sb; i >= 0; i--) {
        const int xs = log2_sb ? sb_scan[i].x : 0, ys = log2_sb ? sb_scan[i].y : 0;
        bool infer_dc = false;
        // The last and first sub-blocks carry no coded flag and count as coded. Their infer_dc
        // stays false, so an all-zero first sub-block remains possible.
        if (i < last_sb && i > 0) {
            int ctx = 0;
            if (xs + 1 < (1 << log2_sb))
                ctx |= csbf[xs + 1][ys];
            if (ys + 1 < (1 << log2_sb))
                ctx |= csbf[xs][ys + 1];
            csbf[xs][ys] = static_cast<uint8_t>(
                h265d_cabac_decode(c, CTX_CODED_SUB_BLOCK + ctx + (c_idx ? 2 : 0)));
            infer_dc = true;
        } else {
            csbf[xs][ys] = 1;
        }
        int prev_csbf = 0;
        if (xs + 1 < (1 << log2_sb))
            prev_csbf |= csbf[xs + 1][ys];
        if (ys + 1 < (1 << log2_sb))
            prev_csbf |= csbf[xs][ys + 1] << 1;
        int sig_pos[16];
        int n_sig = 0;
        if (i == last_sb)
            sig_pos[n_sig++] = last_pos;
        for (int k = (i == last_sb) ? last_pos - 1 : 15; k >= 0; k--) {
            if (!csbf[xs][ys])
                break;
            const int xc = (xs << 2) + pos_scan[k].x, yc = (ys << 2) + pos_scan[k].y;
            // A coded sub-block whose other 15 flags were all 0 must hold its coefficient at
            // position 0, so no flag is read for it.
            if (k > 0 || !infer_dc) {
                if (h265d_cabac_decode(c, CTX_SIG_COEFF + sig_ctx(log2_size, c_idx, scan_idx, xc,
                                                                  yc, xs, ys, prev_csbf))) {
                    sig_pos[n_sig++] = k;
                    infer_dc = false;
                }
            } else {
                sig_pos[n_sig++] = 0;  // inferred DC of a coded sub-block
            }
        }
        if (n_sig == 0)
            continue;
        // Levels.
        int ctx_set = (i == 0 || c_idx > 0) ? 0 : 2;
        // A 0 left over means the previous sub-block with levels had a level above 1. Sub-blocks
        // without levels skip this code and leave the carried value alone.
        if (greater1_ctx == 0)
            ctx_set++;
        greater1_ctx = 1;
        uint8_t g1[16] = {};
        int first_g1 = -1;
        // Only the first 8 levels have this flag. Flags 0, 0, 1, 0 use greater1_ctx 1, 2, 3, 0:
        // once a 1 is seen, it stays 0 for the rest of the sub-block.
        for (int k = 0; k < n_sig && k < 8; k++) {
            const int ctx = ctx_set * 4 + std::min(3, greater1_ctx) + (c_idx ? 16 : 0);
            g1[k] = static_cast<uint8_t>(h265d_cabac_decode(c, CTX_GT1 + ctx));
            if (g1[k]) {
                greater1_ctx = 0;
                if (first_g1 < 0)
                    first_g1 = k;
            } else if (greater1_ctx > 0) {
                greater1_ctx++;
            }
        }
        int g2 = 0;
        if (first_g1 >= 0)
            g2 = h265d_cabac_decode(c, CTX_GT2 + ctx_set + (c_idx ? 4 : 0));
        const bool hidden = s->pps->sign_data_hiding_enabled_flag && !s->cu.transquant_bypass &&
                            sig_pos[0] - sig_pos[n_sig - 1] > 3;
        uint32_t signs = h265d_cabac_bypass_bits(c, hidden ? n_sig - 1 : n_sig);
        // The shift puts the sign of coefficient k at bit n_sig - 1 - k in both cases, with 0 for
        // the hidden one.
        if (hidden)
            signs <<= 1;
        int rice = 0;
        int sum_abs = 0;
        for (int k = 0; k < n_sig; k++) {
            int base = 1 + g1[k] + (k == first_g1 ? g2 : 0);
            int level = base;
            // A remainder follows only when the flags read could not express a larger level: base
            // 3 at first_g1, 2 at the other flagged levels, 1 from the ninth on.
            if (base == ((k < 8) ? (k == first_g1 ? 3 : 2) : 1)) {
                level += decode_remaining(c, rice);
                // Adapts within the sub-block: at rice 0 a level of 4 raises it to 1, and the next
                // step then needs a level above 6.
                if (level > 3 * (1 << rice))
                    rice = std::min(rice + 1, 4);
            }
            sum_abs += level;
            bool negative = (signs >> (n_sig - 1 - k)) & 1;
            // The hidden sign belongs to the last level read, and sum_abs already includes that
            // level: levels 3, 1, 1 sum to 5, so the final 1 becomes -1.
            if (hidden && k == n_sig - 1 && (sum_abs & 1))
                negative = true;
            const int xc = (xs << 2) + pos_scan[sig_pos[k]].x;
            const int yc = (ys << 2) + pos_scan[sig_pos[k]].y;
            const int idx = yc * n + xc;
            const int value = negative ? -level : level;
            // Checked before the narrowing cast below, which would otherwise wrap an oversized
            // level into a plausible one.
            if (value < -32768 || value > 32767) {
                h265d_log(s->obj, 0,
                          "IOLV265D_Decode : the value of trans_coeff_level is %d, it should be in "
                          "the range of -32768~32767!\n",
                          value);
                return kErr;
            }
            rp.coeff_num = std::max(rp.coeff_num, idx + 1);
            // Rounds the used width up to a multiple of 4: column 3 gives 4 and column 5 gives 8.
            rp.col_num = std::max(rp.col_num, (xc + 4) & ~3);
            out[idx] = static_cast<int16_t>(value);
        }
    }
    return 0;
}

}  // namespace h265d
