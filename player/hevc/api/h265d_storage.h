// Storage of a decoder object outside its pictures: what creation takes (the SEI user data,
// the slice context and a first stream buffer) and the stream buffer's growth. Parameter-set
// records, tile tables, picture maps and picture slots are taken later, when the stream needs
// them (their parsers, syntax/h265d_pic_maps.h, picture/h265d_pic_store.h).
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// Allocates what every decoder needs from its pool; check obj->stPool.iOk afterwards.
void h265d_alloc_storage(IOLV265D_DecObj* obj);
// The largest stream buffer for the rounded maxima: a NAL unit longer than this is lost.
uint32_t h265d_stream_capacity(int32_t width, int32_t height);
// Grows the stream buffer towards its limit so that `more` bytes fit after the held ones;
// when memory is short it stays as it is.
void h265d_make_stream_room(IOLV265D_DecObj* obj, uint32_t more);

}  // namespace h265d
