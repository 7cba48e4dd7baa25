/*
 * Sizes and allocates the single memory block behind a DPB slot. carve_slot runs twice over the
 * same layout, first without memory to measure it, then with the block to set the pointers, so
 * both passes must take the same pieces in the same order.
 */
#include "player/hevc/picture/h265d_pic_store.h"

namespace h265d {

namespace {

constexpr int kCuCounters = 18;

int32_t round64(int32_t n) {
    return (n + 63) & ~63;
}

// Lays the slot's memory out in `block` (null: measures it) and points the slot at it.
size_t carve_slot(H265D_DpbPicture* pic, const H265D_PicFormat& f, uint8_t* block) {
    H265D_Carver c(block);
    const int32_t bytes = f.iBytes;
    pic->iStrideY = f.iWidth + 2 * kPadX;
    pic->iStrideC = pic->iStrideY / 2;
    const size_t luma = static_cast<size_t>(pic->iStrideY) * (f.iHeight + 2 * kPadY) * bytes;
    pic->pucBuf = c.take<uint8_t>(luma + luma / 2);
    // One record per 16x16 block. Sides rounded up to 64 cover the count store_col_motion uses:
    // height 1080 is stored as 1088, giving 68 rows, the same as (1080 + 15) >> 4.
    pic->pstColMotion =
        c.take<H265D_ColMotion>(static_cast<size_t>(f.iWidth / 16) * (f.iHeight / 16));
    pic->puiCuStats = c.take<uint32_t>(kCuCounters);
    pic->pucUserData = c.take<uint8_t>(kUserDataBytes);
    if (block != nullptr) {
        uint8_t* u = pic->pucBuf + luma;
        const size_t chroma_org = (static_cast<size_t>(kPadY / 2) * pic->iStrideC + kPadX / 2);
        pic->pucOrg[0] = pic->pucBuf + (static_cast<size_t>(kPadY) * pic->iStrideY + kPadX) * bytes;
        pic->pucOrg[1] = u + chroma_org * bytes;
        pic->pucOrg[2] = u + luma / 4 + chroma_org * bytes;
    }
    return c.used();
}

}  // namespace

H265D_PicFormat h265d_pic_format(const H265D_SPS* sps) {
    return {round64(sps->pic_width_in_luma_samples), round64(sps->pic_height_in_luma_samples),
            sps->BitDepthY > 8 || sps->BitDepthC > 8 ? 2 : 1};
}

int32_t h265d_fit_slot(IOLV265D_DecObj* obj, H265D_DpbPicture* pic) {
    const H265D_PicFormat format = h265d_pic_format(obj->pstCurSPS);
    if (pic->pucBuf != nullptr && pic->stFormat == format) {
        return 0;
    }
    h265d_pool_release(&obj->stPool, pic->pucBuf);
    // Cleared before the new block is taken, so that after a failure the slot no longer claims the
    // format of the memory it gave back.
    pic->stFormat = {};
    auto* block = static_cast<uint8_t*>(
        h265d_pool_take(&obj->stPool, carve_slot(pic, format, nullptr), H265D_Fill::kUnset));
    carve_slot(pic, format, block);
    if (block == nullptr) {
        h265d_log(obj, 0, "IOLV265D_Decode : failed to allocate DPB!\n");
        return static_cast<int32_t>(IOLV265D_ERR_SLICE);
    }
    pic->stFormat = format;
    return 0;
}

}  // namespace h265d
