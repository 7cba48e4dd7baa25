/*
 * Takes one slice segment NAL unit from its header to its slice data, with the header step kept
 * callable by itself and *data carrying its verdict to the next step.
 */
#include "player/hevc/syntax/h265d_vcl.h"

#include "player/hevc/syntax/h265d_slice_data.h"
#include "player/hevc/syntax/h265d_slice_header.h"

namespace h265d {

int32_t h265d_begin_vcl(IOLV265D_DecObj* obj, H265D_Bitstream* bs, bool* data) {
    *data = false;
    if (!h265d_decodes_layer(obj, obj->stNal.iNuhLayerId)) {
        return 0;
    }
    // The flag is peeked from the raw top bit because stSlice can't be relied on once the header
    // parse has failed.
    const bool first = bs->iSize > 0 && (bs->pucData[0] & 0x80);
    if (int32_t rc = h265d_parse_slice_header(obj, bs); rc != 0) {
        if (first)
            obj->iSkipPicture = 1;
        return rc;
    }
    if (obj->iSkipPicture || obj->pstCurPic == nullptr) {
        return 0;
    }
    if (obj->stSlice.first_slice_segment_in_pic_flag) {
        h265d_reset_picture_maps(obj);
    }
    *data = true;
    return 0;
}

int32_t h265d_decode_vcl(IOLV265D_DecObj* obj, H265D_Bitstream* bs) {
    bool data = false;
    if (int32_t rc = h265d_begin_vcl(obj, bs, &data); rc != 0 || !data) {
        return rc;
    }
    return h265d_decode_slice_data(obj, bs);
}

}  // namespace h265d
