#include "player/hevc/picture/h265d_dpb.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "player/hevc/picture/h265d_pic_store.h"

namespace h265d {

namespace {

constexpr uint32_t kOutput = 1;
constexpr uint32_t kReference = 2;

// A reference picture of the current epoch and the given layer: -1 when there is none.
int find_ref_pic(const IOLV265D_DecObj* obj, int32_t key, bool exact, int32_t lsb_mask,
                 int32_t layer) {
    for (int i = 0; i < obj->iDpbSize; i++) {
        const H265D_DpbPicture& p = obj->astDpb[i];
        if (p.iEpoch != obj->iEpoch || !(p.uiRefFlags & kReference) || !p.iDecoded ||
            p.iLayerId != layer) {
            continue;
        }
        if (exact ? p.iPoc == key : (p.iPoc & lsb_mask) == key) {
            return i;
        }
    }
    return -1;
}

// A reference is read with the current picture's size, strides and sample type: one of
// another format (the stream changed its SPS without starting a new sequence) would be read
// beyond its memory.
bool same_geometry(const H265D_DpbPicture& ref, const H265D_DpbPicture& cur) {
    return ref.iWidth == cur.iWidth && ref.iHeight == cur.iHeight &&
           ref.iBitDepthY == cur.iBitDepthY && ref.stFormat == cur.stFormat;
}

void add(H265D_RefList* list, int32_t poc, int slot, bool long_term) {
    if (list->iNumPic >= kMaxRefs) {
        return;
    }
    list->aiPoc[list->iNumPic] = poc;
    list->acDpbIdx[list->iNumPic] = static_cast<int8_t>(slot);
    list->aiIsLongTerm[list->iNumPic] = long_term;
    list->iNumPic++;
}

// Keeps the motion of the top-left 4x4 block of every 16x16 block for collocated use.
void store_col_motion(IOLV265D_DecObj* obj, H265D_DpbPicture* p) {
    const int w16 = (p->iWidth + 15) >> 4, h16 = (p->iHeight + 15) >> 4;
    const H265D_PicMaps* maps = obj->pstMaps;
    for (int y = 0; y < h16; y++) {
        for (int x = 0; x < w16; x++) {
            const H265D_MotionRecord& m = maps->pstMotion[(y * 4) * maps->iStride + x * 4];
            H265D_ColMotion& c = p->pstColMotion[y * w16 + x];
            c.pred_flag = m.pred_flag;
            c.long_term = 0;
            c.long_term = m.long_term;
            for (int l = 0; l < 2; l++) {
                c.mv[l] = m.mv[l];
                // The POC of the reference: a later picture cannot look up this picture's
                // lists, which change from slice to slice.
                c.ref_poc[l] = (m.pred_flag & (1 << l)) ? obj->astDpb[m.ref_slot[l]].iPoc : 0;
            }
        }
    }
}

}  // namespace

void h265d_derive_rps(IOLV265D_DecObj* obj, const H265D_SPS* sps, int32_t poc,
                      const H265D_StRps* st, const H265D_LtEntries* lt) {
    for (H265D_RefList& l : obj->astRps) {
        l.iNumPic = 0;
    }
    const int32_t mask = (1 << sps->log2_max_pic_order_cnt_lsb) - 1;
    const int32_t layer = obj->stNal.iNuhLayerId;
    if (st != nullptr) {
        for (int i = 0; i < st->NumNegativePics; i++) {
            const int32_t p = poc + st->DeltaPocS0[i];
            add(&obj->astRps[st->UsedByCurrPicS0[i] ? ST_CURR_BEF : ST_FOLL], p,
                find_ref_pic(obj, p, true, mask, layer), false);
        }
        for (int i = 0; i < st->NumPositivePics; i++) {
            const int32_t p = poc + st->DeltaPocS1[i];
            add(&obj->astRps[st->UsedByCurrPicS1[i] ? ST_CURR_AFT : ST_FOLL], p,
                find_ref_pic(obj, p, true, mask, layer), false);
        }
    }
    if (lt != nullptr) {
        for (int i = 0; i < lt->iCount; i++) {
            const int slot = find_ref_pic(obj, lt->aiPoc[i], lt->aiMsbPresent[i] != 0, mask, layer);
            const int32_t p = slot >= 0 ? obj->astDpb[slot].iPoc : lt->aiPoc[i];
            add(&obj->astRps[lt->aiUsedByCurr[i] ? LT_CURR : LT_FOLL], p, slot, true);
        }
    }
}

namespace {

constexpr int kListSources = 5;

// RefPicList0 and 1 from the temporary lists, each made of `order`'s sources (null ones
// skipped) taken in turn until it is long enough: 0 or 0xF0404005.
int32_t build_lists(IOLV265D_DecObj* obj, const H265D_RefList* const (&order)[2][kListSources]) {
    H265D_SliceHeader& sh = obj->stSlice;
    int total = 0;
    for (const H265D_RefList* src : order[0])
        total += src != nullptr ? src->iNumPic : 0;
    for (int l = 0; l < 2; l++) {
        obj->astRefList[l].iNumPic = 0;
    }
    if (sh.slice_type == 2) {
        return 0;
    }
    if (total == 0) {
        h265d_log(obj, 0, "IOLV265D_Decode : some of the refrence frames is not exist!\n");
        return static_cast<int32_t>(IOLV265D_ERR_SLICE);
    }
    const int lists = sh.slice_type == 0 ? 2 : 1;
    for (int l = 0; l < lists; l++) {
        H265D_RefList temp = {};
        // Entries beyond a list's room are never chosen: list_entry values past them fail.
        const int n = std::min(std::max(sh.num_ref_idx_active[l], total), kMaxRefs);
        while (temp.iNumPic < n) {
            for (const H265D_RefList* src : order[l]) {
                for (int i = 0; src != nullptr && i < src->iNumPic && temp.iNumPic < n; i++) {
                    add(&temp, src->aiPoc[i], src->acDpbIdx[i], src->aiIsLongTerm[i] != 0);
                }
            }
        }
        H265D_RefList& out = obj->astRefList[l];
        for (int i = 0; i < sh.num_ref_idx_active[l]; i++) {
            const int e = sh.ref_pic_list_modification_flag[l] ? sh.list_entry[l][i] : i;
            if (e >= temp.iNumPic) {
                return static_cast<int32_t>(IOLV265D_ERR_SLICE);
            }
            add(&out, temp.aiPoc[e], temp.acDpbIdx[e], temp.aiIsLongTerm[e] != 0);
        }
    }
    // The current picture itself: an entry of its POC in its own layer.
    const int32_t layer = obj->stNal.iNuhLayerId;
    for (int l = 0; l < lists; l++) {
        H265D_RefList& list = obj->astRefList[l];
        for (int i = 0; i < list.iNumPic; i++) {
            const int slot = list.acDpbIdx[i];
            if (slot < 0 || !obj->astDpb[slot].iDecoded ||
                (list.aiPoc[i] == obj->iCurPoc && obj->astDpb[slot].iLayerId == layer) ||
                !same_geometry(obj->astDpb[slot], *obj->pstCurPic)) {
                h265d_log(obj, 0, "IOLV265D_Decode : some of the refrence frames is not exist!\n");
                return static_cast<int32_t>(IOLV265D_ERR_SLICE);
            }
        }
    }
    return 0;
}

}  // namespace

int32_t h265d_build_ref_lists(IOLV265D_DecObj* obj) {
    const H265D_RefList* bef = &obj->astRps[ST_CURR_BEF];
    const H265D_RefList* aft = &obj->astRps[ST_CURR_AFT];
    const H265D_RefList* lt = &obj->astRps[LT_CURR];
    return build_lists(obj, {{bef, aft, lt}, {aft, bef, lt}});
}

int32_t h265d_build_ref_lists_layered(IOLV265D_DecObj* obj, const H265D_InterLayerRps* il) {
    const H265D_RefList* bef = &obj->astRps[ST_CURR_BEF];
    const H265D_RefList* aft = &obj->astRps[ST_CURR_AFT];
    const H265D_RefList* lt = &obj->astRps[LT_CURR];
    const H265D_RefList* set0 = &il->astSet[0];
    const H265D_RefList* set1 = &il->astSet[1];
    if (set0->iNumPic > kMaxRefs - 1 || set1->iNumPic > kMaxRefs - 1) {
        h265d_log(obj, 0,
                  "IOLV265D_Decode : the value of numActiveRefLayerPics0 is %d, "
                  "numActiveRefLayerPics1 is %d, it should not be larger than 15!\n",
                  set0->iNumPic, set1->iNumPic);
        return static_cast<int32_t>(IOLV265D_ERR_SLICE);
    }
    if (bef->iNumPic > kMaxRefs - 1 || aft->iNumPic > kMaxRefs - 1 || lt->iNumPic > kMaxRefs - 1) {
        h265d_log(obj, 0,
                  "IOLV265D_Decode : the value of pstRpsList[ST_CURR_BEF].iNumPic is %d, "
                  "pstRpsList[ST_CURR_AFT].iNumPic is %d, pstRpsList[LT_CURR].iNumPic is %d,it "
                  "should not be larger than 15!\n",
                  bef->iNumPic, aft->iNumPic, lt->iNumPic);
        return static_cast<int32_t>(IOLV265D_ERR_SLICE);
    }
    // By view order: the first set before the pictures after, the second at the end.
    return build_lists(obj, {{bef, set0, aft, lt, set1}, {aft, set1, bef, lt, set0}});
}

int h265d_find_layer_ref_pic(const IOLV265D_DecObj* obj, int32_t poc, int32_t layer) {
    return find_ref_pic(obj, poc, true, 0, layer);
}

namespace {

// Starts the picture of the current slice header in a free slot, output when
// `output_allowed`. Only a base-layer IRAP picture begins an epoch, and the marking touches
// the pictures of the new picture's own layer.
int32_t start_picture(IOLV265D_DecObj* obj, int32_t nal_type, int32_t temporal_id,
                      bool output_allowed) {
    // A picture left unfinished (a slice lost or refused, a failure in its data) is never
    // output: the next picture tells so through its error flags.
    if (obj->pstCurPic != nullptr && !obj->pstCurPic->iDecoded)
        obj->iErrorFlag = obj->iErrorFlagOut = 1;
    const H265D_SliceHeader& sh = obj->stSlice;
    const H265D_SPS* sps = obj->pstCurSPS;
    const int32_t layer = obj->stNal.iNuhLayerId;
    const bool irap = nal_type >= 16 && nal_type <= 23;
    if (irap && obj->NoRaslOutputFlag && layer == 0) {
        obj->iEpoch++;
        const bool drop = sh.no_output_of_prior_pics_flag || nal_type == 21;
        for (int i = 0; i < obj->iDpbSize; i++) {
            obj->astDpb[i].uiRefFlags &= drop ? 0 : kOutput;
        }
    }
    uint32_t flags = kReference;
    if (sh.pic_output_flag && output_allowed) {
        flags |= kOutput;
    }
    // Marking: pictures outside the new picture's sets are no longer references, and a
    // picture that was never completed is dropped.
    bool in_rps[kMaxDpbSlots] = {};
    for (const H265D_RefList& l : obj->astRps) {
        for (int i = 0; i < l.iNumPic; i++) {
            if (l.acDpbIdx[i] >= 0)
                in_rps[static_cast<int>(l.acDpbIdx[i])] = true;
        }
    }
    for (int i = 0; i < obj->iDpbSize; i++) {
        H265D_DpbPicture& p = obj->astDpb[i];
        if (p.iLayerId == layer && (!in_rps[i] || p.iEpoch != obj->iEpoch))
            p.uiRefFlags &= ~kReference;
        if (!p.iDecoded)
            p.uiRefFlags = 0;
        p.iIsLongTerm = 0;
    }
    for (const int l : {LT_CURR, LT_FOLL}) {
        for (int i = 0; i < obj->astRps[l].iNumPic; i++) {
            if (obj->astRps[l].acDpbIdx[i] >= 0)
                obj->astDpb[obj->astRps[l].acDpbIdx[i]].iIsLongTerm = 1;
        }
    }
    H265D_DpbPicture* cur = nullptr;
    for (int i = 0; i < obj->iDpbSize && cur == nullptr; i++) {
        if (obj->astDpb[i].uiRefFlags == 0)
            cur = &obj->astDpb[i];
    }
    const bool full = cur == nullptr;
    if (full)
        cur = &obj->astDpb[0];  // the buffer is full: slot 0 is taken whatever it held
    // The picture in flight keeps its slot until it is done, and so does a slot made anew,
    // which may have held a reference that it reads.
    if (h265d_in_flight(obj, cur) || cur->pucBuf == nullptr ||
        !(cur->stFormat == h265d_pic_format(sps)))
        h265d_retire_in_flight(obj);
    if (full)
        cur->uiRefFlags = 0;
    obj->pstCurPic = nullptr;
    if (int32_t rc = h265d_fit_slot(obj, cur); rc != 0) {
        return rc;
    }
    obj->pstCurPic = cur;
    cur->iDecoded = 0;
    cur->llTimeStamp = obj->llPicTimeStamp;
    cur->iEpoch = obj->iEpoch;
    cur->iTemporalId = temporal_id;
    cur->iLayerId = layer;
    cur->iPoc = obj->iCurPoc;
    cur->uiRefFlags = flags;
    cur->iIsLongTerm = 0;
    cur->iBitDepthY = sps->BitDepthY;
    cur->iBitDepthC = sps->BitDepthC;
    cur->iWidth = sps->pic_width_in_luma_samples;
    cur->iHeight = sps->pic_height_in_luma_samples;
    cur->iReorderLimit = sps->order[obj->iHighestTid].max_num_reorder_pics;
    const int l = sps->conf_win_left_offset, r = sps->conf_win_right_offset;
    const int t = sps->conf_win_top_offset, b = sps->conf_win_bottom_offset;
    cur->iOutWidth = cur->iWidth - 2 * (l + r);
    cur->iOutHeight = cur->iHeight - 2 * (t + b);
    const int bytes = sps->BitDepthY > 8 ? 2 : 1;
    cur->pucOut[0] = cur->pucOrg[0] + (2 * t * cur->iStrideY + 2 * l) * bytes;
    cur->pucOut[1] = cur->pucOrg[1] + (t * cur->iStrideC + l) * bytes;
    cur->pucOut[2] = cur->pucOrg[2] + (t * cur->iStrideC + l) * bytes;
    cur->uiCodedBytes = obj->uiCodedBytes;
    obj->uiCodedBytes = 0;
    cur->aiErrorFlags[0] = obj->iErrorFlag;
    cur->aiErrorFlags[1] = obj->iErrorFlagOut;
    obj->iErrorFlag = obj->iErrorFlagOut = 0;
    std::memset(cur->puiCuStats, 0, 18 * sizeof(uint32_t));
    cur->iMinSliceType = 2;
    H265D_UserData* ud = obj->pstUserData;
    cur->iUserDataLen = ud->iLength;
    std::memcpy(cur->pucUserData, ud->aucData, ud->iLength);
    std::memset(ud->aucData, 0, ud->iLength);
    ud->iLength = 0;  // the data travels with this picture only
    cur->iAspectRatioIdc = sps->aspect_ratio_idc;
    cur->iSarWidth = sps->sar_width;
    cur->iSarHeight = sps->sar_height;
    cur->uiNumUnitsInTick = obj->pstCurVPS->vps_num_units_in_tick;
    cur->uiTimeScale = obj->pstCurVPS->vps_time_scale;
    obj->iPrevNalType = nal_type;
    obj->iPrevPicTid = temporal_id;
    obj->iHavePrevPic = 1;
    return 0;
}

}  // namespace

int32_t h265d_start_picture(IOLV265D_DecObj* obj, int32_t nal_type, int32_t temporal_id) {
    return start_picture(obj, nal_type, temporal_id, temporal_id <= obj->iHighestTid);
}

int32_t h265d_start_picture_layered(IOLV265D_DecObj* obj, int32_t nal_type, int32_t temporal_id) {
    return start_picture(obj, nal_type, temporal_id, true);
}

void h265d_finish_picture(IOLV265D_DecObj* obj) {
    H265D_DpbPicture* p = obj->pstCurPic;
    if (p == nullptr || p->iDecoded) {
        return;
    }
    store_col_motion(obj, p);
    p->iDecoded = 1;
}

namespace {

bool is_due(const IOLV265D_DecObj* obj, const H265D_DpbPicture* p) {
    const auto* const end = obj->apstDueOut + obj->iDueOut;
    return std::find(obj->apstDueOut, end, p) != end;
}

// The waiting picture of a layer that leaves first (the oldest epoch, then the smallest
// POC) when the output rules let it go: forced, an older epoch, or more pictures of the
// layer waiting than its reorder limit. Pictures due have left already.
H265D_DpbPicture* next_output(IOLV265D_DecObj* obj, int32_t layer, bool output_now) {
    int count = 0;
    H265D_DpbPicture* best = nullptr;
    for (int i = 0; i < obj->iDpbSize; i++) {
        H265D_DpbPicture& p = obj->astDpb[i];
        if (!(p.uiRefFlags & kOutput) || p.iLayerId != layer ||
            (&p == obj->pstCurPic && !p.iDecoded) || is_due(obj, &p)) {
            continue;
        }
        count++;
        if (best == nullptr || p.iEpoch < best->iEpoch ||
            (p.iEpoch == best->iEpoch && p.iPoc < best->iPoc)) {
            best = &p;
        }
    }
    if (best == nullptr ||
        !(output_now || best->iEpoch < obj->iEpoch || count > best->iReorderLimit)) {
        return nullptr;
    }
    return best;
}

}  // namespace

void h265d_choose_output(IOLV265D_DecObj* obj, bool output_now) {
    // Layer by layer: the base layer's pictures first.
    H265D_DpbPicture* best = next_output(obj, 0, output_now);
    if (best == nullptr && obj->iLayerExtFlag)
        best = next_output(obj, 1, output_now);
    if (best == nullptr) {
        return;
    }
    if (!best->iDecoded) {
        best->uiRefFlags &= ~kOutput;
        return;
    }
    obj->apstDueOut[obj->iDueOut++] = best;
}

void h265d_choose_output_once_decoded(IOLV265D_DecObj* obj) {
    if (obj->eOutputOrder == IH265D_DISPLAY_ORDER && obj->pstCurPic != nullptr &&
        obj->pstCurPic->iDecoded)
        h265d_choose_output(obj, false);
}

bool h265d_output_due(IOLV265D_DecObj* obj, IOLV265D_OutArgs* out) {
    if (obj->iDueOut == 0) {
        return false;
    }
    H265D_DpbPicture* best = obj->apstDueOut[0];
    std::copy(obj->apstDueOut + 1, obj->apstDueOut + obj->iDueOut, obj->apstDueOut);
    obj->iDueOut--;
    best->uiRefFlags &= ~kOutput;
    if (h265d_in_flight(obj, best))
        h265d_retire_in_flight(obj);  // its samples are handed out
    const H265D_UserData* ud = obj->pstUserData;
    out->pUserData = obj->pUserData;
    out->llTimeStamp = best->llTimeStamp;
    out->eFrameType = static_cast<IOLV265D_FrameType>(2 - best->iMinSliceType);
    out->iWidth = best->iOutWidth;
    out->iHeight = best->iOutHeight;
    out->iYStride = best->iStrideY;
    out->iUVStride = best->iStrideC;
    out->iBitDepthY = best->iBitDepthY;
    out->iBitDepthC = best->iBitDepthC;
    for (int c = 0; c < 3; c++) {
        out->auiDisplayPrimariesX[c] = ud->display_primaries_x[c];
        out->auiDisplayPrimariesY[c] = ud->display_primaries_y[c];
    }
    out->uiWhitePointX = ud->white_point_x;
    out->uiWhitePointY = ud->white_point_y;
    out->uiMaxDisplayMasteringLuminance = ud->max_display_mastering_luminance;
    out->uiMinDisplayMasteringLuminance = ud->min_display_mastering_luminance;
    out->uiMaxContentLightLevel = ud->max_content_light_level;
    out->uiMaxPicAverageLightLevel = ud->max_pic_average_light_level;
    out->pY = best->pucOut[0];
    out->pU = best->pucOut[1];
    out->pV = best->pucOut[2];
    out->uiCodedBytes = best->uiCodedBytes;
    out->iUserDataLen = best->iUserDataLen;
    out->pUserDataBuf = best->pucUserData;
    out->iAspectRatioIdc = best->iAspectRatioIdc;
    out->iSarWidth = best->iSarWidth;
    out->iSarHeight = best->iSarHeight;
    out->uiNumUnitsInTick = best->uiNumUnitsInTick;
    out->uiTimeScale = best->uiTimeScale;
    std::memcpy(out->auiCuStat, best->puiCuStats, sizeof(out->auiCuStat));
    out->iErrorFlag = best->aiErrorFlags[0];
    out->iLayerId = best->iLayerId;
    out->iPoc = best->iPoc;
    out->eDecodeStatus = IH265D_GETDISPLAY;
    return true;
}

bool h265d_output_picture(IOLV265D_DecObj* obj, bool output_now, IOLV265D_OutArgs* out) {
    h265d_choose_output(obj, output_now);
    return h265d_output_due(obj, out);
}

}  // namespace h265d
