// The memory of the picture store's slots: each slot takes its planes (padded for motion
// compensation), its collocated motion, coding-unit counters and user data in one block when
// it first takes a picture, sized for the active sequence parameter set. The block is kept
// while pictures of that format follow, and replaced when the slot takes a picture of another
// size or bit depth. Planes are not cleared: decoding writes every sample before it is read.
// Threading: the calling thread, when a picture starts.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// The format the active SPS's pictures are stored in.
H265D_PicFormat h265d_pic_format(const H265D_SPS* sps);
// Gives the slot memory for the active SPS's pictures: 0, or 0xF0404005 (logged as a picture
// buffer that could not be had) when memory is short, the slot then holding none.
int32_t h265d_fit_slot(IOLV265D_DecObj* obj, H265D_DpbPicture* pic);

}  // namespace h265d
