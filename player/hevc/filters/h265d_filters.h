// In-loop filters by CTU row. Deblocking of a row needs the row above deblocked and every
// block that predicts from the row's unfiltered samples (the row below) reconstructed; SAO
// of a row needs the rows above filtered and the row below deblocked. Rows go in order.
#pragma once

#include <cstddef>

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// The edges whose q side lies in CTU row `row`, vertical before horizontal.
void h265d_deblock_ctu_row(IOLV265D_DecObj* obj, int row);
// Sample adaptive offset of CTU row `row`, all three components.
void h265d_sao_ctu_row(IOLV265D_DecObj* obj, int row);
// Both filters over the whole picture, in the row order above.
void h265d_loop_filter_picture(IOLV265D_DecObj* obj);
// Bytes of the line buffers SAO keeps (pucSaoLines) for pictures up to `width` samples.
size_t h265d_sao_lines_bytes(int width, int bit_depth);

}  // namespace h265d
