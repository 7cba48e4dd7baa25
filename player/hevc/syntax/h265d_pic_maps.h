// The picture-wide work maps (per 4x4 block, per CTB, per CTU row: coding tree, motion,
// deblocking edges, filter settings, SAO lines, row progress, wavefront contexts and entry
// points), one zeroed block sized when a picture's first slice segment activates its SPS. The
// block is kept while the format stays and replaced when a picture of another size or bit
// depth comes.
// Threading: the calling thread, between pictures.
#pragma once

#include "player/hevc/base/h265d_obj.h"

namespace h265d {

// A second set of the maps, for a decoder that keeps a picture in flight while it parses the
// next one: the same fields as the object's.
struct H265D_MapSet {
    H265D_PicFormat stMapFormat = {};
    uint8_t* pucMapBlock = nullptr;
    int32_t iMapStride = 0;
    uint8_t* pucCuFlags = nullptr;
    uint8_t* pucCtDepth = nullptr;
    uint8_t* pucIntraMode = nullptr;
    int8_t* pcQpY = nullptr;
    uint8_t* pucEdges = nullptr;
    H265D_MotionRecord* pstMotion = nullptr;
    H265D_CtbFilter* pstCtbFilter = nullptr;
    H265D_SaoParam* pstSao = nullptr;
    uint8_t* pucSaoLines = nullptr;
    int32_t* piRowCtus = nullptr;
    uint8_t* pucWppCtx = nullptr;
    int32_t* piEntryPoints = nullptr;
};

// Maps for the active SPS: 0, or 0xF0402000 (logged) when memory is short, the maps then
// gone until a later picture fits them.
int32_t h265d_fit_pic_maps(IOLV265D_DecObj* obj);
// Exchanges the object's maps with `set`.
void h265d_swap_pic_maps(IOLV265D_DecObj* obj, H265D_MapSet* set);

}  // namespace h265d
