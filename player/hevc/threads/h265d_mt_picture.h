// One picture decoded on the worker pool, one task per CTU row (per CTU row of a tile). The
// calling thread parses the rows in order, recording each row's reconstruction in a log of
// its own, while the tasks replay the logs of the rows parsed: CTU x once the row above has
// finished CTU x + 1 or the whole row. The task that completes a row runs the in-loop filters
// of the rows that are then final. A unit that fails to parse stops all parsing after it;
// what was parsed is still reconstructed, as single-threaded decoding would have done.
// The tasks start once the picture before is done; when the last row is parsed the calling
// thread goes on, and the picture stays in flight (obj->pstInFlight) until it is retired.
// Threading: called on the decoder's calling thread.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// The picture whose first slice segment header is parsed (the picture started) and whose
// data follows in `bs`; collected units first .. end - 1 are its own. Answers 0 or the first
// failure; *next is the first collected unit the parse did not take.
int32_t h265d_mt_decode_picture(IOLV265D_DecObj* obj, const H265D_Bitstream& bs, int32_t first,
                                int32_t end, int32_t* next);

}  // namespace h265d
