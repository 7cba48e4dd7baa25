// Multithreaded decoding (a decoder created with eThreadType 1). NAL units are not decoded as
// they arrive: the units of a picture are gathered first, and when the next picture begins
// (or the stream ends) they are decoded in order, each picture's CTU rows on a pool of
// worker threads (h265d_mt_picture.h). The decoder falls back to decoding on the calling
// thread for good once a picture is narrower than four CTUs or mixes several slices with
// several tile rows; a picture that holds parameter sets among its slices is decoded there
// alone.
// The calling thread parses each picture while the workers reconstruct and filter its rows,
// and goes on to the next picture while they finish: that picture stays in flight, with its
// own maps out of the next picture's reach, until the next picture's tasks start or the
// calling thread needs what its tasks use (its output, its slot or a slot made anew, a
// parameter set, a picture decoded another way, a flush that ends, deletion); the stream's
// hashes for it, when checked, are checked then.
// Threading: called on the decoder's calling thread only; when a call returns, the tasks of at
// most one picture, the picture in flight, are still running.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

constexpr int32_t kMtDefaultThreads = 4;
constexpr int32_t kMtMaxThreads = 16;

// Creation step for eThreadType 1: the worker pool with `threads` workers and their task
// contexts; the collection buffer (from the decoder's pool) and the units' progress are made
// as pictures need them. 0, or -1 when something could not be made; h265d_mt_destroy then
// releases what was.
int32_t h265d_mt_create(IOLV265D_DecObj* obj, int32_t threads);
// Stops and joins the workers and frees what h265d_mt_create made; nothing without it.
void h265d_mt_destroy(IOLV265D_DecObj* obj);
// A NAL unit (len bytes at nal, its header first) arriving in multithreaded mode. Its header
// is read at once, what it says (messages, a failure that drops the unit) told when the units
// gathered before it are decoded. The unit that begins the next picture first has the
// gathered units decoded and answers kNalNewPicture: it is to come again. Any other unit is
// gathered: 0, or -1 when the collection is full.
int32_t h265d_mt_take_nal(IOLV265D_DecObj* obj, const uint8_t* nal, uint32_t len, int32_t sc_len);
// The stream ends: the gathered units are decoded. 0 or the first failure among them.
int32_t h265d_mt_end_of_stream(IOLV265D_DecObj* obj);

}  // namespace h265d
