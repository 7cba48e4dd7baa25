#include "player/hevc/api/h265d_stream.h"

#include "player/hevc/api/h265d_storage.h"
#include "player/hevc/picture/h265d_dpb.h"
#include "player/hevc/syntax/h265d_nal.h"
#include "player/hevc/syntax/h265d_nal_dispatch.h"
#include "player/hevc/threads/h265d_mt.h"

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
// frame. Units gathered for the workers are decided on as they are decoded (threads/).
void choose_once_decoded(IOLV265D_DecObj* obj) {
    if (obj->eThreadType == IH265D_SINGLE_THREAD)
        h265d_choose_output_once_decoded(obj);
}

// Decodes every NAL unit of the buffer that is followed by a start code.
int32_t decode_units(IOLV265D_DecObj* obj, IOLV265D_OutArgs* out) {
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
            // A picture due leaves before another unit is decoded.
            if (h265d_output_due(obj, out)) {
                keep_from(obj, cur);
                return kPictureOut;
            }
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
            choose_once_decoded(obj);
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

// decode_units, then a picture still due leaves: one that the last unit decoded let go.
int32_t drain(IOLV265D_DecObj* obj, IOLV265D_OutArgs* out) {
    const int32_t rc = decode_units(obj, out);
    return rc == 0 && h265d_output_due(obj, out) ? kPictureOut : rc;
}

// The unterminated last NAL unit of the held bytes: 0 (taken), kNalNewPicture (kept, to
// be decoded by the next flush call) or an error code. Taken, it lets pictures go as any
// unit does.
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
    if (rc == 0)
        choose_once_decoded(obj);
    return rc;
}

}  // namespace

int32_t h265d_decode_nal(IOLV265D_DecObj* obj, uint8_t* nal, uint32_t len, int32_t sc_len) {
    if (obj == nullptr || len > obj->uiStreamLimit) {
        return static_cast<int32_t>(IOLV265D_ERR_NULL);
    }
    int32_t rc = 0;
    // Gathered, a unit's header is told in stream order with the units before it.
    if (obj->eThreadType == IH265D_MULTI_THREAD) {
        rc = h265d_mt_take_nal(obj, nal, len, sc_len);
    } else if (len < 2) {
        obj->iErrorFlag = obj->iErrorFlagOut = 1;
        return static_cast<int32_t>(IOLV265D_ERR_NAL);
    } else if ((rc = h265d_parse_nal_header(obj, nal, &obj->stNal)) != 0) {
        obj->iErrorFlag = obj->iErrorFlagOut = 1;
        return rc;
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
        h265d_make_stream_room(obj, left);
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
    if (out->eDecodeStatus == IH265D_NO_PICTURE)
        h265d_retire_in_flight(obj);  // a picture never output is done as well
    return 0;
}

}  // namespace h265d
