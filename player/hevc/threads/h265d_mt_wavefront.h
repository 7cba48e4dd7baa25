// A picture with wavefronts on the worker pool. Its slice segments are taken one after another
// on the calling thread, header first; a segment that starts a CTU row and spans several has
// its rows decoded in parallel, each starting at the row's entry point, CTU x of a row once
// the row above has finished CTU x + 1 (or the whole row): parsing and reconstruction go row
// by row together. The calling thread decodes the first row, and hands the others to the
// workers (one task a row) once the second row may start; a row below where the segment's
// data end (or fail) is not handed over, and one taken before that was known is left. Other
// segments are decoded on the calling thread.
// Threading: called on the decoder's calling thread; returns when every task has ended.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// As h265d_mt_decode_picture, for a picture whose PPS has entropy_coding_sync_enabled_flag.
// The first unit's emulation-prevention bytes are listed in obj->pstMt->vRemoved.
int32_t h265d_mt_decode_wavefronts(IOLV265D_DecObj* obj, const H265D_Bitstream& bs, int32_t first,
                                   int32_t end, int32_t* next);

}  // namespace h265d
