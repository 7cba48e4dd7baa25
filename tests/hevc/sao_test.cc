// Sample adaptive offset of a whole picture against a direct transcription of ITU-T H.265
// 8.7.3: band and edge offset, 8 and 10 bits. The production filter is reached through the
// picture's loop filter with no deblocking edges marked, on a small picture whose last CTB
// column and row are cut by the picture border.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "player/hevc/base/h265d_obj.h"
#include "player/hevc/base/h265d_slice_ctx.h"
#include "player/hevc/filters/h265d_filters.h"

namespace {

using namespace h265d;

// CTBs are 16x16 luma samples and, with the 4:2:0 planes built below, 8x8 chroma samples.
constexpr int kCtbLog2 = 4;
// 40 / 16 and 24 / 16 leave halves, so the last CTB column is 8 luma samples wide and the last row
// 8 high. Both sizes are multiples of 8, which keeps the 20x12 chroma planes, the 4x4 flag map and
// the 8x8 bypass units whole.
constexpr int kWidth = 40, kHeight = 24;  // 3 x 2 CTBs, the last ones partial
constexpr int kCtbsX = 3, kCtbsY = 2;
constexpr int kBorder = 4;  // junk samples around each plane that SAO must not read

// Samples of one component in raster order without borders, widened to int so that differences and
// offsets can go negative before clipping.
struct Plane {
    int width, height;
    std::vector<int> s;
    int at(int x, int y) const { return s[y * width + x]; }
};

int clip3(int lo, int hi, int v) {
    return v < lo ? lo : v > hi ? hi : v;
}

int sign(int v) {
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// 8.7.3: hPos and vPos of the two neighbours for each SaoEoClass.
constexpr int kHPos[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
// Column k pairs with column k of kHPos: class 3 compares with (+1, -1) and (-1, +1), the two
// neighbours on the rising diagonal.
constexpr int kVPos[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};

// 8.7.3.2 for one CTB of one component: rec is the deblocked plane, out the SAO picture.
// skip marks the samples of transquant-bypass coding units.
void reference_sao(const Plane& rec, Plane& out, const std::vector<bool>& skip, int ctb_size,
                   int rx, int ry, const H265D_SaoParam& sao, int c, int bd) {
    const int type = sao.type_idx[c];
    if (type == 0)
        return;
    // Entry 0 stays 0 and means no change: bands outside the four signalled ones and edge samples
    // of no category both end up there.
    int SaoOffsetVal[5] = {0};
    for (int i = 0; i < 4; i++)
        SaoOffsetVal[i + 1] = sao.offset_val[c][i];
    // The four bands wrap past 31: with band_position 30, bands 30, 31, 0 and 1 take offsets 1 to
    // 4.
    int bandTable[32] = {0};
    for (int k = 0; k < 4; k++)
        bandTable[(k + sao.band_position[c]) & 31] = k + 1;
    // Splits the sample range into 32 equal bands. At 8 bits the shift is 3, so sample 100 lies in
    // band 12.
    const int bandShift = bd - 5;
    const int max = (1 << bd) - 1;
    for (int j = 0; j < ctb_size; j++) {
        for (int i = 0; i < ctb_size; i++) {
            const int xSi = rx * ctb_size + i, ySj = ry * ctb_size + j;
            // ctb_size is in samples of this component, and CTBs cut by the picture border stop at
            // the plane's edge.
            if (xSi >= rec.width || ySj >= rec.height || skip[ySj * rec.width + xSi])
                continue;
            // Both the sample and its neighbours come from rec, never from out; otherwise an
            // offset already applied to the left or above would change the edge category here.
            const int r = rec.at(xSi, ySj);
            if (type == 1) {
                out.s[ySj * rec.width + xSi] =
                    clip3(0, max, r + SaoOffsetVal[bandTable[r >> bandShift]]);
                continue;
            }
            const int cls = sao.eo_class[c];
            bool outside = false;
            int edgeIdx = 2;
            for (int k = 0; k < 2; k++) {
                const int xSik = xSi + kHPos[cls][k], ySjk = ySj + kVPos[cls][k];
                // Only the picture border counts as outside, since the picture is one slice and
                // one tile. Such a sample keeps its value.
                if (xSik < 0 || ySjk < 0 || xSik >= rec.width || ySjk >= rec.height) {
                    outside = true;
                    break;
                }
                edgeIdx += sign(r - rec.at(xSik, ySjk));
            }
            if (outside)
                continue;
            // The sum runs from 0 (below both neighbours) to 4 (above both). This remaps 0, 1, 2
            // to 1, 2, 0 and leaves 3 and 4: r = 10 between 12 and 12 gives 2 - 1 - 1 = 0, hence
            // the first offset, while 10 between 10 and 10 gives 2, hence none.
            if (edgeIdx >= 0 && edgeIdx <= 2)
                edgeIdx = edgeIdx == 2 ? 0 : edgeIdx + 1;
            out.s[ySj * rec.width + xSi] = clip3(0, max, r + SaoOffsetVal[edgeIdx]);
        }
    }
}

// The decoder object around one picture: one slice, one tile, SAO on in every CTB, no
// deblocking edges.
template <typename P>
struct SaoPicture {
    // obj, pps, pic and the maps keep raw pointers into the other members, so an instance has to
    // stay where it was constructed and its vectors must not be resized afterwards.
    IOLV265D_DecObj obj{};
    H265D_SPS sps{};
    H265D_PPS pps{};
    H265D_DpbPicture pic{};
    std::vector<P> buf, sao_lines;
    std::vector<uint8_t> cu_flags, edges;
    std::vector<H265D_CtbFilter> filters;
    std::vector<H265D_SaoParam> sao;
    std::vector<int32_t> rs_to_ts, tile_id;
    // Counted in samples of type P, not in bytes: 48 for luma and 28 for each chroma plane.
    int strides[3] = {kWidth + 2 * kBorder, (kWidth / 2) + 2 * kBorder, (kWidth / 2) + 2 * kBorder};
    size_t plane_start[3] = {};

    // The flag and edge maps hold one entry per 4x4 luma block, 10 x 6 here. The vectors start
    // zeroed, which is what leaves every edge unmarked and puts all CTBs in tile 0.
    explicit SaoPicture(int bd)
        : cu_flags((kWidth / 4) * (kHeight / 4)),
          edges(cu_flags.size()),
          filters(kCtbsX * kCtbsY),
          sao(filters.size()),
          rs_to_ts(filters.size()),
          tile_id(filters.size()) {
        sps.chroma_format_idc = 1;
        sps.pic_width_in_luma_samples = kWidth;
        sps.pic_height_in_luma_samples = kHeight;
        sps.BitDepthY = sps.BitDepthC = bd;
        sps.sample_adaptive_offset_enabled_flag = 1;
        sps.CtbLog2SizeY = kCtbLog2;
        sps.CtbSizeY = 1 << kCtbLog2;
        sps.PicWidthInCtbsY = kCtbsX;
        sps.PicHeightInCtbsY = kCtbsY;
        sps.QpBdOffsetC = 6 * (bd - 8);
        // With a single tile, raster scan and tile scan are the same order.
        for (size_t i = 0; i < rs_to_ts.size(); i++)
            rs_to_ts[i] = static_cast<int32_t>(i);
        pps.piCtbAddrRsToTs = rs_to_ts.data();
        pps.piTileId = tile_id.data();
        pps.loop_filter_across_tiles_enabled_flag = 1;
        pps.transquant_bypass_enabled_flag = 1;  // some coding units keep their samples
        for (H265D_CtbFilter& f : filters) {
            f.loop_filter_across_slices = 1;
            f.sao_luma = f.sao_chroma = 1;
        }
        // The planes lie one after another in buf, each inside its own border. Luma starts at 4 *
        // 48 + 4 = 196 and fills 48 * 32 = 1536 samples, so the first chroma plane starts at 1536
        // + 4 * 28 + 4 = 1652.
        size_t total = 0;
        for (int c = 0; c < 3; c++) {
            plane_start[c] = total + kBorder * strides[c] + kBorder;
            total += static_cast<size_t>(strides[c]) * (height(c) + 2 * kBorder);
        }
        // Has to come before any pointer into buf is taken, as resizing moves the storage.
        buf.resize(total);
        pic.iBitDepthY = pic.iBitDepthC = bd;
        pic.iStrideY = strides[0];
        pic.iStrideC = strides[1];
        pic.iWidth = kWidth;
        pic.iHeight = kHeight;
        pic.pucBuf = reinterpret_cast<uint8_t*>(buf.data());
        for (int c = 0; c < 3; c++)
            pic.pucOrg[c] = reinterpret_cast<uint8_t*>(buf.data() + plane_start[c]);
        obj.pstCurSPS = &sps;
        obj.pstCurPPS = &pps;
        obj.pstCurPic = &pic;
        H265D_PicMaps& maps = obj.astMaps[0];
        obj.pstMaps = &maps;
        maps.iStride = kWidth / 4;
        maps.pucCuFlags = cu_flags.data();
        maps.pucEdges = edges.data();
        maps.pstCtbFilter = filters.data();
        maps.pstSao = sao.data();
        // The returned size is used as a number of P elements, so 16-bit samples get twice that
        // many bytes.
        sao_lines.resize(h265d_sao_lines_bytes(kWidth, 8));
        maps.pucSaoLines = reinterpret_cast<uint8_t*>(sao_lines.data());
        h265d_fill_kernel_table(&obj.stKernels, 0);
    }

    static int width(int c) { return c ? kWidth / 2 : kWidth; }
    static int height(int c) { return c ? kHeight / 2 : kHeight; }

    P& sample(int c, int x, int y) { return buf[plane_start[c] + y * strides[c] + x]; }

    // Copies the current samples out, leaving the borders behind; a copy taken before filtering is
    // unaffected by it.
    Plane plane(int c) {
        Plane p{width(c), height(c), {}};
        for (int y = 0; y < p.height; y++) {
            for (int x = 0; x < p.width; x++)
                p.s.push_back(sample(c, x, y));
        }
        return p;
    }
};

// kMixed draws off, band or edge separately for each component of each CTB.
enum class Mode { kBand, kEdge, kMixed };

struct SaoCase {
    const char* name;
    int bit_depth;
    Mode mode;
};

// Parameters as a stream can code them: |offset| below 1 << (min(bd, 10) - 5), edge offsets
// positive for local minima and negative for local maxima.
H265D_SaoParam random_sao(std::mt19937& rng, Mode mode, int bd) {
    H265D_SaoParam p{};
    // Largest magnitude: 7 at 8 bits, 31 at 10 bits. The draw below is then uniform over -range to
    // range.
    const int range = (1 << (std::min(bd, 10) - 5)) - 1;
    for (int c = 0; c < 3; c++) {
        const int type = mode == Mode::kBand   ? 1
                         : mode == Mode::kEdge ? 2
                                               : static_cast<int>(rng() % 3);
        p.type_idx[c] = static_cast<int8_t>(type);
        p.band_position[c] = static_cast<int8_t>(rng() % 32);
        p.eo_class[c] = static_cast<int8_t>(rng() % 4);
        for (int i = 0; i < 4; i++) {
            int v = static_cast<int>(rng() % (2 * range + 1)) - range;
            // Offsets 0 and 1 serve the two minimum categories and 2 and 3 the two maximum ones,
            // matching edgeIdx 1 to 4 in reference_sao.
            if (type == 2)
                v = i < 2 ? std::abs(v) : -std::abs(v);
            p.offset_val[c][i] = static_cast<int8_t>(v);
        }
    }
    return p;
}

// Samples spread around a base: full-range noise, or small noise near black, white or any
// level, so that flat runs, local extremes and clipping at both ends all occur.
int random_sample(std::mt19937& rng, int base, int spread, int bd) {
    return clip3(0, (1 << bd) - 1, base + static_cast<int>(rng() % (2 * spread + 1)) - spread);
}

// Runs one random picture through the production filter and through reference_sao and compares all
// three components. A mismatch ends only this function, so the caller has to look for the failure
// itself. clipped is added to, not reset.
template <typename P>
void check_sao(const SaoCase& sc, std::mt19937& rng, uint32_t seed, int trial, int* clipped) {
    const int bd = sc.bit_depth, max = (1 << bd) - 1;
    SaoPicture<P> sp(bd);
    // The mask keeps 10-bit values legal in 16-bit storage. The picture area is overwritten next,
    // so the noise survives only in the borders, where a stray read tends to show up as a
    // mismatch.
    for (P& s : sp.buf)
        s = static_cast<P>(rng() & max);  // borders included
    const int bases[3] = {0, max, static_cast<int>(rng() % (max + 1))};
    const int base = bases[rng() % 3];
    // The middle spread is 16 at 8 bits and 64 at 10 bits, the same fraction of the range.
    const int spread = std::array<int, 3>{2, 16 << (bd - 8), max}[rng() % 3];
    for (int c = 0; c < 3; c++) {
        for (int y = 0; y < SaoPicture<P>::height(c); y++) {
            for (int x = 0; x < SaoPicture<P>::width(c); x++)
                sp.sample(c, x, y) = static_cast<P>(random_sample(rng, base, spread, bd));
        }
    }
    for (H265D_SaoParam& p : sp.sao)
        p = random_sao(rng, sc.mode, bd);
    // A few 8x8 coding units coded in bypass keep their samples.
    for (int by = 0; by < kHeight / 8; by++) {
        for (int bx = 0; bx < kWidth / 8; bx++) {
            if (rng() % 6 != 0)
                continue;
            // An 8x8 unit covers 2x2 map entries: bx = 2, by = 1 marks columns 4 and 5 of rows 2
            // and 3.
            for (int y = 0; y < 2; y++) {
                for (int x = 0; x < 2; x++)
                    sp.cu_flags[(2 * by + y) * sp.obj.pstMaps->iStride + 2 * bx + x] = CU_BYPASS;
            }
        }
    }
    // Taken before the call because the filter works in place; this is the input for the reference
    // and the baseline for counting changes.
    Plane rec[3] = {sp.plane(0), sp.plane(1), sp.plane(2)};
    h265d_loop_filter_picture(&sp.obj);
    for (int c = 0; c < 3; c++) {
        const int sub = c ? 1 : 0;
        std::vector<bool> skip(rec[c].s.size());
        for (int y = 0; y < rec[c].height; y++) {
            // The flag map is addressed in luma samples, so chroma coordinates are doubled: chroma
            // (5, 3) looks up luma (10, 6).
            for (int x = 0; x < rec[c].width; x++)
                skip[y * rec[c].width + x] =
                    sp.cu_flags[h265d_map_index(sp.obj.pstMaps, x << sub, y << sub)] & CU_BYPASS;
        }
        // Starts as a copy because reference_sao writes only the samples it processes; the rest
        // must come through unchanged.
        Plane want = rec[c];
        for (int ry = 0; ry < kCtbsY; ry++) {
            for (int rx = 0; rx < kCtbsX; rx++)
                reference_sao(rec[c], want, skip, (1 << kCtbLog2) >> sub, rx, ry,
                              sp.sao[ry * kCtbsX + rx], c, bd);
        }
        const Plane got = sp.plane(c);
        for (size_t i = 0; i < want.s.size(); i++) {
            const int x = static_cast<int>(i) % want.width, y = static_cast<int>(i) / want.width;
            ASSERT_EQ(got.s[i], want.s[i]) << sc.name << " component " << c << " at (" << x << ", "
                                           << y << ") trial " << trial << " seed " << seed;
            // Counts changed samples that end on 0 or the maximum, including those that land there
            // exactly without being cut.
            if (want.s[i] != rec[c].s[i] && (want.s[i] == 0 || want.s[i] == max))
                (*clipped)++;
        }
    }
}

TEST(HevcSao, MatchesTheEquations) {
    static constexpr SaoCase kCases[] = {
        {"band 8-bit", 8, Mode::kBand},   {"edge 8-bit", 8, Mode::kEdge},
        {"band 10-bit", 10, Mode::kBand}, {"edge 10-bit", 10, Mode::kEdge},
        {"mixed 8-bit", 8, Mode::kMixed}, {"mixed 10-bit", 10, Mode::kMixed},
    };
    // Fresh for each run and printed on a mismatch. One generator runs through all cases and
    // trials, so reproducing a failure takes the same seed and the same sequence from the first
    // case on.
    const uint32_t seed = std::random_device{}();
    std::mt19937 rng(seed);
    for (const SaoCase& sc : kCases) {
        // Counted over all 60 trials of a case, since a single picture may have no sample near the
        // ends of the range.
        int clipped = 0;
        for (int trial = 0; trial < 60; trial++) {
            if (sc.bit_depth == 8) {
                check_sao<uint8_t>(sc, rng, seed, trial, &clipped);
            } else {
                check_sao<uint16_t>(sc, rng, seed, trial, &clipped);
            }
            // Without this check the loop would carry on after a mismatch and report further
            // trials.
            if (HasFatalFailure())
                return;
        }
        // Offsets pushed samples onto the ends of the range.
        EXPECT_GT(clipped, 0) << sc.name;
    }
}

}  // namespace
