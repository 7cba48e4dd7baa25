#include "player/hevc/threads/h265d_mt_state.h"

#include "player/hevc/syntax/h265d_nal.h"
#include "player/hevc/syntax/h265d_nal_dispatch.h"

namespace h265d {

int32_t h265d_mt_decode_unit(IOLV265D_DecObj* obj, int32_t i) {
    H265D_MtCollection& c = obj->pstMt->stNals;
    obj->stNal = c.astNal[i];
    if (h265d_is_vcl(c.astNal[i].iNalUnitType))
        obj->uiCodedBytes += c.auiCoded[i];
    uint32_t len = 0;
    uint8_t* nal = h265d_mt_unit(c, i, &len);
    return h265d_decode_payload(obj, nal, len);
}

}  // namespace h265d
