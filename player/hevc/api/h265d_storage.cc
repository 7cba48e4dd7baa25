#include "player/hevc/api/h265d_storage.h"

#include <algorithm>

#include "player/hevc/base/h265d_slice_ctx.h"

namespace h265d {

namespace {

// The stream buffer a decoder starts with: room for a large access unit of a camera stream.
constexpr uint32_t kFirstStreamBytes = 256 * 1024;

}  // namespace

uint32_t h265d_stream_capacity(int32_t width, int32_t height) {
    const uint32_t area = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    return area > 2088960u ? 3 * area : 3133440u;
}

void h265d_alloc_storage(IOLV265D_DecObj* obj) {
    obj->pstMaps = &obj->astMaps[0];
    obj->pstUserData = static_cast<H265D_UserData*>(
        h265d_pool_alloc(&obj->stPool, sizeof(H265D_UserData), kPoolAlign));
    obj->pstSliceCtx = static_cast<H265D_SliceCtx*>(
        h265d_pool_alloc(&obj->stPool, sizeof(H265D_SliceCtx), kPoolAlign));
    obj->uiStreamLimit = h265d_stream_capacity(obj->iMaxWidth, obj->iMaxHeight);
    obj->uiStreamCapacity = std::min(kFirstStreamBytes, obj->uiStreamLimit);
    obj->pucStream = static_cast<uint8_t*>(
        h265d_pool_alloc(&obj->stPool, obj->uiStreamCapacity, kPoolAlign, H265D_Fill::kUnset));
}

void h265d_make_stream_room(IOLV265D_DecObj* obj, uint32_t more) {
    // Short of the limit or of memory, what fits is taken and a longer unit is lost.
    h265d_pool_fit(&obj->stPool, &obj->pucStream, &obj->uiStreamCapacity, obj->uiStreamHeld,
                   std::min(uint64_t{obj->uiStreamHeld} + more, uint64_t{obj->uiStreamLimit}),
                   obj->uiStreamLimit);
}

}  // namespace h265d
