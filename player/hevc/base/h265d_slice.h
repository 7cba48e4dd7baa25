// Slice segment header, picture geometry, the decoded picture buffer and the picture-wide
// maps the slice decoder writes and the loop filters read.
#pragma once

#include <cstdint>

#include "player/hevc/base/h265d_ps.h"
#include "player/hevc/kernels/h265d_map_records.h"

namespace h265d {

constexpr int kMaxRefs = 16;  // entries of a reference picture list
// Bounds of a second layer's slice: inter_layer_pred_layer_idc values and the pictures of
// the inter-layer reference picture set.
constexpr int kMaxActiveRefLayers = 63;
constexpr int kMaxInterLayerRefs = 17;

// Motion of one 16x16 block of a finished picture, as its collocated use needs it.
struct H265D_ColMotion {
    H265D_Mv mv[2];
    int32_t ref_poc[2];
    uint8_t pred_flag;
    uint8_t long_term;  // bit 0 list 0, bit 1 list 1
    uint8_t reserved[2];
};

struct H265D_RefList {
    int32_t iNumPic;
    int32_t aiPoc[kMaxRefs];
    int32_t aiIsLongTerm[kMaxRefs];
    int8_t acDpbIdx[kMaxRefs];
};

enum { ST_CURR_BEF, ST_CURR_AFT, ST_FOLL, LT_CURR, LT_FOLL, kRpsLists };

// The inter-layer reference picture set of a second layer's slice: the pictures of its
// access unit in the reference layers, in the two sets that the reference lists take in
// different places (by view order); every entry is a long-term reference.
struct H265D_InterLayerRps {
    H265D_RefList astSet[2];  // RefPicSetInterLayer0 and 1
};

struct H265D_PredWeight {
    int32_t luma_log2_weight_denom;
    int32_t ChromaLog2WeightDenom;
    int16_t LumaWeight[2][kMaxRefs];
    int16_t LumaOffset[2][kMaxRefs];
    int16_t ChromaWeight[2][kMaxRefs][2];
    int16_t ChromaOffset[2][kMaxRefs][2];
};

struct H265D_SliceHeader {
    int32_t first_slice_segment_in_pic_flag;
    int32_t no_output_of_prior_pics_flag;
    int32_t slice_pic_parameter_set_id;
    int32_t dependent_slice_segment_flag;
    int32_t slice_segment_address;
    int32_t SliceAddrRs;  // address of the independent slice segment the segment belongs to
    int32_t slice_type;   // 0 B, 1 P, 2 I
    int32_t pic_output_flag;
    int32_t slice_pic_order_cnt_lsb;
    int32_t short_term_ref_pic_set_sps_flag;
    int32_t short_term_ref_pic_set_idx;
    int32_t num_long_term_sps;
    int32_t num_long_term_pics;
    int32_t slice_temporal_mvp_enabled_flag;
    int32_t slice_sao_luma_flag;
    int32_t slice_sao_chroma_flag;
    int32_t num_ref_idx_active[2];
    int32_t ref_pic_list_modification_flag[2];
    int32_t list_entry[2][kMaxRefs];
    int32_t mvd_l1_zero_flag;
    int32_t cabac_init_flag;
    int32_t collocated_from_l0_flag;
    int32_t collocated_ref_idx;
    int32_t MaxNumMergeCand;
    int32_t slice_qp_delta;
    int32_t slice_cb_qp_offset;
    int32_t slice_cr_qp_offset;
    int32_t slice_deblocking_filter_disabled_flag;
    int32_t slice_beta_offset;  // *_div2 x 2
    int32_t slice_tc_offset;
    int32_t slice_loop_filter_across_slices_enabled_flag;
    int32_t num_entry_point_offsets;
    int32_t SliceQpY;
    int32_t NumPicTotalCurr;
    H265D_PredWeight pwt;
    // Second layer.
    int32_t inter_layer_pred_enabled_flag;
    int32_t num_inter_layer_ref_pics_minus1;
    int32_t NumActiveRefLayerPics;
    int32_t inter_layer_pred_layer_idc[kMaxActiveRefLayers];
};

// In-loop filter settings of the slice each CTB belongs to.
struct H265D_CtbFilter {
    int32_t iSliceAddrRs;
    int8_t deblocking_disabled;
    int8_t beta_offset;
    int8_t tc_offset;
    int8_t loop_filter_across_slices;
    int8_t sao_luma;
    int8_t sao_chroma;
    int8_t decoded;
    int8_t reserved;
};

// What the memory of a picture is sized for: the coded size rounded up to 64 and the bytes
// of a sample.
struct H265D_PicFormat {
    int32_t iWidth;
    int32_t iHeight;
    int32_t iBytes;
    bool operator==(const H265D_PicFormat&) const = default;
};

// One slot of the decoded picture buffer.
struct H265D_DpbPicture {
    int32_t iDecoded;
    int64_t llTimeStamp;
    int32_t iOutWidth;
    int32_t iOutHeight;
    int32_t iEpoch;
    int32_t iTemporalId;
    int32_t iLayerId;  // nuh_layer_id
    int32_t iPoc;
    uint32_t uiRefFlags;  // bit 0 waiting for output, bit 1 used for reference
    int32_t iIsLongTerm;
    int32_t iBitDepthY;
    int32_t iBitDepthC;
    int32_t iStrideY;
    int32_t iStrideC;
    int32_t iWidth;  // coded size
    int32_t iHeight;
    int32_t iReorderLimit;
    H265D_PicFormat stFormat;  // of the slot's memory; zero before it has any
    uint8_t* pucBuf;           // Y, then U, then V, each padded; motion, counters, user data
    uint8_t* pucOrg[3];
    uint8_t* pucOut[3];
    H265D_ColMotion* pstColMotion;
    uint32_t uiCodedBytes;
    int32_t aiErrorFlags[2];
    uint32_t* puiCuStats;   // 18 counters
    int32_t iMinSliceType;  // of the segments it kept; the frame type is 2 minus it
    uint8_t* pucUserData;
    int32_t iUserDataLen;
    int32_t iAspectRatioIdc;
    int32_t iSarWidth;
    int32_t iSarHeight;
    uint32_t uiNumUnitsInTick;
    uint32_t uiTimeScale;
};

}  // namespace h265d
