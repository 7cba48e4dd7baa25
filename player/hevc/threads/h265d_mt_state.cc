#include "player/hevc/threads/h265d_mt_state.h"

#include "player/hevc/syntax/h265d_nal.h"
#include "player/hevc/syntax/h265d_nal_dispatch.h"

namespace h265d {

namespace {

// Whether a unit decoded on the calling thread may read or change what the tasks of the
// picture in flight use: a slice segment's data or a parameter set.
bool touches_flight(int type) {
    return h265d_is_vcl(type) || (type >= 32 && type <= 34);
}

}  // namespace

int32_t h265d_mt_decode_unit(IOLV265D_DecObj* obj, int32_t i) {
    H265D_MtCollection& c = obj->pstMt->stNals;
    if (touches_flight(c.astNal[i].iNalUnitType))
        h265d_retire_in_flight(obj);
    obj->stNal = c.astNal[i];
    if (h265d_is_vcl(c.astNal[i].iNalUnitType))
        obj->uiCodedBytes += c.auiCoded[i];
    uint32_t len = 0;
    uint8_t* nal = h265d_mt_unit(c, i, &len);
    return h265d_decode_payload(obj, nal, len);
}

}  // namespace h265d
