// AVX2 forms of the inter prediction and weighted prediction kernels (built with -mavx2):
// sixteen values a step over the block's columns in whole steps, the SSE forms' eight-value
// steps for the rest. Results equal the SSE4.1 forms'.
#include <immintrin.h>

#include <cassert>

#include "player/hevc/kernels/h265d_kernel_table.h"
#include "player/hevc/kernels/x86/h265d_x86.h"
#include "player/hevc/kernels/x86/inter_simd_tmpl.h"

namespace h265d {

namespace {

// Sixteen 16-bit values in an AVX register. Lane-wise operations work on each 128-bit half
// as V128 does; the loads arrange the samples so that the low half holds the outputs 0..7
// and the high half 8..15.
struct V256 {
    using T = __m256i;
    static constexpr int kN = 16;

    static T set16(int v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); }
    static T set32(int v) { return _mm256_set1_epi32(v); }
    static T mask(int k) {
        return _mm256_load_si256(static_cast<const __m256i*>(simd::pair_mask(k)));
    }
    static T add16(T a, T b) { return _mm256_add_epi16(a, b); }
    static T adds16(T a, T b) { return _mm256_adds_epi16(a, b); }
    static T sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
    static T add32(T a, T b) { return _mm256_add_epi32(a, b); }
    template <int N>
    static T srai16(T a) {
        return _mm256_srai_epi16(a, N);
    }
    template <int N>
    static T srai32(T a) {
        return _mm256_srai_epi32(a, N);
    }
    template <int N>
    static T slli16(T a) {
        return _mm256_slli_epi16(a, N);
    }
    static T sra32(T a, int n) { return _mm256_sra_epi32(a, _mm_cvtsi32_si128(n)); }
    static T min16(T a, T b) { return _mm256_min_epi16(a, b); }
    static T max16(T a, T b) { return _mm256_max_epi16(a, b); }
    static T mulhrs(T a, T b) { return _mm256_mulhrs_epi16(a, b); }
    static T madd(T a, T b) { return _mm256_madd_epi16(a, b); }
    static T maddubs(T a, T b) { return _mm256_maddubs_epi16(a, b); }
    static T shuffle8(T a, T m) { return _mm256_shuffle_epi8(a, m); }
    static T unpacklo8(T a, T b) { return _mm256_unpacklo_epi8(a, b); }
    static T unpacklo16(T a, T b) { return _mm256_unpacklo_epi16(a, b); }
    static T unpackhi16(T a, T b) { return _mm256_unpackhi_epi16(a, b); }
    static T unpacklo32(T a, T b) { return _mm256_unpacklo_epi32(a, b); }
    static T unpackhi32(T a, T b) { return _mm256_unpackhi_epi32(a, b); }
    static T packs32(T a, T b) { return _mm256_packs_epi32(a, b); }

    static __m128i load128(const void* p) {
        return _mm_loadu_si128(static_cast<const __m128i*>(p));
    }
    // The horizontal footprints of outputs 0..7 and 8..15, one a half.
    static T bytes_h(const uint8_t* p) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(load128(p)), load128(p + 8), 1);
    }
    // Bytes 0..7 in the low half's low 8 bytes, 8..15 in the high half's.
    static T bytes_row(const uint8_t* p) {
        return _mm256_permute4x64_epi64(_mm256_castsi128_si256(load128(p)), 0x50);
    }
    static T bytes_wide(const uint8_t* p) { return _mm256_cvtepu8_epi16(load128(p)); }
    static T words(const void* p) { return _mm256_loadu_si256(static_cast<const T*>(p)); }

    // Whole steps only: the columns split leaves the rest to V128.
    static void store_bytes(uint8_t* p, T v, [[maybe_unused]] int n) {
        assert(n == kN);
        const T b = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(b));
    }
    static void store_words(void* p, T v, [[maybe_unused]] int n) {
        assert(n == kN);
        _mm256_storeu_si256(static_cast<T*>(p), v);
    }
};

struct Avx2 {
    template <class F>
    static void columns(int w, F&& f) {
        const int wide = w & ~(V256::kN - 1);
        if (wide > 0)
            f.template operator()<V256>(0, wide);
        if (wide < w)
            f.template operator()<simd::V128>(wide, w);
    }
    static void copy_bytes(uint8_t* d, const uint8_t* s, int bytes) {
        int i = 0;
        for (; i + 32 <= bytes; i += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), V256::words(s + i));
        simd::V128::copy_bytes(d + i, s + i, bytes - i);
    }
};

}  // namespace

void h265d_init_inter_kernels_avx2(H265D_KernelTable* t) {
    simd::fill_inter<Avx2, uint8_t>(t);
    simd::fill_inter<Avx2, uint16_t>(t);
}

}  // namespace h265d
