/*
 * Walks the messages of an SEI NAL unit: reads a type and a size for each, hands the payload to a
 * reader chosen by type, then moves to the payload's end before looking for more. User data,
 * mastering display and light level values land in obj->pstUserData, where a later message of the
 * same kind overwrites an earlier one. The picture hash is instead checked against obj->pstCurPic,
 * so it works when that picture is already decoded by the time the message is parsed. Mismatches
 * are counted and logged but never fail the parse.
 */
#include "player/hevc/h265d_sei.h"

#include <cstring>

#include "player/hevc/h265d_md5.h"

namespace h265d {

namespace {
constexpr uint32_t kUserData = 240;
constexpr uint32_t kMasteringDisplay = 137;
constexpr uint32_t kContentLightLevel = 144;
constexpr uint32_t kPictureHash = 132;

// Each 0xFF byte adds 255 and the first other byte ends the number: FF FF 05 gives 255 + 255 + 5 =
// 515. The overread test stops the loop when the data runs out in the middle of a run of 0xFF.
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

// Reads 24 bytes in stream order: three x/y pairs of 16 bits (12 bytes), the white point (4) and
// two 32-bit luminances (8), the maximum before the minimum.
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
// Hashes w samples per row, so stride padding stays out of the digest. stride counts samples of
// type P, not bytes.
template <typename P>
void plane_md5(const uint8_t* origin, int stride, int w, int h, uint8_t digest[16]) {
    H265D_Md5 m;
    h265d_md5_init(&m);
    const auto* p = reinterpret_cast<const P*>(origin);
    for (int y = 0; y < h; y++) {
        if (sizeof(P) == 1) {
            h265d_md5_update(&m, reinterpret_cast<const uint8_t*>(p + y * stride), w);
            continue;
        }
        // Wider samples are hashed low byte first whatever the host byte order: 0x0203 goes in as
        // 03, 02.
        for (int x = 0; x < w; x++) {
            const uint8_t le[2] = {static_cast<uint8_t>(p[y * stride + x]),
                                   static_cast<uint8_t>(p[y * stride + x] >> 8)};
            h265d_md5_update(&m, le, 2);
        }
    }
    h265d_md5_final(&m, digest);
}

// decoded_picture_hash with MD5: compared with the finished current picture when asked.
void check_picture_hash(IOLV265D_DecObj* obj, H265D_Bitstream* bs, uint32_t size) {
    const H265D_DpbPicture* pic = obj->pstCurPic;
    // 1 + 3 * 16 = 49 bytes: a method byte and one 16-byte digest per component. The method byte
    // is read last, after the tests that need no stream data; 0 selects MD5, and other methods are
    // left unchecked.
    if (!obj->iVerifyHash || size < 1 + 3 * 16 || pic == nullptr || !pic->iDecoded ||
        h265d_bs_read_bits(bs, 8) != 0) {
        return;
    }
    // Counted once per message, while mismatches are counted per component, so one checked picture
    // can add up to three to iHashMismatches.
    obj->iHashChecked++;
    for (int c = 0; c < 3; c++) {
        uint8_t want[16];
        for (uint8_t& b : want)
            b = static_cast<uint8_t>(h265d_bs_read_bits(bs, 8));
        // Chroma planes have half the luma size both ways: 1920x1080 luma goes with 960x540
        // chroma.
        const int w = c ? pic->iWidth / 2 : pic->iWidth, h = c ? pic->iHeight / 2 : pic->iHeight;
        const int stride = c ? pic->iStrideC : pic->iStrideY;
        uint8_t got[16];
        if ((c ? pic->iBitDepthC : pic->iBitDepthY) == 8) {
            plane_md5<uint8_t>(pic->pucOrg[c], stride, w, h, got);
        } else {
            plane_md5<uint16_t>(pic->pucOrg[c], stride, w, h, got);
        }
        if (std::memcmp(want, got, 16) != 0) {
            obj->iHashMismatches++;
            h265d_log(obj, 1, "IOLV265D_Decode : picture hash mismatch, POC %d, component %d!\n",
                      pic->iPoc, c);
        }
    }
}

}  // namespace

int32_t h265d_parse_sei(IOLV265D_DecObj* obj, H265D_Bitstream* bs) {
    do {
        const uint32_t type = read_sei_value(bs);
        const uint32_t size = read_sei_value(bs);
        if (h265d_bs_overread(bs) || size > static_cast<uint32_t>(bs->iCacheBits / 8)) {
            break;  // a message cut short carries nothing usable
        }
        // Fixed before the payload is read, because the readers consume different amounts:
        // check_picture_hash may return without taking a bit, and unknown types take none. The
        // skip after the switch covers what is left.
        const int32_t end = bs->iBitPos + static_cast<int32_t>(size * 8);
        switch (type) {
            case kUserData:
                read_user_data(obj, bs, size);
                break;
            case kMasteringDisplay:
                read_mastering_display(obj->pstUserData, bs);
                break;
            case kPictureHash:
                check_picture_hash(obj, bs, size);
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
    // Also reached after a message cut short, so the return value does not tell the caller that
    // anything was dropped.
    return 0;
}

}  // namespace h265d
