/*
 * Instantiates the inter prediction entry point for 8-bit and 16-bit samples; its body reads none
 * of its arguments and returns 0 for both.
 */
#include "player/hevc/h265d_inter.h"

namespace h265d {

template <typename P>
int32_t h265d_predict_inter(H265D_SliceCtx*, const H265D_PuSyntax*, int, int, int, int, int) {
    return 0;
}

template int32_t h265d_predict_inter<uint8_t>(H265D_SliceCtx*, const H265D_PuSyntax*, int, int,
                                               int, int, int);
template int32_t h265d_predict_inter<uint16_t>(H265D_SliceCtx*, const H265D_PuSyntax*, int, int,
                                                int, int, int);

}  // namespace h265d
