/*
 * Reads the part of a VPS that describes a second layer and derives from it the layer
 * dependencies, the layers of each set and the output layer sets. The results go into vps->ext,
 * which is also how the steps pass data to each other: the layer sets must be listed before the
 * extension is parsed, and the dependency lists must exist before the steps after them, because
 * these decide which elements are coded at all. A step that is skipped or moved would shift the
 * reads behind it. Steps that check a bound return an error that ends the parse, and running out
 * of data is tested once at the end.
 */
#include "player/hevc/syntax/h265d_vps_ext.h"

#include <algorithm>

#include "player/hevc/syntax/h265d_ptl.h"

namespace h265d {

namespace {

constexpr int32_t kErr = static_cast<int32_t>(IOLV265D_ERR_VPS);
// Exclusive bound on the coded minus1 value, so 63 is the largest accepted; it also limits how
// often the profile loop runs.
constexpr uint32_t kMaxProfileTierLevels = 64;
// Keeps the skip length small enough for int once converted to bits: 4096 * 8 = 32768.
constexpr uint32_t kMaxNonVuiExtensionBytes = 4096;

#define EXT_FAIL(...)                   \
    do {                                \
        h265d_log(obj, 0, __VA_ARGS__); \
        return kErr;                    \
    } while (0)

// Scalability mask, dimension ids, layer ids and view ids.
int32_t parse_layer_ids(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_VpsExt* e) {
    e->splitting_flag = static_cast<int32_t>(h265d_bs_read_bit(bs));
    e->NumScalabilityTypes = 0;
    for (uint8_t& flag : e->scalability_mask_flag) {
        flag = static_cast<uint8_t>(h265d_bs_read_bit(bs));
        // Later arrays are indexed by the order of the set flags, not by their position in the
        // mask.
        e->NumScalabilityTypes += flag;
    }
    const int types = e->NumScalabilityTypes;
    int offset = 0;  // dimBitOffset of the next type
    // With splitting, the last length isn't coded, so one fewer is read. If no type is present the
    // bound is -1 and the loop doesn't run.
    for (int j = 0; j < types - e->splitting_flag; j++) {
        e->dimension_id_len_minus1[j] = static_cast<int32_t>(h265d_bs_read_bits(bs, 3));
        offset += e->dimension_id_len_minus1[j] + 1;
    }
    // Coded lengths of 2 and 3 bits give offset = 5, so the last minus1 value becomes 0, which is
    // 1 bit, and the total is 6. An offset of 6 would leave nothing for the last type and is
    // refused.
    if (e->splitting_flag && types > 0) {
        // The ids split the 6 bits of nuh_layer_id: the last length is what is left.
        e->dimension_id_len_minus1[types - 1] = 5 - offset;
        if (offset > 5) {
            EXT_FAIL(
                "IOLV265D_Decode : The dimension ids of the VPS extension take %d bits, more "
                "than nuh_layer_id has!\n",
                offset + 1);
        }
    }
    e->vps_nuh_layer_id_present_flag = static_cast<int32_t>(h265d_bs_read_bit(bs));
    // Ids are fixed to 0 and 1, and a coded id must confirm this. Layer ids can therefore serve
    // directly as array indices in the steps below.
    e->layer_id_in_nuh[0] = 0;
    e->layer_id_in_nuh[1] = 1;
    if (e->vps_nuh_layer_id_present_flag) {
        const uint32_t id = h265d_bs_read_bits(bs, 6);
        if (id != 1) {
            EXT_FAIL(
                "IOLV265D_Decode : The value of layer_id_in_nuh[1] is %d, now it supposed to be "
                "1!\n",
                static_cast<int>(id));
        }
    }
    for (int j = 0; j < types; j++) {
        // Layer 0 has id 0 in each type and has no bits coded for it.
        e->dimension_id[0][j] = 0;
        if (e->splitting_flag) {
            int bit_offset = 0;
            for (int k = 0; k < j; k++)
                bit_offset += e->dimension_id_len_minus1[k] + 1;
            const int end = bit_offset + e->dimension_id_len_minus1[j] + 1;
            // Cuts the type's bits out of the layer id. For id 1 with lengths of 2 and 4 bits, the
            // first type gives (1 & 3) >> 0 = 1 and the second (1 & 63) >> 2 = 0.
            e->dimension_id[1][j] = (e->layer_id_in_nuh[1] & ((1 << end) - 1)) >> bit_offset;
        } else {
            e->dimension_id[1][j] =
                static_cast<int32_t>(h265d_bs_read_bits(bs, e->dimension_id_len_minus1[j] + 1));
        }
    }
    // A second view when the layers' ViewOrderIdx (scalability type 1) differ.
    int view_type = -1;
    // Turns the mask position into an index among the types present: with flags 0 and 1 set
    // view_type is 1, with flags 1 and 3 set it is 0. It stays -1 if flag 1 is clear, which leaves
    // one view.
    for (int sm = 0, j = 0; sm < 16; sm++) {
        if (e->scalability_mask_flag[sm]) {
            if (sm == 1)
                view_type = j;
            j++;
        }
    }
    e->NumViews = view_type >= 0 && e->dimension_id[1][view_type] != 0 ? 2 : 1;
    e->view_id_len = static_cast<int32_t>(h265d_bs_read_bits(bs, 4));
    // Two views need ids to tell which of them an inter-layer reference lies on.
    if (e->view_id_len == 0 && e->NumViews > 1) {
        EXT_FAIL("IOLV265D_Decode : uiNumViews is %d, it should be in the range of 0~2!\n",
                 e->NumViews);
    }
    if (e->view_id_len > 0) {
        for (int i = 0; i < e->NumViews; i++)
            e->view_id_val[i] = static_cast<int32_t>(h265d_bs_read_bits(bs, e->view_id_len));
    }
    return 0;
}

// Direct and indirect dependencies, predicted layers and the number of independent layers.
void derive_layer_lists(H265D_VpsExt* e) {
    // Rows are finished in ascending order and k stays below i, so DependencyFlag[k] is final when
    // row i takes it over; that is how indirect dependencies get in.
    for (int i = 0; i < kMaxLayers; i++) {
        for (int j = 0; j < kMaxLayers; j++) {
            e->DependencyFlag[i][j] = e->direct_dependency_flag[i][j];
            for (int k = 0; k < i; k++) {
                if (e->direct_dependency_flag[i][k] && e->DependencyFlag[k][j])
                    e->DependencyFlag[i][j] = 1;
            }
        }
    }
    e->NumIndependentLayers = 0;
    for (int i = 0; i < kMaxLayers; i++) {
        int d = 0, p = 0;
        // Row i gives the layers that i refers to directly, column i the layers that depend on i.
        // If layer 1 refers to layer 0, IdDirectRefLayer[1] starts with 0, IdPredictedLayer[0]
        // starts with 1, and only layer 0 of the two counts as independent.
        for (int j = 0; j < kMaxLayers; j++) {
            if (e->direct_dependency_flag[i][j])
                e->IdDirectRefLayer[i][d++] = j;
            if (e->DependencyFlag[j][i])
                e->IdPredictedLayer[i][p++] = j;
        }
        e->NumDirectRefLayers[i] = d;
        e->NumPredictedLayers[i] = p;
        e->NumIndependentLayers += d == 0;
    }
}

// Additional layer sets (none are supported), sub-layer counts and profiles.
int32_t parse_sets_and_profiles(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_VPS* vps) {
    H265D_VpsExt* e = &vps->ext;
    // The count is coded only if there is more than one independent layer; reading it in other
    // cases would consume bits of the next element.
    if (e->NumIndependentLayers > 1) {
        const uint32_t add = h265d_bs_read_ue(bs);
        if (add != 0) {
            EXT_FAIL(
                "IOLV265D_Decode : The value of vps_num_add_layer_sets is %d, it should be equal "
                "to 0!\n",
                static_cast<int>(add));
        }
    }
    e->NumLayerSets = vps->vps_num_layer_sets_minus1 + 1;
    const bool sub_layers_present = h265d_bs_read_bit(bs);
    for (int i = 0; i < kMaxLayers; i++) {
        // The VPS-wide value stands in for a layer whose own value isn't coded. A coded value may
        // lower it but not exceed it.
        e->sub_layers_vps_max_minus1[i] = vps->vps_max_sub_layers_minus1;
        if (!sub_layers_present)
            continue;
        e->sub_layers_vps_max_minus1[i] = static_cast<int32_t>(h265d_bs_read_bits(bs, 3));
        if (e->sub_layers_vps_max_minus1[i] > vps->vps_max_sub_layers_minus1) {
            EXT_FAIL(
                "IOLV265D_Decode : The value of sub_layers_vps_max_minus1 is %d, it should be in "
                "the range of 0~max_sub_layers_minus1!\n",
                e->sub_layers_vps_max_minus1[i]);
        }
    }
    e->max_tid_ref_present_flag = static_cast<int32_t>(h265d_bs_read_bit(bs));
    // The element exists only for a pair of layers with a direct dependency; its value is dropped.
    if (e->max_tid_ref_present_flag && e->direct_dependency_flag[1][0]) {
        h265d_bs_skip_bits(bs, 3);  // max_tid_il_ref_pics_plus1[0][1]
    }
    e->default_ref_layers_active_flag = static_cast<int32_t>(h265d_bs_read_bit(bs));
    const uint32_t ptls = h265d_bs_read_ue(bs);
    if (ptls >= kMaxProfileTierLevels) {
        EXT_FAIL(
            "IOLV265D_Decode : The value of vps_num_profile_tier_level_minus1 is %d, it should be "
            "in the range of 0~63!\n",
            static_cast<int>(ptls));
    }
    e->vps_num_profile_tier_level_minus1 = static_cast<int32_t>(ptls);
    // Profiles of other layers: read to stay aligned, not kept.
    for (uint32_t i = vps->vps_base_layer_internal_flag ? 2 : 1; i <= ptls; i++) {
        // With an internal base layer, entry 0 was read by h265d_parse_vps and entry 1 at the
        // start of the extension, so the loop begins at 2: ptls = 3 reads entries 2 and 3.
        H265D_ProfileTierLevel ptl = {};
        const int present = static_cast<int>(h265d_bs_read_bit(bs));
        h265d_parse_ptl(obj, bs, &ptl, vps->vps_max_sub_layers_minus1, present);
    }
    return 0;
}

// Output layer sets: layer set index, output and necessary layers, profile indices.
int32_t parse_output_layer_sets(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_VPS* vps) {
    H265D_VpsExt* e = &vps->ext;
    // Kept in 64 bits because the coded count can be close to 2^32; in 32 bits the sum with
    // NumLayerSets could wrap and slip under the limit below.
    uint64_t add_olss = 0;
    e->default_output_layer_idc = 0;
    if (e->NumLayerSets > 1) {
        add_olss = h265d_bs_read_ue(bs);
        // The coded value 3 is treated like 2, which means that the output flags are coded
        // explicitly.
        e->default_output_layer_idc = std::min(2, static_cast<int>(h265d_bs_read_bits(bs, 2)));
    }
    const uint64_t sets = add_olss + static_cast<uint64_t>(e->NumLayerSets);
    if (sets > kMaxOutputLayerSets) {
        EXT_FAIL(
            "IOLV265D_Decode : The value of NumOutputLayerSets is %d, now it supposed to be 3\n",
            static_cast<int>(std::min<uint64_t>(sets, INT32_MAX)));
    }
    e->NumOutputLayerSets = static_cast<int32_t>(sets);
    // Output layer set 0 is the base layer alone and isn't coded, so it is filled in here and the
    // loops over the sets start at 1.
    e->OlsIdxToLsIdx[0] = 0;
    e->output_layer_flag[0][0] = e->NecessaryLayerFlag[0][0] = 1;
    // Enough bits to index each entry: a minus1 value of 2 means 3 entries and 2 bits.
    const int ptl_bits =
        h265d_ceil_log2(static_cast<uint32_t>(e->vps_num_profile_tier_level_minus1) + 1);
    for (int i = 1; i < e->NumOutputLayerSets; i++) {
        // With at most two layer sets an additional output layer set uses layer set 1.
        const int ls = i < e->NumLayerSets ? i : 1;
        const int layers = e->NumLayersInIdList[ls];
        e->OlsIdxToLsIdx[i] = ls;
        const bool coded = i > vps->vps_num_layer_sets_minus1 || e->default_output_layer_idc == 2;
        int outputs = 0, highest = 0;
        for (int j = 0; j < layers; j++) {
            // Uncoded flags follow default_output_layer_idc: 0 outputs each layer of the set, 1
            // only the last, which has the highest id as the list is ascending. For layers 0 and 1
            // and a value of 1 the flags are 0 and 1.
            e->output_layer_flag[i][j] =
                static_cast<uint8_t>(coded ? h265d_bs_read_bit(bs)
                                           : (e->default_output_layer_idc == 0 || j == layers - 1));
            if (e->output_layer_flag[i][j]) {
                outputs++;
                highest = e->LayerSetLayerIdList[ls][j];
            }
        }
        for (int j = 0; j < layers; j++) {
            e->NecessaryLayerFlag[i][j] = e->output_layer_flag[i][j];
            // A layer that isn't output is still necessary if a later output layer of the set
            // depends on it. With layers 0 and 1, only layer 1 output and layer 1 depending on
            // layer 0, both are necessary and both get a profile index.
            for (int k = j + 1; k < layers; k++) {
                const int cur = e->LayerSetLayerIdList[ls][k];
                if (e->output_layer_flag[i][k] &&
                    e->DependencyFlag[cur][e->LayerSetLayerIdList[ls][j]]) {
                    e->NecessaryLayerFlag[i][j] = 1;
                }
            }
        }
        for (int j = 0; j < layers; j++) {
            e->profile_tier_level_idx[i][j] = 0;
            // With a single profile entry no index is coded and 0 is the only choice.
            if (e->NecessaryLayerFlag[i][j] && e->vps_num_profile_tier_level_minus1 > 0) {
                e->profile_tier_level_idx[i][j] =
                    static_cast<int32_t>(h265d_bs_read_bits(bs, ptl_bits));
            }
        }
        e->alt_output_layer_flag[i] = 0;
        // If exactly one layer is output, highest is that layer; the flag is coded only if it also
        // has a direct reference layer.
        if (outputs == 1 && e->NumDirectRefLayers[highest] > 0)
            e->alt_output_layer_flag[i] = static_cast<int32_t>(h265d_bs_read_bit(bs));
    }
    return 0;
}

void parse_rep_format(H265D_Bitstream* bs, H265D_RepFormat* f, const H265D_RepFormat* prev) {
    f->pic_width_vps_in_luma_samples = static_cast<int32_t>(h265d_bs_read_bits(bs, 16));
    f->pic_height_vps_in_luma_samples = static_cast<int32_t>(h265d_bs_read_bits(bs, 16));
    // Chroma format and bit depths are optional as a group and then taken over from the previous
    // format. The first format has no predecessor, so its fields stay at 0 from the clearing in
    // h265d_parse_vps.
    if (h265d_bs_read_bit(bs)) {  // chroma_and_bit_depth_vps_present_flag
        f->chroma_format_vps_idc = static_cast<int32_t>(h265d_bs_read_bits(bs, 2));
        f->separate_colour_plane_vps_flag =
            f->chroma_format_vps_idc == 3 ? static_cast<int32_t>(h265d_bs_read_bit(bs)) : 0;
        // Depths are coded as an offset from 8, so 2 means 10 bits.
        f->bit_depth_vps_luma = static_cast<int32_t>(h265d_bs_read_bits(bs, 4)) + 8;
        f->bit_depth_vps_chroma = static_cast<int32_t>(h265d_bs_read_bits(bs, 4)) + 8;
    } else if (prev != nullptr) {
        f->chroma_format_vps_idc = prev->chroma_format_vps_idc;
        f->separate_colour_plane_vps_flag = prev->separate_colour_plane_vps_flag;
        f->bit_depth_vps_luma = prev->bit_depth_vps_luma;
        f->bit_depth_vps_chroma = prev->bit_depth_vps_chroma;
    }
    f->conformance_window_vps_flag = static_cast<int32_t>(h265d_bs_read_bit(bs));
    for (uint32_t& offset : f->conf_win_vps_offset)
        offset = f->conformance_window_vps_flag ? h265d_bs_read_ue(bs) : 0;
}

int32_t parse_rep_formats(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_VPS* vps) {
    H265D_VpsExt* e = &vps->ext;
    const uint32_t n = h265d_bs_read_ue(bs);
    if (n >= kMaxRepFormats) {
        EXT_FAIL(
            "IOLV265D_Decode : The value of vps_num_rep_formats_minus1 is %d, it should not be "
            "larger than 1!\n",
            static_cast<int>(n));
    }
    e->vps_num_rep_formats_minus1 = static_cast<int32_t>(n);
    for (uint32_t i = 0; i <= n; i++)
        parse_rep_format(bs, &e->rep_format[i], i > 0 ? &e->rep_format[i - 1] : nullptr);
    // With a single format the && keeps the flag from being read, as it isn't coded then.
    const bool idx_present = n > 0 && h265d_bs_read_bit(bs);
    for (int i = 0; i < kMaxLayers; i++) {
        // By default layer i uses format i, limited to the last one present, so a lone format
        // serves both layers. An index for layer 0 is coded only when the base layer isn't
        // internal.
        e->vps_rep_format_idx[i] = std::min(i, e->vps_num_rep_formats_minus1);
        if (idx_present && (i > 0 || !vps->vps_base_layer_internal_flag))
            e->vps_rep_format_idx[i] = static_cast<int32_t>(h265d_bs_read_bit(bs));
    }
    return 0;
}

// dpb_size(): buffering, reordering and latency of each output layer set.
void parse_dpb_size(H265D_Bitstream* bs, H265D_VPS* vps) {
    H265D_VpsExt* e = &vps->ext;
    for (int i = 1; i < e->NumOutputLayerSets; i++) {
        const int ls = e->OlsIdxToLsIdx[i];
        // The number of coded sub-layers follows the layer of the set that has the most.
        int max_sub_layers = 0;
        for (int k = 0; k < e->NumLayersInIdList[ls]; k++) {
            max_sub_layers = std::max(max_sub_layers,
                                      e->sub_layers_vps_max_minus1[e->LayerSetLayerIdList[ls][k]]);
        }
        const bool flag_info_present = h265d_bs_read_bit(bs);
        for (int j = 0; j <= max_sub_layers; j++) {
            // Sub-layer 0 is coded without a flag. For higher ones the && order matters: their own
            // flag is in the stream only when flag_info_present is set.
            const bool dpb_info_present = j == 0 || (flag_info_present && h265d_bs_read_bit(bs));
            if (!dpb_info_present)
                continue;
            for (int k = 0; k < e->NumLayersInIdList[ls]; k++) {
                // Buffer sizes are coded per necessary layer, leaving out layer 0 if the base
                // layer is external, while reordering and latency are coded once for the whole
                // set.
                if (e->NecessaryLayerFlag[i][k] &&
                    (vps->vps_base_layer_internal_flag || e->LayerSetLayerIdList[ls][k] != 0)) {
                    e->max_vps_dec_pic_buffering_minus1[i][k][j] = h265d_bs_read_ue(bs);
                }
            }
            e->max_vps_num_reorder_pics[i][j] = h265d_bs_read_ue(bs);
            e->max_vps_latency_increase_plus1[i][j] = h265d_bs_read_ue(bs);
        }
    }
}

// Dependency types and the extension data that follow dpb_size().
int32_t parse_dependency_types(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_VPS* vps) {
    H265D_VpsExt* e = &vps->ext;
    const uint32_t len = h265d_bs_read_ue(bs);
    if (len > 30) {
        EXT_FAIL(
            "IOLV265D_Decode : The value of vps_direct_dep_type_len_minus2 is %d, it should be in "
            "the range of 0~30!\n",
            static_cast<int>(len));
    }
    e->direct_dep_type_len_minus2 = static_cast<int32_t>(len);
    // The limit of 30 above keeps this at 32 bits or fewer, which fits the uint32_t result of the
    // read.
    const int bits = static_cast<int>(len) + 2;
    e->direct_dependency_all_layers_flag = static_cast<int32_t>(h265d_bs_read_bit(bs));
    if (e->direct_dependency_all_layers_flag) {
        // The common type is coded whether or not a dependency exists, so it is read first and
        // stored only if layer 1 refers to layer 0.
        const uint32_t type = h265d_bs_read_bits(bs, bits);
        if (e->direct_dependency_flag[1][0])
            e->direct_dependency_type[1][0] = type;
    } else if (e->direct_dependency_flag[1][0] && vps->vps_base_layer_internal_flag) {
        e->direct_dependency_type[1][0] = h265d_bs_read_bits(bs, bits);
    }
    const uint32_t skip = h265d_bs_read_ue(bs);  // vps_non_vui_extension_length
    if (skip > kMaxNonVuiExtensionBytes) {
        EXT_FAIL(
            "IOLV265D_Decode : The value of vps_non_vui_extension_length is %d, it should be in "
            "the range of 0~4096!\n",
            static_cast<int>(skip));
    }
    // The length counts bytes; their content is passed over to reach the VUI flag.
    h265d_bs_skip_bits(bs, static_cast<int>(skip) * 8);
    e->vps_vui_present_flag = static_cast<int32_t>(h265d_bs_read_bit(bs));
    return 0;
}

}  // namespace

// Reads a flag per layer id for each set after the first, then packs the included ids into
// ascending lists. With vps_max_layer_id = 1, flags 1, 1 give the list 0, 1 with length 2, and
// flags 0, 1 give just 1 with length 1. Set 0 isn't coded and holds only layer 0. It counts on a
// cleared record and must run before h265d_parse_vps_extension, which reads the lists.
void h265d_parse_vps_layer_sets(H265D_Bitstream* bs, H265D_VPS* vps) {
    H265D_VpsExt* e = &vps->ext;
    e->layer_id_included_flag[0][0] = 1;
    for (int i = 1; i <= vps->vps_num_layer_sets_minus1; i++) {
        for (int j = 0; j <= vps->vps_max_layer_id; j++)
            e->layer_id_included_flag[i][j] = static_cast<uint8_t>(h265d_bs_read_bit(bs));
    }
    for (int i = 0; i <= vps->vps_num_layer_sets_minus1; i++) {
        int n = 0;
        for (int j = 0; j <= vps->vps_max_layer_id; j++) {
            if (e->layer_id_included_flag[i][j])
                e->LayerSetLayerIdList[i][n++] = j;
        }
        e->NumLayersInIdList[i] = n;
    }
}

int32_t h265d_parse_vps_extension(IOLV265D_DecObj* obj, H265D_Bitstream* bs, H265D_VPS* vps) {
    H265D_VpsExt* e = &vps->ext;
    if (vps->vps_base_layer_internal_flag) {
        H265D_ProfileTierLevel ptl = {};
        // Parsed into a scratch record just to move past it; the last argument 0 tells that the
        // profile part isn't coded here.
        h265d_parse_ptl(obj, bs, &ptl, vps->vps_max_sub_layers_minus1, 0);
    }
    if (parse_layer_ids(obj, bs, e) != 0)
        return kErr;
    // Between two layers this is the only dependency that can be coded, so one bit is enough, and
    // derive_layer_lists builds on it.
    e->direct_dependency_flag[1][0] = static_cast<uint8_t>(h265d_bs_read_bit(bs));
    derive_layer_lists(e);
    if (parse_sets_and_profiles(obj, bs, vps) != 0 || parse_output_layer_sets(obj, bs, vps) != 0 ||
        parse_rep_formats(obj, bs, vps) != 0) {
        return kErr;
    }
    e->max_one_active_ref_layer_flag = static_cast<int32_t>(h265d_bs_read_bit(bs));
    e->vps_poc_lsb_aligned_flag = static_cast<int32_t>(h265d_bs_read_bit(bs));
    // Coded only for a layer without direct reference layers; otherwise the flag stays 0.
    if (e->NumDirectRefLayers[1] == 0)
        e->poc_lsb_not_present_flag[1] = static_cast<uint8_t>(h265d_bs_read_bit(bs));
    parse_dpb_size(bs, vps);
    if (parse_dependency_types(obj, bs, vps) != 0)
        return kErr;
    // The single reads above aren't tested for running out of data, so this check is what refuses
    // a truncated extension before the VPS is marked valid.
    if (h265d_bs_overread(bs)) {
        EXT_FAIL("IOLV265D_Decode : The VPS extension ends before its last syntax element!\n");
    }
    return 0;
}

}  // namespace h265d
