// Time per call of the H.265 kernel slots that dominate decoding, for the plain table and
// for each CPU level of this processor whose table differs: inverse transforms (full and
// DC-only), intra prediction, luma and chroma interpolation, bi-prediction, deblocking, SAO,
// plane copy and border extension. Names read family/slot/level.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "player/hevc/kernels/h265d_cpu.h"
#include "player/hevc/kernels/h265d_kernel_table.h"
#include "player/hevc/kernels/h265d_map_records.h"

namespace {

using namespace h265d;

// Builds a list of kernel calls, each tied to a table slot, and registers one benchmark for each
// CPU level at which that slot holds a different function. register_all() fills the kernel tables
// from plain up to the highest level this processor has, then walks the list from cases(). Each
// benchmark makes its own Buffers outside the timed loop and passes them with its table to the
// case. The tables must be complete before the first registration, because the benchmarks keep
// references to them and run only after register_all() has returned.
constexpr ptrdiff_t kStride = 256;

// Sample memory for one benchmark run. The fixed seed makes the random planes the same for each
// level, so levels are timed on equal input. inter starts as zeros.
struct Buffers {
    std::vector<uint8_t> pic = std::vector<uint8_t>(kStride * 256);
    std::vector<uint8_t> ref = std::vector<uint8_t>(kStride * 256);
    std::vector<int16_t> coeffs = std::vector<int16_t>(32 * 32);
    std::vector<int16_t> inter = std::vector<int16_t>(64 * 64);
    std::vector<uint8_t> top = std::vector<uint8_t>(200), left = std::vector<uint8_t>(200);
    // Gentle ramps with a step of 4 every 8 samples both ways: deblocking filters them.
    std::vector<uint8_t> blocky = std::vector<uint8_t>(kStride * 32);
    std::vector<uint16_t> blocky16 = std::vector<uint16_t>(kStride * 32);
    Buffers() {
        std::mt19937 rng(1);
        for (auto& v : pic)
            v = static_cast<uint8_t>(rng());
        for (auto& v : ref)
            v = static_cast<uint8_t>(rng());
        for (auto& v : top)
            v = static_cast<uint8_t>(rng());
        for (auto& v : left)
            v = static_cast<uint8_t>(rng());
        for (int y = 0; y < 32; y++) {
            for (int x = 0; x < kStride; x++) {
                // In row 16 the value is 70 at x = 15, 67 at x = 16 and 72 at x = 24, so the steps
                // across edges alternate between -3 and +5. The highest value is 105, which fits a
                // byte, and four times that, 420, fits 10 bits.
                const int v = 60 + x / 8 + y / 3 + ((x / 8 + y / 8) % 2) * 4;
                blocky[y * kStride + x] = static_cast<uint8_t>(v);
                blocky16[y * kStride + x] = static_cast<uint16_t>(4 * v);
            }
        }
    }
    // Starts at column 64 of row 64, so kernels that touch samples left of or above the block stay
    // inside the plane. A 64x64 block ends at column 127, with 128 columns still to its right.
    uint8_t* p() { return pic.data() + 64 * kStride + 64; }
    // The first q-side sample of an edge 8 lines long in the blocky planes: the edges at
    // x = 16, 24, ... 136 of row 16 in turn, so that a call does not load what the one
    // before it has just stored (which no decoder does).
    int next_edge = 0;
    template <typename P>
    P* edge() {
        // The third call gives column 32, and the seventeenth is back at column 16. Row 16 leaves
        // 16 rows above the edge and 16 from it down, enough for both sides of a horizontal edge.
        const ptrdiff_t at = 16 * kStride + 16 + 8 * (next_edge++ % 16);
        if constexpr (sizeof(P) == 1) {
            return blocky.data() + at;
        } else {
            return blocky16.data() + at;
        }
    }
    // Same margin of 64 as p(), here for the interpolation filters, which read a few samples
    // around the block.
    const uint8_t* r() { return ref.data() + 64 * kStride + 64; }
};

using Case = std::function<void(const H265D_KernelTable&, Buffers&)>;

// The transforms use the block as scratch: every call starts from the same coefficients,
// copied from a block made once so that the copy, not a generator, is timed with them.
void fill_coeffs(Buffers& b, int n, bool dc_only) {
    static const std::vector<int16_t> kDense = [] {
        std::mt19937 rng(2);
        std::vector<int16_t> v(32 * 32);
        for (int16_t& c : v)
            c = static_cast<int16_t>(rng() % 512) - 256;
        return v;
    }();
    if (dc_only) {
        // Only the n x n samples in use are cleared, packed without gaps between rows, and then
        // the first one is set.
        std::fill_n(b.coeffs.begin(), n * n, int16_t{0});
        b.coeffs[0] = 300;
    } else {
        std::copy_n(kDense.begin(), n * n, b.coeffs.begin());
    }
}

struct Named {
    std::string name;
    // Must be the table index of the very kernel that run calls: register_all() compares this slot
    // between levels to decide what to register, so a wrong index would drop or repeat levels.
    int slot;
    Case run;
};

// The lambdas run long after this function has returned, so they capture sizes and indices by
// value and may refer only to static data.
std::vector<Named> cases() {
    std::vector<Named> out;
    for (int i = 0; i < 5; i++) {
        // Sizes for i = 0 to 4 are 4, 4, 8, 16 and 32. The two of size 4 share a case name, and
        // the slot number added at registration tells them apart.
        const int n = i < 2 ? 4 : 4 << (i - 1);
        for (bool dc : {false, true}) {
            out.push_back({std::string(dc ? "itx_dc/" : "itx/") + std::to_string(n), 20 + i,
                           [i, n, dc](const H265D_KernelTable& t, Buffers& b) {
                               fill_coeffs(b, n, dc);
                               t.stItx.a8[i](kStride, b.coeffs.data(), b.p(), dc ? 4 : n);
                           }});
        }
    }
    for (int size = 0; size < 4; size++) {
        const int n = 4 << size;
        out.push_back({"intra_planar/" + std::to_string(n), 32 + size,
                       [size](const H265D_KernelTable& t, Buffers& b) {
                           // Starting 70 samples into 200 leaves room before the pointer for
                           // negative offsets, and 130 samples from it on, more than the 64
                           // neighbours that a 32x32 block can use on one side.
                           t.stIntraPlanar.a8[size](b.top.data() + 70, b.left.data() + 70, kStride,
                                                    b.p());
                       }});
        out.push_back({"intra_angular/" + std::to_string(n), 40 + size,
                       [size](const H265D_KernelTable& t, Buffers& b) {
                           t.stIntraAngular.a8[size](0, 23, b.top.data() + 70, b.left.data() + 70,
                                                     kStride, b.p());
                       }});
    }
    for (int n : {8, 16, 64}) {
        for (int e : {0, 2, 8, 10}) {
            out.push_back({"luma_uni/" + std::to_string(n) + "/e" + std::to_string(e), 110 + e,
                           [n, e](const H265D_KernelTable& t, Buffers& b) {
                               t.stLumaUni.a8[e](b.p(), kStride, b.r(), kStride, n, n, 0, 0);
                           }});
            out.push_back({"luma_bi2/" + std::to_string(n) + "/e" + std::to_string(e), 182 + e,
                           [n, e](const H265D_KernelTable& t, Buffers& b) {
                               t.stLumaBi2.a8[e](b.p(), kStride, b.r(), kStride, b.inter.data(), n,
                                                 n, 0, 0, 0);
                           }});
        }
        out.push_back({"chroma_uni/" + std::to_string(n / 2), 145,
                       [n](const H265D_KernelTable& t, Buffers& b) {
                           t.stChromaUni.a8[3](b.p(), kStride, b.r(), kStride, n / 2, n / 2, 3, 5);
                       }});
        for (int e : {0, 10}) {
            out.push_back({"luma_bi1/" + std::to_string(n) + "/e" + std::to_string(e), 150 + e,
                           [n, e](const H265D_KernelTable& t, Buffers& b) {
                               t.stLumaBi1.a8[e](b.inter.data(), 64, b.r(), kStride, n, n, 0, 0);
                           }});
        }
        out.push_back({"chroma_bi2/" + std::to_string(n / 2), 225,
                       [n](const H265D_KernelTable& t, Buffers& b) {
                           t.stChromaBi2.a8[3](b.p(), kStride, b.r(), kStride, b.inter.data(),
                                               n / 2, n / 2, 0, 3, 5);
                       }});
        out.push_back(
            {"weighted_bi/" + std::to_string(n), 232, [n](const H265D_KernelTable& t, Buffers& b) {
                 t.stWeightedBi.a8[0](6, 70, 60, 3, -2, b.p(), kStride, b.inter.data(),
                                      b.inter.data(), 64, n, n, 0, 1);
             }});
    }
    for (int dir = 0; dir < 2; dir++) {
        const std::string edge = dir == 0 ? "ver" : "hor";
        out.push_back(
            {"deblock_luma_" + edge, 238 + dir, [dir](const H265D_KernelTable& t, Buffers& b) {
                 // One entry for each half of the 8-line edge, as H.265 decides luma filtering in
                 // segments of 4 lines.
                 const int32_t beta[2] = {40, 40}, tc[2] = {6, 6}, z[2] = {};
                 t.stDeblock8.apfLuma[dir](b.edge<uint8_t>(), kStride, beta, tc, z, z);
             }});
        out.push_back(
            {"deblock_chroma_" + edge, 242 + dir, [dir](const H265D_KernelTable& t, Buffers& b) {
                 const int32_t tc[2] = {4, 4}, z[2] = {};
                 t.stDeblock8.apfChroma[dir](b.edge<uint8_t>(), kStride, tc, z, z);
             }});
        out.push_back(
            {"deblock_luma10_" + edge, 246 + dir, [dir](const H265D_KernelTable& t, Buffers& b) {
                 // Four times the 8-bit thresholds, 40 to 160 and 6 to 24, to match blocky16,
                 // whose samples are four times those of blocky. The filter so meets the same
                 // decisions at both depths.
                 const int32_t beta[2] = {160, 160}, tc[2] = {24, 24}, z[2] = {};
                 t.stDeblock16.apfLuma[dir](b.edge<uint16_t>(), kStride, beta, tc, z, z);
             }});
    }
    // Static because the SAO lambdas use its address without capturing it, after this function has
    // returned.
    static const H265D_SaoParam sao = {
        {2, 2, 2}, {10, 10, 10}, {2, 2, 2}, {{3, 1, -1, -3}, {3, 1, -1, -3}, {3, 1, -1, -3}}};
    out.push_back({"sao_band/64", 0, [](const H265D_KernelTable& t, Buffers& b) {
                       t.pfSaoBand8(b.p(), kStride, &sao, 64, 64, 0);
                   }});
    out.push_back({"sao_edge/64", 1, [](const H265D_KernelTable& t, Buffers& b) {
                       static const int32_t edges[4] = {};
                       t.pfSaoEdge8(b.p(), kStride, b.r(), kStride, &sao, edges, 64, 64, 0);
                   }});
    out.push_back({"sao_band10/32", 3, [](const H265D_KernelTable& t, Buffers& b) {
                       // Only one plane is passed, so the filter works in place and later calls
                       // start from what earlier ones left.
                       t.pfSaoBand16(b.blocky16.data(), kStride, &sao, 32, 32, 1);
                   }});
    out.push_back({"sao_edge10/32", 2, [](const H265D_KernelTable& t, Buffers& b) {
                       static const int32_t edges[4] = {};
                       // The source block covers rows 17 to 30 and columns 1 to 32, so its
                       // neighbours in rows 16 and 31 still lie within the 32 rows. The output
                       // goes to rows 0 to 13 from column 128, clear of the source, which stays
                       // the same for each call.
                       t.pfSaoEdge16(b.blocky16.data() + 128, kStride,
                                     b.blocky16.data() + 17 * kStride + 1, kStride, &sao, edges, 32,
                                     14, 1);
                   }});
    out.push_back({"copy/64x64", 255, [](const H265D_KernelTable& t, Buffers& b) {
                       t.stCopy.a8[0](b.p(), kStride, b.r(), kStride, 64, 64);
                   }});
    out.push_back({"copy_left/66x65", 257, [](const H265D_KernelTable& t, Buffers& b) {
                       t.stCopyLeft.a8[0](b.p() - 1, kStride, b.r() - 1, kStride, 66, 65);
                   }});
    out.push_back({"border/128x64", 259, [](const H265D_KernelTable& t, Buffers& b) {
                       t.stBorder.a8[0](b.p(), kStride, 128, 64, 32, 32);
                   }});
    return out;
}

void register_all() {
    const uint32_t native = h265d_cpu_detect(h265d_cpu_native());
    // Static, since the registered lambdas hold references to the elements. All tables are added
    // before the loop over the cases: a later emplace_back could move them and leave those
    // references dangling.
    static std::vector<std::pair<std::string, H265D_KernelTable>> tables;
    tables.emplace_back("plain", H265D_KernelTable{});
    h265d_fill_kernel_table(&tables.back().second, 0);
    for (auto [name, bits] :
         {std::pair<const char*, uint32_t>{"sse2", H265D_CPU_SSE2},
          {"sse4.1", H265D_CPU_SSE2 | H265D_CPU_SSSE3 | H265D_CPU_SSE41},
          {"avx", H265D_CPU_SSE2 | H265D_CPU_SSSE3 | H265D_CPU_SSE41 | H265D_CPU_AVX},
          {"avx2",
           H265D_CPU_SSE2 | H265D_CPU_SSSE3 | H265D_CPU_SSE41 | H265D_CPU_AVX | H265D_CPU_AVX2}}) {
        // A level needs all its bits, so a processor without AVX2 gets no avx2 table.
        if ((native & bits) != bits)
            continue;
        tables.emplace_back(name, H265D_KernelTable{});
        h265d_fill_kernel_table(&tables.back().second, native & bits);
    }
    for (const Named& c : cases()) {
        for (size_t i = 0; i < tables.size(); i++) {
            const H265D_KernelTable& t = tables[i].second;
            // Only levels where the slot differs from the level below.
            if (i > 0 &&
                h265d_kernel_slot(&t, c.slot) == h265d_kernel_slot(&tables[i - 1].second, c.slot)) {
                continue;
            }
            const std::string name =
                c.name + "/slot" + std::to_string(c.slot) + "/" + tables[i].first;
            // run is copied because the list from cases() is gone when the benchmark starts, while
            // t may be a reference into the static tables.
            benchmark::RegisterBenchmark(name.c_str(), [&t, run = c.run](benchmark::State& st) {
                Buffers b;
                for (auto _ : st) {
                    // The time includes the call through std::function, a small cost that is alike
                    // for all levels but weighs more on the smallest blocks.
                    run(t, b);
                    benchmark::ClobberMemory();
                }
            });
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before RunSpecifiedBenchmarks(), which runs only what is registered by then.
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
