#include "player/hevc/syntax/h265d_nal.h"

#include "player/hevc/threads/h265d_mt.h"
#include "player/hevc/syntax/h265d_vcl.h"
#include "player/hevc/syntax/h265d_pps.h"
#include "player/hevc/syntax/h265d_sei.h"
#include "player/hevc/syntax/h265d_sps.h"
#include "player/hevc/syntax/h265d_vps.h"

namespace h265d {

namespace {

constexpr int32_t kPictureOut = -2;  // internal: a picture was placed in the out record

// Moves the held bytes from `from` on to the front of the buffer.
void keep_from(IOLV265D_DecObj* obj, uint32_t from) {
    uint32_t rest = obj->uiStreamHeld - from;
    if (from != 0 && rest != 0) {
        h265d_memmove_s(obj->pucStream, obj->uiStreamCapacity, obj->pucStream + from, rest);
    }
    obj->uiStreamHeld = rest;
}

// A picture goes out as soon as the output rules allow, not only when the next one begins:
// once a picture is decoded, more waiting than the stream reorders means the oldest is due.
// Without reordering that is the picture itself, so a live picture leaves with its own
// frame. Single-threaded only: multithreaded decoding finishes a picture when the next begins.
bool bumped_once_decoded(IOLV265D_DecObj* obj, IOLV265D_OutArgs* out) {
    return obj->eOutputOrder == IH265D_DISPLAY_ORDER && obj->eThreadType == IH265D_SINGLE_THREAD &&
           obj->pstCurPic != nullptr && obj->pstCurPic->iDecoded &&
           h265d_output_picture(obj, false, out);
}

// Decodes every NAL unit of the buffer that is followed by a start code.
int32_t drain(IOLV265D_DecObj* obj, IOLV265D_OutArgs* out) {
    uint8_t* buf = obj->pucStream;
    int32_t off = 0;
    int32_t sc = 0;
    if (h265d_find_start_code(buf, obj->uiStreamHeld, &off, &sc) == nullptr) {
        if (obj->uiStreamHeld == obj->uiStreamCapacity) {
            keep_from(obj, obj->uiStreamHeld - 3);
        }
        return 0;
    }
    uint32_t cur = static_cast<uint32_t>(off);
    uint32_t cur_sc = static_cast<uint32_t>(sc);
    for (;;) {
        const uint32_t start = cur + cur_sc;
        int32_t next = 0;
        int32_t next_sc = 0;
        if (h265d_find_start_code(buf + start, obj->uiStreamHeld - start, &next, &next_sc) ==
            nullptr) {
            break;
        }
        if (next > 0) {
            int32_t rc = h265d_decode_nal(obj, buf + start, static_cast<uint32_t>(next), next_sc);
            if (rc == kNalNewPicture) {
                const bool now = obj->eOutputOrder == IH265D_DECODE_ORDER;
                if (h265d_output_picture(obj, now, out)) {
                    keep_from(obj, cur);
                    return kPictureOut;
                }
                rc = h265d_decode_nal(obj, buf + start, static_cast<uint32_t>(next), next_sc);
            }
            if (rc != 0) {
                keep_from(obj, start + static_cast<uint32_t>(next));
                return rc;
            }
            if (bumped_once_decoded(obj, out)) {
                keep_from(obj, start + static_cast<uint32_t>(next));
                return kPictureOut;
            }
        }
        cur = start + static_cast<uint32_t>(next);
        cur_sc = static_cast<uint32_t>(next_sc);
    }
    if (cur == 0 && obj->uiStreamHeld == obj->uiStreamCapacity) {
        keep_from(obj, obj->uiStreamHeld - 3);  // a NAL unit larger than the buffer is lost
    } else {
        keep_from(obj, cur);
    }
    return 0;
}

// The unterminated last NAL unit of the held bytes: 0 (taken), kNalNewPicture (kept, to
// be decoded by the next flush call) or an error code.
int32_t decode_last(IOLV265D_DecObj* obj) {
    int32_t off = 0;
    int32_t sc = 0;
    if (h265d_find_start_code(obj->pucStream, obj->uiStreamHeld, &off, &sc) == nullptr) {
        obj->uiStreamHeld = 0;
        return 0;
    }
    const uint32_t start = static_cast<uint32_t>(off + sc);
    if (start >= obj->uiStreamHeld) {
        obj->uiStreamHeld = 0;
        return 0;
    }
    const int32_t rc = h265d_decode_nal(obj, obj->pucStream + start, obj->uiStreamHeld - start, sc);
    if (rc != kNalNewPicture) {
        obj->uiStreamHeld = 0;
    }
    return rc;
}

}  // namespace

int32_t h265d_dispatch_nal(IOLV265D_DecObj* obj, int type, H265D_Bitstream* bs) {
    if (h265d_is_vcl(type)) {
        return h265d_decode_vcl(obj, bs);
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

const uint8_t* h265d_find_start_code(const uint8_t* bytes, uint32_t len, int32_t* offset,
                                     int32_t* sc_len) {
    *offset = -1;
    *sc_len = 0;
    if (bytes == nullptr || len < 3) {
        return nullptr;
    }
    for (uint32_t i = 0; i + 3 < len; i++) {
        if (bytes[i] != 0 || bytes[i + 1] != 0) {
            continue;
        }
        if (bytes[i + 2] == 0 && bytes[i + 3] == 1) {
            *offset = static_cast<int32_t>(i);
            *sc_len = 4;
            return bytes + i;
        }
        if (bytes[i + 2] == 1) {
            *offset = static_cast<int32_t>(i);
            *sc_len = 3;
            return bytes + i;
        }
    }
    const uint32_t i = len - 3;
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
        *offset = static_cast<int32_t>(i);
        *sc_len = 3;
        return bytes + i;
    }
    return nullptr;
}

int32_t h265d_parse_nal_header(const IOLV265D_DecObj* obj, const uint8_t* hdr,
                               H265D_NalHeader* nal) {
    const uint32_t v = (uint32_t{hdr[0]} << 8) | hdr[1];
    nal->iForbiddenZeroBit = static_cast<int32_t>(v >> 15);
    if (nal->iForbiddenZeroBit != 0) {
        h265d_log(obj, 1, "IOLV265D_Decode : The value of forbidden_zero_bit is %d, should be 0!\n",
                  nal->iForbiddenZeroBit);
    }
    nal->iNalUnitType = static_cast<int32_t>((v >> 9) & 0x3F);
    nal->iNuhLayerId = static_cast<int32_t>((v >> 3) & 0x3F);
    if (nal->iNuhLayerId > 1) {
        h265d_log(obj, 1,
                  "IOLV265D_Decode : The value of nuh_layer_id is %d, should be equal to 0 or 1!\n",
                  nal->iNuhLayerId);
    }
    nal->iNalTemporalID = static_cast<int32_t>(v & 7) - 1;
    const int tid = nal->iNalTemporalID;
    const int type = nal->iNalUnitType;
    if (tid < 0) {
        h265d_log(obj, 0,
                  "IOLV265D_Decode : The value of nuh_temporal_id is %d, should be in the range of "
                  "0~6!\n",
                  tid);
        return static_cast<int32_t>(IOLV265D_ERR_NAL);
    }
    if (tid != 0 && type >= 16 && type <= 23) {
        h265d_log(obj, 1,
                  "IOLV265D_Decode : The value of nuh_temporal_id is %d, it should be equal to 0 "
                  "when nal_unit_type is in the range of BLA_W_LP~RSV_IRAP_VCL23!\n",
                  tid);
    }
    if (tid == 0 && (type == 3 || type == 4)) {
        h265d_log(obj, 1,
                  "IOLV265D_Decode : The value of nuh_temporal_id is %d, it should not be equal to "
                  "0 when nal_unit_type is in the range of TSA_R~STSA_N!\n",
                  0);
    }
    if (tid != 0 && (type == 32 || type == 33 || type == 36 || type == 37)) {
        h265d_log(obj, 1,
                  "IOLV265D_Decode : The value of nuh_temporal_id is %d, it should be equal to 0 "
                  "for VPS, SPS, EOS and EOB NAL units!\n",
                  tid);
    }
    return 0;
}

namespace {

template <typename OnRemoved>
int32_t strip(const uint8_t* bytes, int32_t len, uint8_t* dst, OnRemoved on_removed) {
    int32_t out = 0;
    int zeros = 0;
    for (int32_t i = 2; i < len; i++) {
        const uint8_t b = bytes[i];
        if (zeros == 2 && b == 0x03) {
            on_removed(out);
            zeros = 0;
            continue;
        }
        dst[out++] = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

}  // namespace

int32_t h265d_remove_emulation_prevention(const uint8_t* bytes, int32_t len, uint8_t* dst) {
    return strip(bytes, len, dst, [](int32_t) {});
}

int32_t h265d_remove_emulation_prevention(const uint8_t* bytes, int32_t len, uint8_t* dst,
                                          std::vector<int32_t>* removed) {
    removed->clear();
    return strip(bytes, len, dst, [removed](int32_t at) { removed->push_back(at); });
}

int32_t h265d_decode_nal(IOLV265D_DecObj* obj, uint8_t* nal, uint32_t len, int32_t sc_len) {
    if (obj == nullptr || len > obj->uiStreamCapacity) {
        return static_cast<int32_t>(IOLV265D_ERR_NULL);
    }
    if (len < 2) {
        obj->iErrorFlag = obj->iErrorFlagOut = 1;
        return static_cast<int32_t>(IOLV265D_ERR_NAL);
    }
    int32_t rc = h265d_parse_nal_header(obj, nal, &obj->stNal);
    if (rc != 0) {
        obj->iErrorFlag = obj->iErrorFlagOut = 1;
        return rc;
    }
    if (obj->eThreadType == IH265D_MULTI_THREAD) {
        rc = h265d_mt_take_nal(obj, nal, len, sc_len);
    } else if (h265d_is_vcl(obj->stNal.iNalUnitType) && len > 2 && (nal[2] & 0x80) &&
               obj->iPicBoundaryToggle == 0) {
        obj->iPicBoundaryToggle = 1;
        return kNalNewPicture;
    } else {
        if (h265d_is_vcl(obj->stNal.iNalUnitType)) {
            if (len > 2 && (nal[2] & 0x80))
                obj->iPicBoundaryToggle = 0;
            obj->uiCodedBytes += len + static_cast<uint32_t>(sc_len);
        }
        rc = h265d_decode_payload(obj, nal, len);
    }
    // A failure of the gathered picture that this unit ended is told once the unit is taken.
    if (rc == 0 && obj->iPendingResult != 0) {
        rc = obj->iPendingResult;
        obj->iPendingResult = 0;
    }
    return rc;
}

int32_t h265d_take_input(IOLV265D_DecObj* obj, const IOLV265D_InArgs* in, IOLV265D_OutArgs* out) {
    const uint8_t* p = in->pStream;
    uint32_t left = in->uiStreamLen;
    do {
        const uint32_t room = obj->uiStreamCapacity - obj->uiStreamHeld;
        const uint32_t chunk = left < room ? left : room;
        if (chunk > 0) {
            h265d_memcpy_s(obj->pucStream + obj->uiStreamHeld, room, p, chunk);
            obj->uiStreamHeld += chunk;
            p += chunk;
            left -= chunk;
            out->uiBytesTaken += chunk;
        }
        const int32_t rc = drain(obj, out);
        if (rc == kPictureOut) {
            out->eDecodeStatus = IH265D_GETDISPLAY;
            return 0;
        }
        if (rc != 0) {
            return rc;
        }
    } while (left > 0);
    out->eDecodeStatus = IH265D_NEED_MORE_BITS;
    return 1;
}

int32_t h265d_flush(IOLV265D_DecObj* obj, IOLV265D_OutArgs* out) {
    if (obj->uiStreamHeld > 0) {
        // First every complete NAL unit still held, then the unterminated last one.
        int32_t rc = drain(obj, out);
        if (rc == kPictureOut) {
            out->eDecodeStatus = IH265D_GETDISPLAY;
            return 0;
        }
        if (rc != 0) {
            return rc;
        }
        rc = decode_last(obj);
        if (rc == kNalNewPicture) {
            // As in drain: a picture the output rules let go leaves first (in display order
            // not forced, as the picture of this unit may come before the waiting ones); with
            // none to go out the unit is decoded at once, so that a caller who stops at no
            // picture loses nothing.
            if (h265d_output_picture(obj, obj->eOutputOrder == IH265D_DECODE_ORDER, out)) {
                out->eDecodeStatus = IH265D_GETDISPLAY;
                return 0;
            }
            rc = decode_last(obj);
        }
        if (rc != 0) {
            return rc;
        }
    }
    if (obj->uiStreamHeld == 0) {
        // Every unit is taken: a picture still being gathered is decoded now.
        if (int32_t rc = h265d_mt_end_of_stream(obj); rc != 0) {
            return rc;
        }
    }
    out->eDecodeStatus =
        h265d_output_picture(obj, true, out) ? IH265D_GETDISPLAY : IH265D_NO_PICTURE;
    return 0;
}

}  // namespace h265d
