// SSE4.1 forms (with the SSSE3 byte multiply-add) of the inter prediction and weighted
// prediction kernels, eight values a step (built with -msse4.1).
#include "player/hevc/kernels/h265d_kernel_table.h"
#include "player/hevc/kernels/x86/h265d_x86.h"
#include "player/hevc/kernels/x86/inter_simd_tmpl.h"

namespace h265d {

namespace {
struct Sse41 {
    template <class F>
    static void columns(int w, F&& f) {
        f.template operator()<simd::V128>(0, w);
    }
    static void copy_bytes(uint8_t* d, const uint8_t* s, int bytes) {
        simd::V128::copy_bytes(d, s, bytes);
    }
};
}  // namespace

void h265d_init_inter_kernels_sse41(H265D_KernelTable* t) {
    simd::fill_inter<Sse41, uint8_t>(t);
    simd::fill_inter<Sse41, uint16_t>(t);
}

}  // namespace h265d
