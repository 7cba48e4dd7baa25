// AVX forms of the plane copy and border extension (this file is built with -mavx).
#include <immintrin.h>

#include "player/hevc/kernels/h265d_copy.h"
#include "player/hevc/kernels/h265d_copy_simd_tmpl.h"

namespace h265d {

namespace {
struct Avx {
    static constexpr int kBytes = 32;
    static __m256i load(const void* p) {
        return _mm256_loadu_si256(static_cast<const __m256i*>(p));
    }
    static void store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
    static __m256i splat8(uint8_t v) { return _mm256_set1_epi8(static_cast<char>(v)); }
    static __m256i splat16(uint16_t v) { return _mm256_set1_epi16(static_cast<short>(v)); }
};
}  // namespace

H265D_DEFINE_COPY_FORMS(avx, Avx)

}  // namespace h265d
