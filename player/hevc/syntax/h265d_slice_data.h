// Slice segment data: the CTU loop over tiles and wavefront rows, SAO syntax and the coding
// quadtree down to transform units, reconstructing as it goes (or recording what to
// reconstruct, for multithreaded decoding). CTU rows are filtered as they become final; after
// the last CTU of a picture the picture is finished.
#pragma once

#include "player/hevc/base/h265d_obj.h"
#include "player/hevc/base/h265d_slice_ctx.h"

namespace h265d {

// Decodes the slice data that follows the header in obj->stBs: 0 or 0xF0404006.
int32_t h265d_decode_slice_data(IOLV265D_DecObj* obj, H265D_Bitstream* bs);
// Per-picture reset of the maps the slice decoder fills.
void h265d_reset_picture_maps(IOLV265D_DecObj* obj);

// The steps of h265d_decode_slice_data, for a decoder that parses a picture's segments in
// pieces. Opening starts the segment whose header is in obj->stSlice and whose data follows
// in bs: 0, or 0xF0404006 when it does not start where the picture's previous one ended.
int32_t h265d_open_segment(IOLV265D_DecObj* obj, H265D_SliceCtx* s, H265D_Bitstream* bs);
// Decodes CTUs of the open segment until CTB `stop_ts` (tile scan) or the segment's end
// (*segment_end); with s->log set, reconstruction is recorded there instead of done.
// Opening sets s->log null, s->count_rows and s->cu_stats to the current picture's. Answers
// 0, an error code, or kPictureFullWithoutEnd (with *segment_end), which closing judges.
int32_t h265d_decode_ctus(H265D_SliceCtx* s, int32_t stop_ts, bool* segment_end);
// The picture's last CTU is decoded without end_of_slice_segment_flag.
constexpr int32_t kPictureFullWithoutEnd = 1;
// Starts the wavefront row s->ctb_y of the open segment (no tiles) at byte `pos` of its data:
// the row's contexts come from the row above when its second CTU is available (parsed).
void h265d_start_wpp_row(H265D_SliceCtx* s, int32_t pos);
// After a segment's CTUs, rc their result: keeps what a dependent segment continues from and
// where the picture continues, and the segment's slice type towards the picture's frame type
// unless it failed; 0, or rc when it is not 0 (logged where it was found, if its syntax has a
// message). A picture full without end_of_slice_segment_flag ends with a warning
// when a single SPS slot holds a set, and is refused when several do.
int32_t h265d_close_segment(IOLV265D_DecObj* obj, H265D_SliceCtx* s, int32_t rc);

}  // namespace h265d
