// AVX forms of the plane copy and the picture border extension (built with -mavx).
#include <immintrin.h>

#include "player/hevc/kernels/h265d_kernel_table.h"
#include "player/hevc/kernels/x86/copy_simd_tmpl.h"
#include "player/hevc/kernels/x86/h265d_x86.h"

namespace h265d {

namespace {
// The unnamed namespace gives this file its own template instantiations; a Vec shared by name with
// another instruction set could let the linker merge them.
struct Vec {
    static constexpr int kBytes = 32;
    static __m256i load(const void* p) {
        return _mm256_loadu_si256(static_cast<const __m256i*>(p));
    }
    static void store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
    static __m256i splat8(uint8_t v) { return _mm256_set1_epi8(static_cast<char>(v)); }
    static __m256i splat16(uint16_t v) { return _mm256_set1_epi16(static_cast<short>(v)); }
};
}  // namespace

// Run after the SSE2 routine, this replaces its plane copies, while the stCopyLeft slots keep what
// they hold.
void h265d_init_copy_kernels_avx(H265D_KernelTable* t) {
    t->stCopy.a8[0] = simd::plane_copy<Vec, uint8_t>;
    t->stCopy.a16[0] = simd::plane_copy<Vec, uint16_t>;
}

// Side padding narrower than 32 bytes is filled sample by sample.
void h265d_init_border_kernels_avx(H265D_KernelTable* t) {
    t->stBorder.a8[0] = simd::extend_border<Vec, uint8_t>;
    t->stBorder.a16[0] = simd::extend_border<Vec, uint16_t>;
}

}  // namespace h265d
