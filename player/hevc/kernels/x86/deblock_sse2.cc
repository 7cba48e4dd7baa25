// SSE2 forms of the deblocking kernels (built with -msse2). None yet: the plain kernels stay.
#include "player/hevc/h265d_kernel_table.h"
#include "player/hevc/kernels/x86/h265d_x86.h"

namespace h265d {

void h265d_init_deblock_kernels_sse2(H265D_KernelTable*) {}

}  // namespace h265d
