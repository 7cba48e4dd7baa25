/*
 * Reads the inter-layer prediction fields of a slice segment header and works out how many
 * reference layers are active and which they are. The parse stores the flag and the coded count in
 * the slice header first, because the counting function takes them from there.
 */
#include "player/hevc/syntax/h265d_layer_header.h"

namespace h265d {

int32_t h265d_num_active_ref_layer_pics(int32_t layer, const H265D_VPS* vps,
                                        const H265D_SliceHeader* sh) {
    const H265D_VpsExt& e = vps->ext;
    const int32_t direct = e.NumDirectRefLayers[layer];
    if (layer == 0 || direct == 0)
        return 0;
    // With this flag every direct reference layer is active and the slice codes no enabled flag,
    // so it is tested before that flag.
    if (e.default_ref_layers_active_flag)
        return direct;
    if (!sh->inter_layer_pred_enabled_flag)
        return 0;
    if (e.max_one_active_ref_layer_flag || direct == 1)
        return 1;
    return sh->num_inter_layer_ref_pics_minus1 + 1;
}

int32_t h265d_parse_inter_layer_refs(IOLV265D_DecObj* obj, H265D_Bitstream* bs) {
    const int32_t layer = obj->stNal.iNuhLayerId;
    const H265D_VpsExt& e = obj->pstCurVPS->ext;
    H265D_SliceHeader& sh = obj->stSlice;
    const int32_t direct = e.NumDirectRefLayers[layer];
    if (layer > 0 && !e.default_ref_layers_active_flag && direct > 0)
        sh.inter_layer_pred_enabled_flag = static_cast<int32_t>(h265d_bs_read_bit(bs));
    // Among several direct reference layers the header names the active ones.
    const bool chosen = sh.inter_layer_pred_enabled_flag && direct > 1;
    // Wide enough for the values 0 to direct - 1: 3 direct layers take 2 bits, for the count and
    // for each index alike.
    const int bits = chosen ? h265d_ceil_log2(static_cast<uint32_t>(direct)) : 0;
    if (chosen && !e.max_one_active_ref_layer_flag)
        sh.num_inter_layer_ref_pics_minus1 = static_cast<int32_t>(h265d_bs_read_bits(bs, bits));
    sh.NumActiveRefLayerPics = h265d_num_active_ref_layer_pics(layer, obj->pstCurVPS, &sh);
    if (sh.NumActiveRefLayerPics > kMaxActiveRefLayers) {
        h265d_log(obj, 0,
                  "IOLV265D_Decode : the value of numActiveRefLayerPics is %d, it should not be "
                  "larger than 63\n",
                  direct);
        return static_cast<int32_t>(IOLV265D_ERR_SLICE);
    }
    // When all direct layers are active the indices are implied as 0, 1, 2 and so on. With 2
    // active out of 3, two 2-bit indices follow.
    const bool idc_coded = chosen && sh.NumActiveRefLayerPics != direct;
    for (int i = 0; i < sh.NumActiveRefLayerPics; i++) {
        sh.inter_layer_pred_layer_idc[i] =
            idc_coded ? static_cast<int32_t>(h265d_bs_read_bits(bs, bits)) : i;
    }
    return 0;
}

}  // namespace h265d
