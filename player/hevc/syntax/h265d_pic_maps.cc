#include "player/hevc/syntax/h265d_pic_maps.h"

#include <utility>

#include "player/hevc/filters/h265d_filters.h"
#include "player/hevc/picture/h265d_pic_store.h"

namespace h265d {

namespace {

// Lays the maps out in `block` (null: measures them) and points the object at them.
size_t carve_maps(IOLV265D_DecObj* obj, const H265D_PicFormat& f, uint8_t* block) {
    H265D_Carver c(block);
    const size_t blocks = static_cast<size_t>(f.iWidth / 4) * (f.iHeight / 4);
    obj->pucCuFlags = c.take<uint8_t>(blocks);
    obj->pucCtDepth = c.take<uint8_t>(blocks);
    obj->pucIntraMode = c.take<uint8_t>(blocks);
    obj->pcQpY = c.take<int8_t>(blocks);
    obj->pucEdges = c.take<uint8_t>(blocks);
    obj->pstMotion = c.take<H265D_MotionRecord>(blocks);
    const size_t ctbs = static_cast<size_t>(f.iWidth / 16) * (f.iHeight / 16);
    obj->pstCtbFilter = c.take<H265D_CtbFilter>(ctbs);
    obj->pstSao = c.take<H265D_SaoParam>(ctbs);
    obj->pucSaoLines = c.take<uint8_t>(h265d_sao_lines_bytes(f.iWidth, f.iBytes > 1 ? 10 : 8));
    const size_t rows = f.iHeight / 16 + 1;
    obj->piRowCtus = c.take<int32_t>(rows);
    obj->pucWppCtx = c.take<uint8_t>(rows * kCabacContexts);
    obj->piEntryPoints = c.take<int32_t>(rows);
    obj->iMapStride = f.iWidth / 4;
    return c.used();
}

}  // namespace

int32_t h265d_fit_pic_maps(IOLV265D_DecObj* obj) {
    const H265D_PicFormat format = h265d_pic_format(obj->pstCurSPS);
    if (obj->pucMapBlock != nullptr && obj->stMapFormat == format) {
        return 0;
    }
    h265d_pool_release(&obj->stPool, obj->pucMapBlock);
    obj->stMapFormat = {};
    obj->pucMapBlock = static_cast<uint8_t*>(
        h265d_pool_take(&obj->stPool, carve_maps(obj, format, nullptr), H265D_Fill::kZeroed));
    carve_maps(obj, format, obj->pucMapBlock);
    if (obj->pucMapBlock == nullptr) {
        return h265d_out_of_memory(obj);
    }
    obj->stMapFormat = format;
    return 0;
}

void h265d_swap_pic_maps(IOLV265D_DecObj* obj, H265D_MapSet* set) {
    std::swap(obj->stMapFormat, set->stMapFormat);
    std::swap(obj->pucMapBlock, set->pucMapBlock);
    std::swap(obj->iMapStride, set->iMapStride);
    std::swap(obj->pucCuFlags, set->pucCuFlags);
    std::swap(obj->pucCtDepth, set->pucCtDepth);
    std::swap(obj->pucIntraMode, set->pucIntraMode);
    std::swap(obj->pcQpY, set->pcQpY);
    std::swap(obj->pucEdges, set->pucEdges);
    std::swap(obj->pstMotion, set->pstMotion);
    std::swap(obj->pstCtbFilter, set->pstCtbFilter);
    std::swap(obj->pstSao, set->pstSao);
    std::swap(obj->pucSaoLines, set->pucSaoLines);
    std::swap(obj->piRowCtus, set->piRowCtus);
    std::swap(obj->pucWppCtx, set->pucWppCtx);
    std::swap(obj->piEntryPoints, set->piEntryPoints);
}

}  // namespace h265d
