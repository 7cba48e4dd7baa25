// The decoded picture buffer: reference picture sets, reference lists, picture start,
// finishing (padding, collocated motion) and the choice of the picture to output.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

struct H265D_LtEntries {
    int32_t iCount;
    int32_t aiPoc[kMaxDpbSize + 1];
    int32_t aiMsbPresent[kMaxDpbSize + 1];
    int32_t aiUsedByCurr[kMaxDpbSize + 1];
};

// Fills obj->astRps from the short-term set (null for none) and long-term entries.
void h265d_derive_rps(IOLV265D_DecObj* obj, const H265D_SPS* sps, int32_t poc,
                      const H265D_StRps* st, const H265D_LtEntries* lt);
// RefPicList0/1 of the current slice: 0 or 0xF0404005.
int32_t h265d_build_ref_lists(IOLV265D_DecObj* obj);
// The same for a decoder of two layers, with the inter-layer reference picture set.
int32_t h265d_build_ref_lists_layered(IOLV265D_DecObj* obj, const H265D_InterLayerRps* il);
// The DPB slot of the reference picture of a POC in a layer, of the current epoch: -1 when
// there is none.
int h265d_find_layer_ref_pic(const IOLV265D_DecObj* obj, int32_t poc, int32_t layer);
// Starts the picture of the current slice header in a slot sized for it (obj->pstCurPic): 0,
// or 0xF0404005 when its memory cannot be had (obj->pstCurPic is then null).
int32_t h265d_start_picture(IOLV265D_DecObj* obj, int32_t nal_type, int32_t temporal_id);
// The same in a decoder of two layers: the picture is output whatever its TemporalId.
int32_t h265d_start_picture_layered(IOLV265D_DecObj* obj, int32_t nal_type, int32_t temporal_id);
// After the last CTU, every row filtered and padded: keeps the collocated motion and marks
// the picture decoded.
void h265d_finish_picture(IOLV265D_DecObj* obj);
// The picture the output rules let go now (output_now forces the oldest waiting one out)
// becomes due, after those due already; one that was never completed is dropped instead.
void h265d_choose_output(IOLV265D_DecObj* obj, bool output_now);
// In display order, after a unit decoded without a failure while the current picture is
// decoded: the picture the output rules let go then becomes due. Decoding units one by one,
// pictures so leave as soon as the rules allow; units gathered for the workers are
// decided on alike as they are decoded, so that the order is the same.
void h265d_choose_output_once_decoded(IOLV265D_DecObj* obj);
// Hands out the first picture due: fills out and returns true when there is one.
bool h265d_output_due(IOLV265D_DecObj* obj, IOLV265D_OutArgs* out);
// h265d_choose_output, then h265d_output_due.
bool h265d_output_picture(IOLV265D_DecObj* obj, bool output_now, IOLV265D_OutArgs* out);

}  // namespace h265d
