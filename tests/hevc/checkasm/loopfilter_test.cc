// Deblocking (slots 238-253), the boundary-strength comparison (254) and sample adaptive
// offset (0-3).
#include <cstdlib>

#include "player/hevc/kernels/h265d_map_records.h"
#include "tests/hevc/checkasm/checkasm.h"

namespace h265d::checkasm {
namespace {

// Samples across an edge: a ramp with a step at the edge and noise of a random size, so that
// strong, normal and no filtering all occur. In a third of the edges every line is a gentle
// ramp whose step sits at the strong filter's bound on |p0 - q0| for the tc of its segment,
// one below or one above.
template <typename P>
void fill_edge(Canvas<P>* c, bool vertical, const int32_t tc[2], std::mt19937& rng) {
    // The sample type fixes the depth: bytes are tested as 8-bit samples, 16-bit words as 10-bit
    // ones.
    const int bd = sizeof(P) == 1 ? 8 : 10, max = (1 << bd) - 1;
    const bool at_bound = rng() % 3 == 0;
    for (int line = 0; line < 8; line++) {
        const int base = static_cast<int>(rng() % (max + 1));
        int slope = static_cast<int>(rng() % 9) - 4;
        int step = (static_cast<int>(rng() % 41) - 20) << (bd - 8);
        int noise = std::array<int, 5>{0, 1, 2, 6, 40}[rng() % 5] << (bd - 8);
        if (at_bound) {
            slope = static_cast<int>(rng() % 3) - 1;
            const int bound = ((5 * tc[line / 4] + 1) >> 1) + static_cast<int>(rng() % 3) - 1;
            // The ramp itself adds slope between p0 (i = -1) and q0 (i = 0). Taking it off here
            // makes q0 - p0 exactly bound or -bound, unless the clamp below cuts a sample.
            step = (rng() % 2 ? bound : -bound) - slope;
            noise = 0;
        }
        // Negative i is the P side, counted away from the edge, and i = 0 is q0.
        for (int i = -8; i < 8; i++) {
            const int n = noise ? static_cast<int>(rng() % (2 * noise + 1)) - noise : 0;
            const int v = std::clamp(base + slope * i + (i >= 0 ? step : 0) + n, 0, max);
            // q0 lies 8 columns in for a vertical edge and 8 rows down for a horizontal one, the
            // same place that check_deblock passes to the kernels.
            P* q0 = c->block() + 8 * (vertical ? 1 : c->stride);
            // The two strides swap roles with the direction: line runs along the edge and i across
            // it.
            q0[line * (vertical ? c->stride : 1) + i * (vertical ? 1 : c->stride)] =
                static_cast<P>(v);
        }
    }
}

// Members 0-3 are luma and 4-7 chroma. In each four the last two are the skip forms, and even
// members filter vertical edges. Member 6 is thus chroma, skip, vertical. Both kernels filter
// equal copies of one edge in place, and the canvases must then agree.
template <typename P>
void check_deblock(const H265D_KernelTable& t, int member, std::mt19937& rng) {
    const bool luma = member < 4, skip = member % 4 >= 2, vertical = member % 2 == 0;
    const int bd = sizeof(P) == 1 ? 8 : 10;
    for (int trial = 0; trial < count() * 4; trial++) {
        int32_t beta[2], tc[2], no_p[2] = {}, no_q[2] = {};
        for (int s = 0; s < 2; s++) {
            // Two values are drawn, one for each four-line segment. At 10 bits they are multiplied
            // by 4, so beta reaches 256 and tc 96.
            beta[s] = static_cast<int32_t>(rng() % 65) << (bd - 8);
            tc[s] = static_cast<int32_t>(rng() % 25) << (bd - 8);
            // In the skip forms each side of each segment is flagged in about a quarter of the
            // cases. The other forms get the same arguments with all flags zero.
            if (skip) {
                no_p[s] = rng() % 4 == 0;
                no_q[s] = rng() % 4 == 0;
            }
        }
        // 16 samples across the edge and 8 along it, which is just what fill_edge writes.
        Canvas<P> want(vertical ? 16 : 8, vertical ? 8 : 16, rng, (1 << bd) - 1);
        fill_edge(&want, vertical, tc, rng);
        Canvas<P> got = want;
        const ptrdiff_t at = vertical ? 8 : 8 * want.stride;
        const H265D_DeblockSet<P>& pk = plain().deblock<P>();
        const H265D_DeblockSet<P>& fk = t.deblock<P>();
        // Index 0 of each kernel pair filters vertical edges, index 1 horizontal ones.
        const int dir = vertical ? 0 : 1;
        if (luma) {
            (skip ? pk.apfLumaSkip : pk.apfLuma)[dir](want.block() + at, want.stride, beta, tc,
                                                      no_p, no_q);
            (skip ? fk.apfLumaSkip : fk.apfLuma)[dir](got.block() + at, got.stride, beta, tc, no_p,
                                                      no_q);
        } else {
            (skip ? pk.apfChromaSkip : pk.apfChroma)[dir](want.block() + at, want.stride, tc, no_p,
                                                          no_q);
            (skip ? fk.apfChromaSkip : fk.apfChroma)[dir](got.block() + at, got.stride, tc, no_p,
                                                          no_q);
        }
        ASSERT_TRUE(same_canvas(want, got))
            << "beta " << beta[0] << "," << beta[1] << " tc " << tc[0] << "," << tc[1];
    }
}

TEST(HevcCheckasm, Deblocking) {
    for_each_changed(238, 253, [](const Level&, const H265D_KernelTable& t, int slot) {
        std::mt19937 rng = rng_for(slot);
        // Eight members for each depth: slot 244 is 8-bit member 6, slot 252 the same member at 10
        // bits.
        if (slot < 246) {
            check_deblock<uint8_t>(t, slot - 238, rng);
        } else {
            check_deblock<uint16_t>(t, slot - 246, rng);
        }
    });
}

// Motion of the two sides from a few pictures and vectors close to each other.
H265D_MotionRecord random_motion(std::mt19937& rng) {
    H265D_MotionRecord m = {};
    // The value is 1, 2 or 3 and never 0, so each side uses at least one list.
    m.pred_flag = static_cast<uint8_t>(1 + rng() % 3);
    // Both lists are filled whatever pred_flag says, so an unused list holds arbitrary motion that
    // must not sway the result. Components from -5 to 5 put differences on both sides of 4, one
    // whole sample in quarter-sample units, where the boundary strength changes.
    for (int l = 0; l < 2; l++) {
        m.ref_slot[l] = static_cast<int8_t>(rng() % 3);
        m.mv[l].x = static_cast<int16_t>(static_cast<int>(rng() % 11) - 5);
        m.mv[l].y = static_cast<int16_t>(static_cast<int>(rng() % 11) - 5);
    }
    return m;
}

TEST(HevcCheckasm, BoundaryStrength) {
    for_each_changed(254, 254, [](const Level&, const H265D_KernelTable& t, int slot) {
        std::mt19937 rng = rng_for(slot);
        for (int trial = 0; trial < count() * 50; trial++) {
            const H265D_MotionRecord q = random_motion(rng), p = random_motion(rng);
            // Only the low byte of the result counts; the kernels may differ in the bits above it.
            ASSERT_EQ(plain().pfMvCompare(&q, &p) & 0xFF, t.pfMvCompare(&q, &p) & 0xFF);
        }
    });
}

H265D_SaoParam random_sao(std::mt19937& rng, int bd) {
    H265D_SaoParam p = {};
    // The largest offset is 7 at 8 bits and 31 at 10 bits.
    const int range = (1 << (bd - 5)) - 1;
    for (int c = 0; c < 3; c++) {
        // All 32 positions occur, also 29 to 31, from where four bands in a row run past the last
        // one.
        p.band_position[c] = static_cast<int8_t>(rng() % 32);
        p.eo_class[c] = static_cast<int8_t>(rng() % 4);
        for (int i = 0; i < 4; i++) {
            const int v = static_cast<int>(rng() % (2 * range + 1)) - range;
            // The first two offsets are never negative and the last two never positive, the signs
            // that edge offset gives its categories. Band offset is tested with the same pattern.
            p.offset_val[c][i] = static_cast<int8_t>(i < 2 ? std::abs(v) : -std::abs(v));
        }
    }
    return p;
}

template <typename P>
void check_sao(const H265D_KernelTable& t, bool band, std::mt19937& rng) {
    const int bd = sizeof(P) == 1 ? 8 : 10, max = (1 << bd) - 1;
    for (int trial = 0; trial < count(); trial++) {
        // Any size from 1 to 64 occurs, so widths that are no multiple of a vector are met as
        // well.
        const int w = 1 + static_cast<int>(rng() % 64), h = 1 + static_cast<int>(rng() % 64);
        const int c_idx = static_cast<int>(rng() % 3);
        const H265D_SaoParam sao = random_sao(rng, bd);
        SCOPED_TRACE(testing::Message() << w << "x" << h << " component " << c_idx << " class "
                                        << int(sao.eo_class[c_idx]));
        // Near-flat content, so that edge classes and bands are all met.
        const int base = static_cast<int>(rng() % (max + 1));
        // One sample of border on each side, since the edge classes compare a sample with its
        // neighbours, which for the outer samples lie outside the block.
        Canvas<P> src(w + 2, h + 2, rng, max);
        for (P& v : src.data)
            v = static_cast<P>(std::clamp(base + static_cast<int>(rng() % 9) - 4, 0, max));
        Canvas<P> want(w, h, rng, max);
        // The destination starts as the inner part of src. The band kernels work on it in place,
        // while the edge kernels also get src, whose samples stay unfiltered as the output is
        // written.
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++)
                want.block()[y * want.stride + x] = src.block()[(y + 1) * src.stride + x + 1];
        }
        Canvas<P> got = want;
        if (band) {
            plain().sao_band<P>()(want.block(), want.stride, &sao, w, h, c_idx);
            t.sao_band<P>()(got.block(), got.stride, &sao, w, h, c_idx);
        } else {
            // Four independent flags of 0 or 1, the same for both kernels.
            const int32_t edges[4] = {int32_t(rng() % 2), int32_t(rng() % 2), int32_t(rng() % 2),
                                      int32_t(rng() % 2)};
            // Points at the first sample inside the border, so that s[-1] and s[-src.stride] can
            // be read.
            const P* s = src.block() + src.stride + 1;
            plain().sao_edge<P>()(want.block(), want.stride, s, src.stride, &sao, edges, w, h,
                                  c_idx);
            t.sao_edge<P>()(got.block(), got.stride, s, src.stride, &sao, edges, w, h, c_idx);
        }
        ASSERT_TRUE(same_canvas(want, got));
    }
}

TEST(HevcCheckasm, SampleAdaptiveOffset) {
    for_each_changed(0, 3, [](const Level&, const H265D_KernelTable& t, int slot) {
        std::mt19937 rng = rng_for(slot);
        // The order of the forms is mirrored between the depths: slot 0 is band and 1 edge at 8
        // bits, 2 is edge and 3 band at 10 bits.
        if (slot == 0 || slot == 1) {
            check_sao<uint8_t>(t, slot == 0, rng);
        } else {
            check_sao<uint16_t>(t, slot == 3, rng);
        }
    });
}

}  // namespace
}  // namespace h265d::checkasm
