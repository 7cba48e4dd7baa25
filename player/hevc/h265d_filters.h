// In-loop filters of a finished picture: deblocking of all vertical then all horizontal
// edges, then sample adaptive offset from a copy of the deblocked samples.
#pragma once

#include "player/hevc/h265d_obj.h"

namespace h265d {

void h265d_loop_filter_picture(IOLV265D_DecObj* obj);

}  // namespace h265d
