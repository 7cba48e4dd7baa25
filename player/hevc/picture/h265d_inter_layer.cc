/*
 * Sorts the current access unit's pictures in the slice's active reference layers into two sets by
 * view order. Each entry carries the current POC, is marked long-term and names its DPB slot.
 * h265d_build_ref_lists_layered then places the sets around the temporal references, so this must
 * run first, with the slice header and VPS already current.
 */
#include "player/hevc/picture/h265d_inter_layer.h"

#include "player/hevc/picture/h265d_dpb.h"

namespace h265d {

namespace {

// ViewId of a layer: the second view's id when the VPS describes two views.
int32_t view_id(const H265D_VpsExt& e, int32_t layer) {
    return e.view_id_val[layer > 0 && e.NumViews > 1 ? 1 : 0];
}

}  // namespace

int32_t h265d_build_inter_layer_rps(IOLV265D_DecObj* obj, H265D_InterLayerRps* il) {
    const H265D_SliceHeader& sh = obj->stSlice;
    il->astSet[0].iNumPic = il->astSet[1].iNumPic = 0;
    if (sh.NumActiveRefLayerPics > kMaxInterLayerRefs) {
        h265d_log(obj, 0,
                  "IOLV265D_Decode : the value of numActiveRefLayerPic is %d, it should not be "
                  "larger than 17!\n",
                  sh.NumActiveRefLayerPics);
        return static_cast<int32_t>(IOLV265D_ERR_SLICE);
    }
    const H265D_VpsExt& e = obj->pstCurVPS->ext;
    const int32_t layer = obj->stNal.iNuhLayerId;
    const int32_t view = view_id(e, layer);
    for (int i = 0; i < sh.NumActiveRefLayerPics; i++) {
        const int32_t ref_layer = e.IdDirectRefLayer[layer][sh.inter_layer_pred_layer_idc[i]];
        const int32_t ref_view = view_id(e, ref_layer);
        const int32_t base_view = view_id(e, 0);
        // A reference goes to the first set when the current view does not lie strictly between
        // the base view and it. With views 0 and 1, layer 1 predicted from layer 0 gives 1 >= 0
        // twice.
        const bool first =
            (view <= base_view && view <= ref_view) || (view >= base_view && view >= ref_view);
        H265D_RefList& set = il->astSet[first ? 0 : 1];
        if (set.iNumPic == kMaxRefs)
            continue;  // more than the lists take: refused with them
        set.aiPoc[set.iNumPic] = obj->iCurPoc;
        set.acDpbIdx[set.iNumPic] =
            static_cast<int8_t>(h265d_find_layer_ref_pic(obj, obj->iCurPoc, ref_layer));
        set.aiIsLongTerm[set.iNumPic] = 1;
        set.iNumPic++;
    }
    return 0;
}

}  // namespace h265d
