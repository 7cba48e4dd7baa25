#include "player/hevc/h265d_sei.h"

namespace h265d {

namespace {
constexpr uint32_t kUserData = 240;
constexpr uint32_t kMasteringDisplay = 137;
constexpr uint32_t kContentLightLevel = 144;

uint32_t read_sei_value(H265D_Bitstream* bs) {
    uint32_t v = 0;
    uint32_t byte = h265d_bs_read_bits(bs, 8);
    while (byte == 0xFF && !h265d_bs_overread(bs)) {
        v += 255;
        byte = h265d_bs_read_bits(bs, 8);
    }
    return v + byte;
}

void read_user_data(IOLV265D_DecObj* obj, H265D_Bitstream* bs, uint32_t size) {
    H265D_UserData* ud = obj->pstUserData;
    // Bytes beyond the buffer are skipped; the length says what was kept.
    const uint32_t keep = size < kUserDataBytes ? size : kUserDataBytes;
    for (uint32_t i = 0; i < keep; i++) {
        ud->aucData[i] = static_cast<uint8_t>(h265d_bs_read_bits(bs, 8));
    }
    h265d_bs_skip_bits(bs, static_cast<int>((size - keep) * 8));
    ud->iLength = static_cast<int32_t>(keep);
    if (size > kUserDataBytes) {
        h265d_log(obj, 1,
                  "IOLV265D_Decode : Lens of user data is bigger than MAX user data lens!\n");
    }
}

void read_mastering_display(H265D_UserData* ud, H265D_Bitstream* bs) {
    for (int c = 0; c < 3; c++) {
        ud->display_primaries_x[c] = h265d_bs_read_bits(bs, 16);
        ud->display_primaries_y[c] = h265d_bs_read_bits(bs, 16);
    }
    ud->white_point_x = h265d_bs_read_bits(bs, 16);
    ud->white_point_y = h265d_bs_read_bits(bs, 16);
    ud->max_display_mastering_luminance = h265d_bs_read_bits(bs, 32);
    ud->min_display_mastering_luminance = h265d_bs_read_bits(bs, 32);
}
}  // namespace

int32_t h265d_parse_sei(IOLV265D_DecObj* obj, H265D_Bitstream* bs) {
    do {
        const uint32_t type = read_sei_value(bs);
        const uint32_t size = read_sei_value(bs);
        if (h265d_bs_overread(bs) || size > static_cast<uint32_t>(bs->iCacheBits / 8)) {
            break;  // a message cut short carries nothing usable
        }
        const int32_t end = bs->iBitPos + static_cast<int32_t>(size * 8);
        switch (type) {
            case kUserData:
                read_user_data(obj, bs, size);
                break;
            case kMasteringDisplay:
                read_mastering_display(obj->pstUserData, bs);
                break;
            case kContentLightLevel:
                obj->pstUserData->max_content_light_level = h265d_bs_read_bits(bs, 16);
                obj->pstUserData->max_pic_average_light_level = h265d_bs_read_bits(bs, 16);
                break;
            default:
                break;
        }
        h265d_bs_skip_bits(bs, end - bs->iBitPos);
    } while (h265d_bs_more_rbsp_data(bs));
    return 0;
}

}  // namespace h265d
