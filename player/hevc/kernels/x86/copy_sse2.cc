// SSE2 forms of the plane copy and the picture border extension (built with -msse2).
#include <emmintrin.h>

#include "player/hevc/kernels/h265d_kernel_table.h"
#include "player/hevc/kernels/x86/copy_simd_tmpl.h"
#include "player/hevc/kernels/x86/h265d_x86.h"

namespace h265d {

namespace {
// A vector holds 16 one-byte or 8 two-byte samples. Loads and stores are the unaligned forms,
// since the templates start at arbitrary row addresses and finish rows with an overlapping move.
struct Vec {
    static constexpr int kBytes = 16;
    static __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    static __m128i splat8(uint8_t v) { return _mm_set1_epi8(static_cast<char>(v)); }
    static __m128i splat16(uint16_t v) { return _mm_set1_epi16(static_cast<short>(v)); }
};
}  // namespace

void h265d_init_copy_kernels_sse2(H265D_KernelTable* t) {
    t->stCopy.a8[0] = simd::plane_copy<Vec, uint8_t>;
    t->stCopy.a16[0] = simd::plane_copy<Vec, uint16_t>;
    // The same function serves here because plane_copy takes separate strides for source and
    // destination.
    t->stCopyLeft.a8[0] = simd::plane_copy<Vec, uint8_t>;
    t->stCopyLeft.a16[0] = simd::plane_copy<Vec, uint16_t>;
}

// The side padding is written first, so the rows copied above and below carry the corners with
// them.
void h265d_init_border_kernels_sse2(H265D_KernelTable* t) {
    t->stBorder.a8[0] = simd::extend_border<Vec, uint8_t>;
    t->stBorder.a16[0] = simd::extend_border<Vec, uint16_t>;
}

}  // namespace h265d
