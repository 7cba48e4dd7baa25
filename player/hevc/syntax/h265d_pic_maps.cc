/*
 * Keeps the work maps of a picture in a single pool block and alternates between two sets of them.
 * The same carving function first measures the block and then sets the pointers into it, so size
 * and layout cannot drift apart. The format is recorded only once the block exists.
 */
#include "player/hevc/syntax/h265d_pic_maps.h"

#include "player/hevc/filters/h265d_filters.h"
#include "player/hevc/picture/h265d_pic_store.h"

namespace h265d {

namespace {

// Lays the maps out in `block` (null: measures them) and points `m` at them.
size_t carve_maps(H265D_PicMaps* m, const H265D_PicFormat& f, uint8_t* block) {
    H265D_Carver c(block);
    const size_t blocks = static_cast<size_t>(f.iWidth / 4) * (f.iHeight / 4);
    m->pucCuFlags = c.take<uint8_t>(blocks);
    m->pucCtDepth = c.take<uint8_t>(blocks);
    m->pucIntraMode = c.take<uint8_t>(blocks);
    m->pcQpY = c.take<int8_t>(blocks);
    m->pucEdges = c.take<uint8_t>(blocks);
    m->pstMotion = c.take<H265D_MotionRecord>(blocks);
    // Counted for CTBs of 16x16, the smallest size HEVC allows; larger CTBs need fewer entries.
    const size_t ctbs = static_cast<size_t>(f.iWidth / 16) * (f.iHeight / 16);
    m->pstCtbFilter = c.take<H265D_CtbFilter>(ctbs);
    m->pstSao = c.take<H265D_SaoParam>(ctbs);
    m->pucSaoLines = c.take<uint8_t>(h265d_sao_lines_bytes(f.iWidth, f.iBytes > 1 ? 10 : 8));
    const size_t rows = f.iHeight / 16 + 1;
    m->piRowCtus = c.take<int32_t>(rows);
    m->pucWppCtx = c.take<uint8_t>(rows * kCabacContexts);
    m->piEntryPoints = c.take<int32_t>(rows);
    m->iStride = f.iWidth / 4;
    return c.used();
}

}  // namespace

int32_t h265d_fit_pic_maps(IOLV265D_DecObj* obj) {
    H265D_PicMaps* m = obj->pstMaps;
    const H265D_PicFormat format = h265d_pic_format(obj->pstCurSPS);
    // A block that is kept is not zeroed again here.
    if (m->pucBlock != nullptr && m->stFormat == format) {
        return 0;
    }
    h265d_pool_release(&obj->stPool, m->pucBlock);
    m->stFormat = {};
    m->pucBlock = static_cast<uint8_t*>(
        h265d_pool_take(&obj->stPool, carve_maps(m, format, nullptr), H265D_Fill::kZeroed));
    // Must be given the same format as the measuring pass, whose result is the exact size of the
    // block.
    carve_maps(m, format, m->pucBlock);
    if (m->pucBlock == nullptr) {
        return h265d_out_of_memory(obj);
    }
    m->stFormat = format;
    return 0;
}

H265D_PicMaps* h265d_hand_over_pic_maps(IOLV265D_DecObj* obj) {
    H265D_PicMaps* held = obj->pstMaps;
    // The other set may still be laid out for an older format; the next h265d_fit_pic_maps
    // compares it and replaces it if so.
    obj->pstMaps = held == &obj->astMaps[0] ? &obj->astMaps[1] : &obj->astMaps[0];
    return held;
}

}  // namespace h265d
