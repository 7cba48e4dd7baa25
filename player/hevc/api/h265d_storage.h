// Creation-time sizing of every block the decoder uses, all from the pool.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// Allocates and wires all storage for the object's maxima; check obj->stPool.iOk afterwards.
void h265d_alloc_storage(IOLV265D_DecObj* obj);
// Stream buffer capacity for the rounded maxima.
uint32_t h265d_stream_capacity(int32_t width, int32_t height);

}  // namespace h265d
