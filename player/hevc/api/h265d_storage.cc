#include "player/hevc/api/h265d_storage.h"

#include "player/hevc/base/h265d_slice_ctx.h"
#include "player/hevc/filters/h265d_filters.h"

namespace h265d {

namespace {

constexpr uint32_t kAlign = 64;

size_t round64(size_t n) {
    return (n + 63) & ~size_t{63};
}

template <typename T>
T* pool_array(IOLV265D_DecObj* obj, size_t count) {
    return static_cast<T*>(h265d_pool_alloc(&obj->stPool, count * sizeof(T), kAlign));
}

// Records of one kind in one block, each rounded up to 64 bytes; slot i points to record i.
template <typename T>
void alloc_slots(IOLV265D_DecObj* obj, T** slots, int count) {
    const size_t stride = round64(sizeof(T));
    auto* block = static_cast<uint8_t*>(h265d_pool_alloc(&obj->stPool, stride * count, kAlign));
    for (int i = 0; i < count && block != nullptr; i++) {
        slots[i] = reinterpret_cast<T*>(block + stride * i);
    }
}

void alloc_pps_slots(IOLV265D_DecObj* obj) {
    const int cols = obj->iMaxWidth / 16;
    const int rows = obj->iMaxHeight / 16;
    obj->iTableCols = cols;
    obj->iTableRows = rows;
    alloc_slots(obj, obj->apstPPS, obj->iMaxPPSNum);
    obj->piColWidth = pool_array<int32_t>(obj, cols);
    obj->piRowHeight = pool_array<int32_t>(obj, rows);
    const size_t n = obj->iMaxPPSNum;
    const size_t ctbs = round64(static_cast<size_t>(cols) * rows * sizeof(int32_t)) / 4;
    int32_t* col_bd = pool_array<int32_t>(obj, n * (cols + 1));
    int32_t* row_bd = pool_array<int32_t>(obj, n * (rows + 1));
    int32_t* rs_to_ts = pool_array<int32_t>(obj, n * ctbs);
    int32_t* ts_to_rs = pool_array<int32_t>(obj, n * ctbs);
    int32_t* tile_id = pool_array<int32_t>(obj, n * ctbs);
    if (!obj->stPool.iOk) {
        return;
    }
    for (size_t i = 0; i < n; i++) {
        H265D_PPS* pps = obj->apstPPS[i];
        pps->piColBd = col_bd + i * (cols + 1);
        pps->piRowBd = row_bd + i * (rows + 1);
        pps->piCtbAddrRsToTs = rs_to_ts + i * ctbs;
        pps->piCtbAddrTsToRs = ts_to_rs + i * ctbs;
        pps->piTileId = tile_id + i * ctbs;
    }
}

void alloc_dpb(IOLV265D_DecObj* obj) {
    const int bytes = obj->iBitDepth > 8 ? 2 : 1;
    obj->iStrideY = obj->iMaxWidth + 2 * kPadX;
    obj->iStrideC = obj->iStrideY / 2;
    obj->iPlaneRows = obj->iMaxHeight + 2 * kPadY;
    const size_t luma = static_cast<size_t>(obj->iStrideY) * obj->iPlaneRows * bytes;
    const size_t picture = round64(luma + luma / 2);
    obj->iDpbSize = obj->iMaxRefNum + 2;
    const size_t col =
        round64(sizeof(H265D_ColMotion) * (obj->iMaxWidth / 16) * (obj->iMaxHeight / 16));
    auto* col_block =
        static_cast<uint8_t*>(h265d_pool_alloc(&obj->stPool, col * obj->iDpbSize, kAlign));
    for (int i = 0; i < obj->iDpbSize; i++) {
        H265D_DpbPicture& p = obj->astDpb[i];
        p.pucBuf = pool_array<uint8_t>(obj, picture);
        p.puiCuStats = pool_array<uint32_t>(obj, 18);
        p.pucUserData = pool_array<uint8_t>(obj, kUserDataBytes);
        p.iMinSliceType = 2;
        if (!obj->stPool.iOk)
            return;
        p.pstColMotion = reinterpret_cast<H265D_ColMotion*>(col_block + col * i);
        p.pucOrg[0] = p.pucBuf + (static_cast<size_t>(kPadY) * obj->iStrideY + kPadX) * bytes;
        uint8_t* u = p.pucBuf + luma;
        uint8_t* v = u + luma / 4;
        p.pucOrg[1] = u + (static_cast<size_t>(kPadY / 2) * obj->iStrideC + kPadX / 2) * bytes;
        p.pucOrg[2] = v + (static_cast<size_t>(kPadY / 2) * obj->iStrideC + kPadX / 2) * bytes;
    }
    obj->pucSaoLines =
        pool_array<uint8_t>(obj, h265d_sao_lines_bytes(obj->iMaxWidth, obj->iBitDepth));
    obj->piRowCtus = pool_array<int32_t>(obj, obj->iMaxHeight / 16 + 1);
    obj->pucWppCtx = pool_array<uint8_t>(obj, (obj->iMaxHeight / 16 + 1) * kCabacContexts);
    obj->piEntryPoints = pool_array<int32_t>(obj, obj->iMaxHeight / 16 + 1);
}

void alloc_maps(IOLV265D_DecObj* obj) {
    obj->iMapStride = obj->iMaxWidth / 4;
    const size_t blocks = static_cast<size_t>(obj->iMapStride) * (obj->iMaxHeight / 4);
    obj->pucCuFlags = pool_array<uint8_t>(obj, blocks);
    obj->pucCtDepth = pool_array<uint8_t>(obj, blocks);
    obj->pucIntraMode = pool_array<uint8_t>(obj, blocks);
    obj->pcQpY = pool_array<int8_t>(obj, blocks);
    obj->pucEdges = pool_array<uint8_t>(obj, blocks);
    obj->pstMotion = pool_array<H265D_MotionRecord>(obj, blocks);
    const size_t ctbs = static_cast<size_t>(obj->iMaxWidth / 16) * (obj->iMaxHeight / 16);
    obj->pstCtbFilter = pool_array<H265D_CtbFilter>(obj, ctbs);
    obj->pstSao = pool_array<H265D_SaoParam>(obj, ctbs);
    obj->pstSliceCtx = pool_array<H265D_SliceCtx>(obj, 1);
}

}  // namespace

uint32_t h265d_stream_capacity(int32_t width, int32_t height) {
    const uint32_t area = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    return area > 2088960u ? 3 * area : 3133440u;
}

void h265d_alloc_storage(IOLV265D_DecObj* obj) {
    alloc_slots(obj, obj->apstVPS, obj->iMaxVPSNum);
    obj->pstCurVPS = nullptr;
    alloc_slots(obj, obj->apstSPS, obj->iMaxSPSNum);
    obj->pstCurSPS = nullptr;
    alloc_pps_slots(obj);
    obj->pstCurPPS = nullptr;
    obj->pstUserData = pool_array<H265D_UserData>(obj, 1);
    alloc_dpb(obj);
    alloc_maps(obj);
    obj->uiStreamCapacity = h265d_stream_capacity(obj->iMaxWidth, obj->iMaxHeight);
    obj->pucStream = pool_array<uint8_t>(obj, obj->uiStreamCapacity);
}

}  // namespace h265d
