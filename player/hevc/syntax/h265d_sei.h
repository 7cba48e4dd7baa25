// SEI messages: user data, mastering display colour volume, content light level, and the
// picture hash, checked when asked.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// Parses every SEI message of the NAL unit; never fails.
int32_t h265d_parse_sei(IOLV265D_DecObj* obj, H265D_Bitstream* bs);
// Compares the finished picture with a hash the stream gave for it, and counts the check.
void h265d_check_picture_hash(IOLV265D_DecObj* obj, const H265D_DpbPicture* pic,
                              const H265D_PicHash& hash);

}  // namespace h265d
