// State of the slice segment being decoded: the arithmetic decoder, the current CTB,
// quantisation and the coding unit in progress. Shared by the coding tree parser, the
// residual parser and the reconstruction.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "player/hevc/base/h265d_cabac.h"
#include "player/hevc/base/h265d_obj.h"

namespace h265d {

enum : uint8_t {
    CU_INTRA = 1,
    CU_SKIP = 2,
    CU_BYPASS = 4,  // transquant bypass or PCM without loop filtering: filters leave it alone
    CU_PCM = 8,
};

// The edge map, a byte per 4x4 block. While its CTU is parsed: the edges the coding tree
// found on the block's sides. Once the CTU is parsed, its strength pass replaces these
// flags by the boundary strengths of the block's left and top edge segments (0 where the
// segment is not filtered) and keeps EDGE_CODED.
enum : uint8_t {
    EDGE_VER = 1,     // a transform or prediction edge on the block's left side
    EDGE_HOR = 2,     // ... on its top side
    EDGE_TU_VER = 4,  // the left edge is a transform block edge
    EDGE_TU_HOR = 8,
    EDGE_CODED = 16,   // the block's luma transform block has coefficients
    EDGE_BS_VER = 3,   // after the strength pass: bits of the left segment's strength
    EDGE_BS_HOR = 12,  // ... and of the top segment's, shifted by 2
};

enum PartMode {
    PART_2Nx2N,
    PART_2NxN,
    PART_Nx2N,
    PART_NxN,
    PART_2NxnU,
    PART_2NxnD,
    PART_nLx2N,
    PART_nRx2N
};

struct H265D_CuState {
    int32_t x0, y0, log2_size;
    int32_t skip;
    int32_t pred_intra;
    int32_t part_mode;
    int32_t transquant_bypass;
    int32_t pcm;
    int32_t intra_luma_mode[4];
    int32_t intra_chroma_mode;
    int32_t tu_luma_mode;  // intra mode of the transform unit being decoded
    int32_t max_trafo_depth;
    int32_t intra_split;
    int32_t merge_2Nx2N;
    int32_t qp_y;
};

// What the residual syntax leaves for dequantisation of the block in `coeffs`.
struct H265D_ResidualParam {
    int32_t qp;              // qP of the component, QpBdOffset included
    const int16_t* factors;  // scaling factors of the block's matrix and qP % 6; null: flat
    int32_t coeff_num;       // largest raster index of a coded coefficient + 1
    int32_t col_num;         // columns that may be non-zero, a multiple of 4
};

struct H265D_ReconLog;

struct H265D_SliceCtx {
    IOLV265D_DecObj* obj;
    const H265D_SPS* sps;
    const H265D_PPS* pps;
    const H265D_SliceHeader* sh;
    H265D_Cabac cabac;
    const uint8_t* data;
    int32_t size;
    int32_t substream_at;  // byte where the data of the last tile or CTU row begun started
    int32_t ctb_addr_rs;
    int32_t ctb_addr_ts;
    int32_t ctb_x, ctb_y;  // in CTBs
    int32_t slice_addr_rs;
    // Quantisation.
    int32_t qp_y_pred;
    int32_t last_qp_y;
    int32_t is_cu_qp_delta_coded;
    int32_t cu_qp_delta_val;
    int32_t log2_min_cu_qp_delta_size;
    int32_t greater1_ctx_carry;
    H265D_CuState cu;
    H265D_ResidualParam residual;
    alignas(16) int16_t coeffs[32 * 32];
    int32_t coeffs_dirty;  // leading values of coeffs that may be non-zero
    // Multithreaded parsing: reconstruction is recorded in `log` instead of done at once (null:
    // at once), and the records refer to `kept_sh`, a copy of the slice segment header.
    H265D_ReconLog* log;
    const H265D_SliceHeader* kept_sh;
    int32_t count_rows;  // each CTU reconstructed counts for the in-loop filters at once
    uint32_t* cu_stats;  // the 18 coding-unit counters the CTUs add to
};

// Position of each 4x4 block of a CTB in z-scan order, at (y4 << 4) | x4.
struct H265D_ZOrder {
    uint8_t v[256];
};

constexpr H265D_ZOrder h265d_zorder_table() {
    H265D_ZOrder t{};
    for (int i = 0; i < 256; i++) {
        int z = 0;
        for (int b = 0; b < 4; b++)
            z |= ((i >> b) & 1) << (2 * b) | ((i >> (4 + b)) & 1) << (2 * b + 1);
        t.v[i] = static_cast<uint8_t>(z);
    }
    return t;
}

inline constexpr H265D_ZOrder kH265dZOrder = h265d_zorder_table();

// Position in z-scan order of the 4x4 block that holds luma sample (x, y) of its CTB.
inline int h265d_zorder(int x, int y, int ctb_mask) {
    return kH265dZOrder.v[((y & ctb_mask) >> 2) << 4 | (x & ctb_mask) >> 2];
}

// Availability of the 4x4 block at luma (xn, yn) for the block at (xc, yc): inside the
// picture, already decoded, in the same slice and tile.
inline bool h265d_available(const H265D_SliceCtx* s, int xc, int yc, int xn, int yn) {
    const H265D_SPS* sps = s->sps;
    if (static_cast<unsigned>(xn) >= static_cast<unsigned>(sps->pic_width_in_luma_samples) ||
        static_cast<unsigned>(yn) >= static_cast<unsigned>(sps->pic_height_in_luma_samples)) {
        return false;
    }
    const int log2 = sps->CtbLog2SizeY;
    const int xctb = xn >> log2, yctb = yn >> log2;
    if (xctb == xc >> log2 && yctb == yc >> log2) {
        const int mask = (1 << log2) - 1;
        return h265d_zorder(xn, yn, mask) < h265d_zorder(xc, yc, mask);
    }
    const int rs_n = yctb * sps->PicWidthInCtbsY + xctb;
    const int rs_c = (yc >> log2) * sps->PicWidthInCtbsY + (xc >> log2);
    const H265D_PPS* pps = s->pps;
    const int ts_n = pps->piCtbAddrRsToTs[rs_n];
    const int ts_c = pps->piCtbAddrRsToTs[rs_c];
    const H265D_CtbFilter& f = s->obj->pstMaps->pstCtbFilter[rs_n];
    return ts_n < ts_c && f.decoded && f.iSliceAddrRs == s->slice_addr_rs &&
           pps->piTileId[ts_n] == pps->piTileId[ts_c];
}

inline int h265d_map_index(const H265D_PicMaps* maps, int x, int y) {
    return (y >> 2) * maps->iStride + (x >> 2);
}

// Sets n entries of a byte map row, eight at a time.
inline void h265d_fill_bytes(uint8_t* row, int n, uint8_t value) {
    const uint64_t word = 0x0101010101010101u * value;
    int i = 0;
    for (; i + 8 <= n; i += 8)
        std::memcpy(row + i, &word, 8);
    if (n & 4) {
        std::memcpy(row + i, &word, 4);
        i += 4;
    }
    if (n & 2) {
        std::memcpy(row + i, &word, 2);
        i += 2;
    }
    if (n & 1)
        row[i] = value;
}

// Sets the entries of a per-4x4 map that cover the w x h luma samples at (x0, y0). Wider
// entries (motion records) are written once, in the first row, which the others copy.
template <typename T>
inline void h265d_fill_map(const H265D_PicMaps* maps, T* map, int x0, int y0, int w, int h,
                           T value) {
    T* const first = map + h265d_map_index(maps, x0, y0);
    T* row = first;
    for (int y = 0; y < h >> 2; y++, row += maps->iStride) {
        if constexpr (sizeof(T) == 1) {
            h265d_fill_bytes(reinterpret_cast<uint8_t*>(row), w >> 2, static_cast<uint8_t>(value));
        } else if (y == 0) {
            std::fill_n(row, w >> 2, value);
        } else {
            std::memcpy(row, first, sizeof(T) * (w >> 2));
        }
    }
}

}  // namespace h265d
