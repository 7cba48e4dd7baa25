// Creation of a decoder with a chosen number of worker threads for multithreaded decoding
// (tests and tools); IOLV265D_Create takes four. `threads` must be 1 .. 16 when
// eThreadType is 1 (otherwise 0xE0404008) and is not used otherwise.
#pragma once

#include <cstdint>

#include "player/hevc/iolv265d.h"

namespace h265d {

int32_t h265d_create_decoder(void** handle, IOLV265D_InitParam* p, int32_t threads);

}  // namespace h265d
