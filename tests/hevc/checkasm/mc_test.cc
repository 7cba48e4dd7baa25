// Inter prediction: luma and chroma uni-prediction (slots 110-149), the two bi-prediction
// stages (150-229) and explicit weighted prediction (230-237).
#include "tests/hevc/checkasm/checkasm.h"

namespace h265d::checkasm {
namespace {

// Each chroma size below is half the luma size at the same index, as with 4:2:0 subsampling.
constexpr int kLumaSizes[] = {4, 8, 12, 16, 24, 32, 48, 64};
constexpr int kChromaSizes[] = {2, 4, 6, 8, 12, 16, 24, 32};

// A reference plane with room for the filter taps around a block of up to 64x64; samples
// random, at the ends of the range, smooth, flat at an end of the range, or 0 and the maximum
// laid out under the signs of the taps of the filters the block is predicted with (fx, fy;
// a random filter for a whole-sample direction), in every phase across the block: that
// drives the sums to their extremes, a two-dimensional one beyond the 16-bit range.
template <typename P>
struct Reference {
    // The largest block is 64 wide, which leaves 8 samples on each side, more than an 8-tap filter
    // reaches.
    static constexpr int kStride = 64 + 16;
    std::vector<P> s = std::vector<P>(kStride * kStride);
    Reference(std::mt19937& rng, bool luma, int fx, int fy) {
        const int max = sizeof(P) == 1 ? 255 : 1023;
        const int kind = static_cast<int>(rng() % 5);
        // The period is the number of taps, so the pattern repeats once per filter length and
        // neighbouring positions of the block see it in successive phases.
        const int period = luma ? 8 : 4;
        // Fraction 0 has no useful tap signs, so another filter is drawn: 1 to 3 for luma, 1 to 7
        // for chroma.
        auto filter = [&](int frac) {
            const int f = frac != 0 ? frac : 1 + static_cast<int>(rng() % (luma ? 3 : 7));
            return luma ? kLumaFilter[f] : kChromaFilter[f];
        };
        const int8_t* fh = filter(fx);
        const int8_t* fv = filter(fy);
        const int flat = rng() % 2 ? max : 0;
        for (size_t i = 0; i < s.size(); i++) {
            const int x = static_cast<int>(i % kStride), y = static_cast<int>(i / kStride);
            // A zero tap counts as not positive, here and for the vertical filter.
            const bool positive_x = fh[x % period] > 0;
            const bool positive_y = fv[y % period] > 0;
            int v = 0;
            switch (kind) {
                case 0:
                    v = static_cast<int>(rng() % (max + 1));
                    break;
                case 1:
                    v = rng() % 2 ? max : 0;
                    break;
                case 2:
                    // A ramp that rises by 3 a sample with a jitter of 0 to 3. It wraps at max +
                    // 1, so now and then it jumps from the top of the range to the bottom.
                    v = static_cast<int>((i * 3 + rng() % 4) % (max + 1));
                    break;
                case 3:
                    v = flat;
                    break;
                default:
                    // The maximum goes where the product of the two taps is positive, so where the
                    // phases line up a two-dimensional sum collects only its positive terms, and
                    // half of the other phases turn this round. In one dimension the half-sample
                    // luma taps, with positive ones adding up to 88, reach 88 * 255 = 22440 at 8
                    // bits.
                    v = positive_x == positive_y ? max : 0;
                    break;
            }
            s[i] = static_cast<P>(v);
        }
    }
    // Eight rows down and eight columns in, so the taps before and after the block stay inside the
    // plane.
    const P* block() const { return s.data() + 8 * kStride + 8; }
};

struct Shape {
    int w, h, fx, fy;
};

// Block size (mostly the sizes prediction units have, sometimes any from 1 to 64) and
// fractions: a luma slot fixes its own (the arguments are ignored), a chroma slot of kind
// k takes non-zero eighth-sample fractions exactly where k has its bits.
Shape random_shape(std::mt19937& rng, bool luma, int kind) {
    const int* sizes = luma ? kLumaSizes : kChromaSizes;
    Shape s;
    s.w = rng() % 8 == 0 ? 1 + static_cast<int>(rng() % 64) : sizes[rng() % 8];
    s.h = rng() % 8 == 0 ? 1 + static_cast<int>(rng() % 64) : sizes[rng() % 8];
    // Bit 0 of kind stands for the horizontal fraction and bit 1 for the vertical one: kind 2
    // gives fx = 0 and fy from 1 to 7.
    s.fx = kind & 1 ? 1 + static_cast<int>(rng() % 7) : 0;
    s.fy = kind & 2 ? 1 + static_cast<int>(rng() % 7) : 0;
    // These replace the values drawn above. They need not match the slot, whose real fractions
    // check_prediction takes from its entry.
    if (luma) {
        s.fx = static_cast<int>(rng() % 4);
        s.fy = static_cast<int>(rng() % 4);
    }
    return s;
}

// An intermediate from a plain first stage of a random position, and its offset flag.
template <typename P>
int make_intermediate(std::mt19937& rng, bool luma, const Shape& s, std::vector<int16_t>* out) {
    // Room for 64 rows, the tallest block, with every sample beyond the block at a fixed zero.
    out->assign(64 * kInterStride, 0);
    if (luma) {
        // A luma entry is 4 * fx + fy in quarter samples: entry 6 is fx = 1, fy = 2.
        const int e = static_cast<int>(rng() % 16);
        const Reference<P> ref(rng, true, e >> 2, e & 3);
        plain().stLumaBi1.of<P>()[e](out->data(), kInterStride, ref.block(), ref.kStride, s.w, s.h,
                                     0, 0);
        // The flag is 1 only if both fractions are non-zero: entry 6 gives 1, entry 4 gives 0.
        // Chroma always returns 0. The caller must hand it on together with the samples, as the
        // later stages take both.
        return (e >> 2) != 0 && (e & 3) != 0;
    }
    const int fx = static_cast<int>(rng() % 8), fy = static_cast<int>(rng() % 8);
    // The shift binds tighter than the bitwise or, so k has the horizontal fraction in bit 0 and
    // the vertical one in bit 1, as in random_shape. For fx = 0 and fy = 5 it is 2.
    const int k = (fx != 0) | (fy != 0) << 1;
    const Reference<P> ref(rng, false, fx, fy);
    plain().stChromaBi1.of<P>()[k](out->data(), kInterStride, ref.block(), ref.kStride, s.w, s.h,
                                   fx, fy);
    return 0;
}

// Which of the groups a slot belongs to, its depth and entry.
struct SlotInfo {
    enum Kind { kUni, kFirst, kSecond } kind;
    bool luma, deep;
    int entry;
};

// The tests run in ascending order and check only the upper end of each group, so they must not be
// reordered, and slot must lie in 110-229. Luma groups have 16 entries for each depth, chroma
// groups 4, with the 8-bit half first. Slot 203 is a second luma stage at 10 bits with entry 21 %
// 16 = 5, so fx = 1 and fy = 1.
SlotInfo info(int slot) {
    if (slot < 142)
        return {SlotInfo::kUni, true, slot >= 126, (slot - 110) % 16};
    if (slot < 150)
        return {SlotInfo::kUni, false, slot >= 146, (slot - 142) % 4};
    if (slot < 182)
        return {SlotInfo::kFirst, true, slot >= 166, (slot - 150) % 16};
    if (slot < 214)
        return {SlotInfo::kSecond, true, slot >= 198, (slot - 182) % 16};
    if (slot < 222)
        return {SlotInfo::kFirst, false, slot >= 218, (slot - 214) % 4};
    return {SlotInfo::kSecond, false, slot >= 226, (slot - 222) % 4};
}

template <typename P>
void check_prediction(const H265D_KernelTable& t, const SlotInfo& si, std::mt19937& rng) {
    const int max = sizeof(P) == 1 ? 255 : 1023;
    for (int trial = 0; trial < count(); trial++) {
        const Shape s = random_shape(rng, si.luma, si.entry);
        // The reference must know the fractions the kernel really filters with, or its sign
        // pattern would not fit the taps. For luma they come from the entry, not from s.
        const Reference<P> ref(rng, si.luma, si.luma ? si.entry >> 2 : s.fx,
                               si.luma ? si.entry & 3 : s.fy);
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " fractions " << s.fx << "," << s.fy
                                        << " entry " << si.entry);
        if (si.kind == SlotInfo::kFirst) {
            // A first stage writes 16-bit intermediates instead of samples, so it has canvases of
            // its own and leaves the loop body early.
            Canvas<int16_t> want(s.w, s.h, rng, 0x7FFF), got = want;
            // One lambda serves both tables, so the plain kernel and the tested one are sure to
            // come from the same entry.
            auto pick = [&](const H265D_KernelTable& k) {
                return si.luma ? k.stLumaBi1.of<P>()[si.entry] : k.stChromaBi1.of<P>()[si.entry];
            };
            pick(plain())(want.block(), want.stride, ref.block(), ref.kStride, s.w, s.h, s.fx,
                          s.fy);
            pick(t)(got.block(), got.stride, ref.block(), ref.kStride, s.w, s.h, s.fx, s.fy);
            ASSERT_TRUE(same_canvas(want, got));
            continue;
        }
        Canvas<P> want(s.w, s.h, rng, max), got = want;
        if (si.kind == SlotInfo::kUni) {
            auto pick = [&](const H265D_KernelTable& k) {
                return si.luma ? k.stLumaUni.of<P>()[si.entry] : k.stChromaUni.of<P>()[si.entry];
            };
            pick(plain())(want.block(), want.stride, ref.block(), ref.kStride, s.w, s.h, s.fx,
                          s.fy);
            pick(t)(got.block(), got.stride, ref.block(), ref.kStride, s.w, s.h, s.fx, s.fy);
        } else {
            std::vector<int16_t> inter;
            // The plain first stage makes the input for both second stages, so a difference can
            // only come from the second stage. Its position is drawn apart from ref, as the two
            // motion vectors of a bi-predicted block are independent.
            const int flag = make_intermediate<P>(rng, si.luma, s, &inter);
            auto pick = [&](const H265D_KernelTable& k) {
                return si.luma ? k.stLumaBi2.of<P>()[si.entry] : k.stChromaBi2.of<P>()[si.entry];
            };
            pick(plain())(want.block(), want.stride, ref.block(), ref.kStride, inter.data(), s.w,
                          s.h, flag, s.fx, s.fy);
            pick(t)(got.block(), got.stride, ref.block(), ref.kStride, inter.data(), s.w, s.h, flag,
                    s.fx, s.fy);
        }
        ASSERT_TRUE(same_canvas(want, got));
    }
}

template <typename P>
void check_weighted(const H265D_KernelTable& t, int slot, std::mt19937& rng) {
    // From 230 on, pairs of slots are luma uni, luma bi, chroma uni and chroma bi, each pair with
    // 8 bits first. Slot 237 is chroma bi at 10 bits.
    const bool luma = slot < 234, bi = (slot - 230) % 4 >= 2;
    const int max = sizeof(P) == 1 ? 255 : 1023;
    for (int trial = 0; trial < count(); trial++) {
        // Only the width and height are used here, because make_intermediate draws its own
        // fractions. Both intermediates must share this one size.
        const Shape s = random_shape(rng, luma, 3);
        std::vector<int16_t> i0, i1;
        const int f0 = make_intermediate<P>(rng, luma, s, &i0);
        const int f1 = make_intermediate<P>(rng, luma, s, &i1);
        // The second weight, offset and intermediate are drawn in the uni case too, though only
        // the bi kernels receive them. Weights and offsets run from -128 to 127, so negative and
        // zero weights occur.
        const int d = static_cast<int>(rng() % 8);
        const int w0 = static_cast<int>(rng() % 256) - 128,
                  w1 = static_cast<int>(rng() % 256) - 128;
        const int o0 = static_cast<int>(rng() % 256) - 128,
                  o1 = static_cast<int>(rng() % 256) - 128;
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " denominator " << d << " weights "
                                        << w0 << "," << w1 << " offsets " << o0 << "," << o1);
        Canvas<P> want(s.w, s.h, rng, max), got = want;
        if (bi) {
            auto pick = [&](const H265D_KernelTable& k) {
                return luma ? k.stWeightedBi.of<P>()[0] : k.stWeightedBiC.of<P>()[0];
            };
            pick(plain())(d, w0, w1, o0, o1, want.block(), want.stride, i0.data(), i1.data(),
                          kInterStride, s.w, s.h, f0, f1);
            pick(t)(d, w0, w1, o0, o1, got.block(), got.stride, i0.data(), i1.data(), kInterStride,
                    s.w, s.h, f0, f1);
        } else {
            auto pick = [&](const H265D_KernelTable& k) {
                return luma ? k.stWeightedUni.of<P>()[0] : k.stWeightedUniC.of<P>()[0];
            };
            pick(plain())(d, w0, o0, want.block(), want.stride, i0.data(), kInterStride, s.w, s.h,
                          f0);
            pick(t)(d, w0, o0, got.block(), got.stride, i0.data(), kInterStride, s.w, s.h, f0);
        }
        ASSERT_TRUE(same_canvas(want, got));
    }
}

TEST(HevcCheckasm, InterPrediction) {
    for_each_changed(110, 229, [](const Level&, const H265D_KernelTable& t, int slot) {
        std::mt19937 rng = rng_for(slot);
        const SlotInfo si = info(slot);
        if (si.deep) {
            check_prediction<uint16_t>(t, si, rng);
        } else {
            check_prediction<uint8_t>(t, si, rng);
        }
    });
}

TEST(HevcCheckasm, WeightedPrediction) {
    for_each_changed(230, 237, [](const Level&, const H265D_KernelTable& t, int slot) {
        std::mt19937 rng = rng_for(slot);
        // The depths alternate from slot to slot here, unlike the prediction groups, where each
        // depth has a run of its own.
        if (slot % 2 == 0) {
            check_weighted<uint8_t>(t, slot, rng);
        } else {
            check_weighted<uint16_t>(t, slot, rng);
        }
    });
}

}  // namespace
}  // namespace h265d::checkasm
