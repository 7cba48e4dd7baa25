// Intra prediction (slots 32-95), reference smoothing (96-101) and PCM stores (102-109).
#include "tests/hevc/checkasm/checkasm.h"

namespace h265d::checkasm {
namespace {

// Leaves out 2, 10, 18, 26 and 34, the purely diagonal, horizontal and vertical directions, which
// have kernels of their own. Modes 0 and 1 are planar and DC.
constexpr int kAngularModes[] = {3,  4,  5,  6,  7,  8,  9,  11, 12, 13, 14, 15, 16, 17,
                                 19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30, 31, 32, 33};

// Reference lines from index -1 to 2N - 1 with N + 1 free samples below: random, flat with
// small noise (to reach the strong smoothing and its fallback), or all 0 or all at the
// maximum (the largest sums).
template <typename P>
struct Refs {
    std::vector<P> top, left;
    // Both point into this object's own vectors, so after a copy they still point into the source
    // and must be set again.
    P* T;
    P* L;
    Refs(int n, std::mt19937& rng, int max) : top(3 * n + 2), left(3 * n + 2) {
        // Puts index 2n - 1 on the last element: with n = 4 there are 14 elements, T starts at
        // element 6 and T[7] is element 13. That leaves elements 0 to 4 as the free samples below
        // T[-1].
        T = top.data() + n + 2;
        L = left.data() + n + 2;
        // One kind in eight is flat at 0 or the maximum, three are a flat base with noise of up to
        // 2 either way, and four are fully random, marked by a noise of -1.
        const int kind = static_cast<int>(rng() % 8);
        const int base = kind == 0 ? (rng() % 2 ? max : 0) : static_cast<int>(rng() % (max + 1));
        const int noise = kind == 0 ? 0 : kind < 4 ? 2 : -1;
        auto sample = [&] {
            return static_cast<P>(
                noise < 0 ? int(rng() % (max + 1))
                          : std::clamp(base + int(rng() % (2 * noise + 1)) - noise, 0, max));
        };
        for (int i = -1; i < 2 * n; i++) {
            T[i] = sample();
            L[i] = sample();
        }
        // Both lines share the corner sample, so index -1 must agree in them.
        L[-1] = T[-1];
    }
};

template <typename P>
void check_prediction(const H265D_KernelTable& t, int group, int size, std::mt19937& rng) {
    // Sizes 0 to 3 stand for blocks of 4, 8, 16 and 32 samples a side.
    const int n = 4 << size;
    const int max = sizeof(P) == 1 ? 255 : 1023;
    for (int trial = 0; trial < count(); trial++) {
        const int c_idx = static_cast<int>(rng() % 3);
        const int mode = kAngularModes[rng() % std::size(kAngularModes)];
        Refs<P> r(n, rng, max);
        Refs<P> r2 = r;
        // Without this the second run would use the first one's lines, together with whatever that
        // kernel wrote into their free samples.
        r2.T = r2.top.data() + n + 2;
        r2.L = r2.left.data() + n + 2;
        Canvas<P> want(n, n, rng, max), got = want;
        // The group picks the kernel family in slot order. Just the angular kernels take the mode,
        // but it is drawn for each trial whatever the group.
        auto run = [&](const H265D_KernelTable& k, Refs<P>& refs, Canvas<P>& c) {
            P* T = refs.T;
            P* L = refs.L;
            switch (group) {
                case 0:
                    return k.stIntraPlanar.of<P>()[size](T, L, c.stride, c.block());
                case 1:
                    return k.stIntraAngular.of<P>()[size](c_idx, mode, T, L, c.stride, c.block());
                case 2:
                    return k.stIntraDc.of<P>()[size](c_idx, T, L, c.stride, c.block());
                case 3:
                    return k.stIntraVertical.of<P>()[size](c_idx, T, L, c.stride, c.block());
                case 4:
                    return k.stIntraHorizontal.of<P>()[size](c_idx, T, L, c.stride, c.block());
                case 5:
                    return k.stIntraMode34.of<P>()[size](c_idx, T, L, c.stride, c.block());
                case 6:
                    return k.stIntraMode2.of<P>()[size](c_idx, T, L, c.stride, c.block());
                default:
                    return k.stIntraMode18.of<P>()[size](c_idx, T, L, c.stride, c.block());
            }
        };
        run(plain(), r, want);
        run(t, r2, got);
        ASSERT_TRUE(same_canvas(want, got)) << "component " << c_idx << " mode " << mode;
    }
}

template <typename P>
void check_smoothing(const H265D_KernelTable& t, int size, std::mt19937& rng) {
    // Smoothing starts at 8 samples, so sizes 0 to 2 give 8, 16 and 32.
    const int n = 8 << size;
    for (int trial = 0; trial < count(); trial++) {
        const int strong = static_cast<int>(rng() % 2);
        const int mode = static_cast<int>(rng() % 35);
        Refs<P> a(n, rng, sizeof(P) == 1 ? 255 : 1023);
        Refs<P> b = a;
        b.T = b.top.data() + n + 2;
        b.L = b.left.data() + n + 2;
        // These kernels take the left line before the top one, the other way round from the
        // prediction kernels.
        plain().stIntraSmooth.of<P>()[size](strong, mode, a.L, a.T);
        t.stIntraSmooth.of<P>()[size](strong, mode, b.L, b.T);
        // Whole vectors are compared, so a write into the free samples below index -1 fails as
        // well as a wrong smoothed sample.
        ASSERT_EQ(a.top, b.top) << "mode " << mode << " strong " << strong;
        ASSERT_EQ(a.left, b.left) << "mode " << mode << " strong " << strong;
    }
}

template <typename P>
void check_pcm(const H265D_KernelTable& t, int size, std::mt19937& rng) {
    const int n = 4 << size;
    const int max = sizeof(P) == 1 ? 255 : 1023;
    for (int trial = 0; trial < count(); trial++) {
        // The source is packed, n samples to a row with no gap; the stride passed to the kernel
        // belongs to the destination.
        std::vector<int16_t> src(n * n);
        for (int16_t& v : src)
            v = static_cast<int16_t>(rng() % (max + 1));
        Canvas<P> want(n, n, rng, max), got = want;
        plain().stPcmStore.of<P>()[size](want.stride, src.data(), want.block());
        t.stPcmStore.of<P>()[size](got.stride, src.data(), got.block());
        ASSERT_TRUE(same_canvas(want, got));
    }
}

TEST(HevcCheckasm, IntraPrediction) {
    for_each_changed(32, 95, [](const Level&, const H265D_KernelTable& t, int slot) {
        std::mt19937 rng = rng_for(slot);
        // Eight slots make a group, four 8-bit sizes and then four 16-bit ones. Slot 77 is 45 past
        // the first, so group 5 (stIntraMode34) and member 5, the 16-bit form for 8x8.
        const int group = (slot - 32) / 8, member = (slot - 32) % 8;
        if (member < 4) {
            check_prediction<uint8_t>(t, group, member, rng);
        } else {
            check_prediction<uint16_t>(t, group, member - 4, rng);
        }
    });
}

TEST(HevcCheckasm, ReferenceSmoothing) {
    for_each_changed(96, 101, [](const Level&, const H265D_KernelTable& t, int slot) {
        std::mt19937 rng = rng_for(slot);
        // Three sizes for each sample type: slot 100 is the 16-bit form of size 1, with n = 16.
        if (slot < 99) {
            check_smoothing<uint8_t>(t, slot - 96, rng);
        } else {
            check_smoothing<uint16_t>(t, slot - 99, rng);
        }
    });
}

TEST(HevcCheckasm, PcmStore) {
    for_each_changed(102, 109, [](const Level&, const H265D_KernelTable& t, int slot) {
        std::mt19937 rng = rng_for(slot);
        // Four sizes for each sample type: slot 107 is the 16-bit form of size 1, an 8x8 block.
        if (slot < 106) {
            check_pcm<uint8_t>(t, slot - 102, rng);
        } else {
            check_pcm<uint16_t>(t, slot - 106, rng);
        }
    });
}

}  // namespace
}  // namespace h265d::checkasm
