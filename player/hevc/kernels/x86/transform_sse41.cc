// SSE4.1 forms of the dequantisation and inverse-transform kernels (built with -msse4.1). None yet:
// the plain kernels stay.
#include "player/hevc/h265d_kernel_table.h"
#include "player/hevc/kernels/x86/h265d_x86.h"

namespace h265d {

void h265d_init_transform_kernels_sse41(H265D_KernelTable*) {}

}  // namespace h265d
