#include "player/hevc/syntax/h265d_nal_dispatch.h"

#include "player/hevc/syntax/h265d_nal.h"
#include "player/hevc/syntax/h265d_pps.h"
#include "player/hevc/syntax/h265d_sei.h"
#include "player/hevc/syntax/h265d_sps.h"
#include "player/hevc/syntax/h265d_vcl.h"
#include "player/hevc/syntax/h265d_vps.h"

namespace h265d {

int32_t h265d_dispatch_nal(IOLV265D_DecObj* obj, int type, H265D_Bitstream* bs) {
    if (h265d_is_vcl(type)) {
        return h265d_decode_vcl(obj, bs);
    }
    // The other units of a layer not decoded, parameter sets too, are ignored: such a set
    // may carry the id of one that a decoded layer uses.
    if (!h265d_decodes_layer(obj, obj->stNal.iNuhLayerId)) {
        return 0;
    }
    switch (type) {
        case 32:
            return h265d_parse_vps(obj, bs);
        case 33:
            return h265d_parse_sps(obj, bs);
        case 34:
            return h265d_parse_pps(obj, bs);
        case 36:
        case 37:
            obj->iNewSequence = 1;
            return 0;
        case 39:
        case 40:
            h265d_parse_sei(obj, bs);
            return 0;
        default:
            // Delimiters, filler data and reserved types carry nothing to decode.
            h265d_log(obj, 1, "IOLV265D_Decode : The NAL type %d is not support !\n", type);
            return 0;
    }
}

int32_t h265d_decode_payload(IOLV265D_DecObj* obj, uint8_t* nal, uint32_t len) {
    const int32_t size = h265d_remove_emulation_prevention(nal, static_cast<int32_t>(len), nal + 2);
    h265d_bs_init(&obj->stBs, nal + 2, size);
    const int32_t rc = h265d_dispatch_nal(obj, obj->stNal.iNalUnitType, &obj->stBs);
    if (rc != 0) {
        obj->iErrorFlag = obj->iErrorFlagOut = 1;
    }
    return rc;
}

}  // namespace h265d
