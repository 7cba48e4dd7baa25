/*
 * Takes gathered NAL units by index, telling the notes due before a unit and then setting its
 * header in the object before its bytes are decoded.
 */
#include "player/hevc/threads/h265d_mt_state.h"

#include "player/hevc/syntax/h265d_nal.h"
#include "player/hevc/syntax/h265d_nal_dispatch.h"
#include "player/hevc/syntax/h265d_vcl.h"

namespace h265d {

namespace {

// Whether a unit decoded on the calling thread may read or change what the tasks of the
// picture in flight use: a slice segment's data or a parameter set.
bool touches_flight(int type) {
    // Types 32 to 34 are the VPS, SPS and PPS; an SEI message (39 or 40) does not retire the
    // picture in flight.
    return h265d_is_vcl(type) || (type >= 32 && type <= 34);
}

}  // namespace

int32_t h265d_mt_decode_unit(IOLV265D_DecObj* obj, int32_t i) {
    H265D_MtCollection& c = obj->pstMt->stNals;
    h265d_mt_tell_notes(obj, i);
    if (touches_flight(c.astNal[i].iNalUnitType))
        h265d_retire_in_flight(obj);
    obj->stNal = c.astNal[i];
    if (h265d_is_vcl(c.astNal[i].iNalUnitType))
        obj->uiCodedBytes += c.auiCoded[i];
    uint32_t len = 0;
    uint8_t* nal = h265d_mt_unit(c, i, &len);
    return h265d_decode_payload(obj, nal, len);
}

// Does not itself retire the picture in flight, whose tasks may run on while this slice is parsed.
int32_t h265d_mt_begin_slice(IOLV265D_DecObj* obj, int32_t i, std::vector<int32_t>* removed,
                             bool* data) {
    H265D_MtCollection& c = obj->pstMt->stNals;
    h265d_mt_tell_notes(obj, i);
    obj->stNal = c.astNal[i];
    obj->uiCodedBytes += c.auiCoded[i];
    uint32_t len = 0;
    uint8_t* nal = h265d_mt_unit(c, i, &len);
    // The output overwrites the unit in place after its two-byte header, so the bytes as collected
    // are gone afterwards.
    const int32_t size =
        removed != nullptr
            ? h265d_remove_emulation_prevention(nal, static_cast<int32_t>(len), nal + 2, removed)
            : h265d_remove_emulation_prevention(nal, static_cast<int32_t>(len), nal + 2);
    h265d_bs_init(&obj->stBs, nal + 2, size);
    return h265d_begin_vcl(obj, &obj->stBs, data);
}

void h265d_mt_tell_notes(IOLV265D_DecObj* obj, int32_t i) {
    H265D_MtCollection& c = obj->pstMt->stNals;
    // The position outlasts the call: with notes for units 0, 2 and 2, i = 1 tells the first, i =
    // 2 the others.
    for (; c.iToldNotes < c.vNotes.size() && c.vNotes[c.iToldNotes].iUnit <= i; c.iToldNotes++) {
        H265D_MtNote& note = c.vNotes[c.iToldNotes];
        h265d_log_tell(obj, &note.stLog);
        if (note.iResult != 0) {
            obj->iErrorFlag = obj->iErrorFlagOut = 1;
            if (c.iNoteResult == 0)
                c.iNoteResult = note.iResult;
        }
    }
}

}  // namespace h265d
