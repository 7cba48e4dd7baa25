// One picture decoded on the worker pool, one task per CTU row (per CTU row of a tile). A
// task waits for its turn to parse, parses its row from where the row before it stopped
// (recording the reconstruction) and passes the turn on; it then reconstructs its CTUs, CTU x
// once the row above has finished CTU x + 1 or the whole row, and counts its row for the
// in-loop filters, which the calling thread runs meanwhile. At most one task per worker is in
// flight. A unit that fails to parse stops all parsing after
// it; what was parsed is still reconstructed, as single-threaded decoding would have done.
// Threading: called on the decoder's calling thread; returns when every task has ended.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// The picture whose first slice segment header is parsed (the picture started) and whose
// data follows in `bs`; collected units first .. end - 1 are its own. Answers 0 or the first
// failure; *next is the first collected unit the parse did not take.
int32_t h265d_mt_decode_picture(IOLV265D_DecObj* obj, const H265D_Bitstream& bs, int32_t first,
                                int32_t end, int32_t* next);

}  // namespace h265d
