// SSE2 forms of the plane copy and border extension (this file is built with -msse2).
#include <emmintrin.h>

#include "player/hevc/kernels/h265d_copy.h"
#include "player/hevc/kernels/h265d_copy_simd_tmpl.h"

namespace h265d {

namespace {
struct Sse2 {
    static constexpr int kBytes = 16;
    static __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    static __m128i splat8(uint8_t v) { return _mm_set1_epi8(static_cast<char>(v)); }
    static __m128i splat16(uint16_t v) { return _mm_set1_epi16(static_cast<short>(v)); }
};
}  // namespace

H265D_DEFINE_COPY_FORMS(sse2, Sse2)

}  // namespace h265d
