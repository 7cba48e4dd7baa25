/*
 * Walks the SEI messages of one NAL unit, keeping user data and HDR metadata in the decoder's user
 * data structure and using picture hashes to check decoded output. The parser reads a type and a
 * size, hands the payload to its reader and then moves to the payload's end. A hash is either
 * checked at once or queued on the picture in flight; both ways use the same record of type and
 * plane values. The check hashes each plane again from the stored samples and counts the
 * differences.
 */
#include "player/hevc/syntax/h265d_sei.h"

#include <cstring>

#include "player/hevc/syntax/h265d_md5.h"

namespace h265d {

namespace {
constexpr uint32_t kUserData = 240;
constexpr uint32_t kMasteringDisplay = 137;
constexpr uint32_t kContentLightLevel = 144;
constexpr uint32_t kPictureHash = 132;

// Sums bytes up to and including the first that is not 0xFF, so FF FF 05 gives 255 + 255 + 5 =
// 515. The overread test ends the loop if the data runs out.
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
    // Each message is written from the start of the buffer, so a later one replaces the earlier.
    H265D_UserData* ud = obj->pstUserData;
    // Bytes beyond the buffer are skipped; the length says what was kept.
    const uint32_t keep = size < kUserDataBytes ? size : kUserDataBytes;
    for (uint32_t i = 0; i < keep; i++) {
        ud->aucData[i] = static_cast<uint8_t>(h265d_bs_read_bits(bs, 8));
    }
    // Leaves the reader at the payload's end even when the tail was not kept.
    h265d_bs_skip_bits(bs, static_cast<int>((size - keep) * 8));
    ud->iLength = static_cast<int32_t>(keep);
    if (size > kUserDataBytes) {
        h265d_log(obj, 1,
                  "IOLV265D_Decode : Lens of user data is bigger than MAX user data lens!\n");
    }
}

// Stores the coded integers unscaled, x before y for each primary, in the order the message lists
// them.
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
template <typename P>
void plane_md5(const P* p, int stride, int w, int h, uint8_t digest[16]) {
    H265D_Md5 m;
    h265d_md5_init(&m);
    for (int y = 0; y < h; y++) {
        if (sizeof(P) == 1) {
            // Byte samples can be hashed a row at a time; only w samples are taken, so the padding
            // up to the stride stays out of the digest.
            h265d_md5_update(&m, reinterpret_cast<const uint8_t*>(p + y * stride), w);
            continue;
        }
        for (int x = 0; x < w; x++) {
            // Wider samples are split by hand into low and high byte, which makes the digest
            // independent of the host's byte order.
            const uint8_t le[2] = {static_cast<uint8_t>(p[y * stride + x]),
                                   static_cast<uint8_t>(p[y * stride + x] >> 8)};
            h265d_md5_update(&m, le, 2);
        }
    }
    h265d_md5_final(&m, digest);
}

// CRC-16 (polynomial 0x1021, start 0xFFFF) over the sample bytes, low byte first for
// samples of more than 8 bits, followed by 16 zero bits.
template <typename P>
uint32_t plane_crc(const P* p, int stride, int w, int h) {
    uint32_t crc = 0xFFFF;
    auto feed = [&crc](uint32_t byte) {
        for (int b = 7; b >= 0; b--) {
            const uint32_t msb = (crc >> 15) & 1;
            // The message bit enters at the bottom while the old top bit decides whether the
            // polynomial is applied.
            crc = (((crc << 1) | ((byte >> b) & 1)) & 0xFFFF) ^ (msb * 0x1021);
        }
    };
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const uint32_t v = p[y * stride + x];
            feed(v & 0xFF);
            if (sizeof(P) > 1)
                feed(v >> 8);
        }
    }
    // A bit only affects the polynomial step once it has been shifted up to the top, so 16 more
    // shifts are needed for the last sample to count in full.
    feed(0);
    feed(0);
    return crc;
}

// Sum of the sample bytes, each XORed with a mask of its position, modulo 2^32.
template <typename P>
uint32_t plane_checksum(const P* p, int stride, int w, int h) {
    uint32_t sum = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            // Folds the low and high bytes of both coordinates together: x = 300, y = 2 gives 44 ^
            // 2 ^ 1 ^ 0 = 47. Samples that trade places therefore usually change the sum.
            const uint32_t mask = (x & 0xFF) ^ (y & 0xFF) ^ (x >> 8) ^ (y >> 8);
            const uint32_t v = p[y * stride + x];
            sum += (v & 0xFF) ^ mask;
            if (sizeof(P) > 1)
                sum += (v >> 8) ^ mask;
        }
    }
    return sum;
}

enum HashType { kHashMd5 = 0, kHashCrc = 1, kHashChecksum = 2 };
// Bytes per plane, indexed by HashType; a type must be range-checked before it is used here.
constexpr int kHashBytes[3] = {16, 2, 4};

// The hash of one plane as the message codes it (CRC and checksum most significant byte
// first).
template <typename P>
void plane_hash(int type, const uint8_t* origin, int stride, int w, int h, uint8_t out[16]) {
    // From here the stride counts samples of type P, not bytes.
    const auto* p = reinterpret_cast<const P*>(origin);
    if (type == kHashMd5) {
        plane_md5(p, stride, w, h, out);
        return;
    }
    const uint32_t v =
        type == kHashCrc ? plane_crc(p, stride, w, h) : plane_checksum(p, stride, w, h);
    const int n = kHashBytes[type];
    // A CRC of 0x1234 becomes 0x12, 0x34, ready for a bytewise compare with the message.
    for (int i = 0; i < n; i++)
        out[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

// decoded_picture_hash (MD5, CRC or checksum) of the current picture once it is finished,
// compared with it when asked: at once, or once the picture in flight is done. The hash of a
// skipped picture (a leading picture that cannot be decoded, or one whose first slice was
// refused) is not the current picture's.
void take_picture_hash(IOLV265D_DecObj* obj, H265D_Bitstream* bs, uint32_t size) {
    H265D_DpbPicture* pic = obj->pstCurPic;
    // Returning without reading is fine here, since the caller skips whatever is left of the
    // payload.
    if (!obj->iVerifyHash || obj->iSkipPicture || pic == nullptr || !pic->iDecoded || size < 1) {
        return;
    }
    H265D_PicHash hash = {};
    hash.iType = static_cast<int32_t>(h265d_bs_read_bits(bs, 8));
    // The type is tested first because it indexes kHashBytes. The payload must hold the type byte
    // and three plane hashes: 49 bytes for MD5, 7 for CRC, 13 for the checksum.
    if (hash.iType > kHashChecksum || size < 1 + 3u * kHashBytes[hash.iType]) {
        return;
    }
    for (int c = 0; c < 3; c++) {
        for (int i = 0; i < kHashBytes[hash.iType]; i++)
            hash.aucValue[c][i] = static_cast<uint8_t>(h265d_bs_read_bits(bs, 8));
    }
    if (h265d_in_flight(obj, pic)) {
        // The samples may still be changing, so the hash waits with the picture; it is stored by
        // value because the local one ends with this call.
        obj->pstInFlight->vHashes.push_back(hash);
    } else {
        h265d_check_picture_hash(obj, pic, hash);
    }
}

}  // namespace

// Returns 0 on every path, so a damaged message ends the walk without failing the decode.
int32_t h265d_parse_sei(IOLV265D_DecObj* obj, H265D_Bitstream* bs) {
    do {
        const uint32_t type = read_sei_value(bs);
        const uint32_t size = read_sei_value(bs);
        // The size limit also keeps size * 8 below within the range of iCacheBits.
        if (h265d_bs_overread(bs) || size > static_cast<uint32_t>(bs->iCacheBits / 8)) {
            break;  // a message cut short carries nothing usable
        }
        // Taken before the payload is read, so that the position after it does not depend on how
        // much a reader consumes.
        const int32_t end = bs->iBitPos + static_cast<int32_t>(size * 8);
        switch (type) {
            case kUserData:
                read_user_data(obj, bs, size);
                break;
            case kMasteringDisplay:
                read_mastering_display(obj->pstUserData, bs);
                break;
            case kPictureHash:
                take_picture_hash(obj, bs, size);
                break;
            case kContentLightLevel:
                obj->pstUserData->max_content_light_level = h265d_bs_read_bits(bs, 16);
                obj->pstUserData->max_pic_average_light_level = h265d_bs_read_bits(bs, 16);
                break;
            default:
                break;
        }
        // Passes over payloads of other types in full, and over what a reader left unread.
        h265d_bs_skip_bits(bs, end - bs->iBitPos);
    } while (h265d_bs_more_rbsp_data(bs));
    return 0;
}

void h265d_check_picture_hash(IOLV265D_DecObj* obj, const H265D_DpbPicture* pic,
                              const H265D_PicHash& hash) {
    // Counted once per hash message, whereas mismatches are counted per component, so one message
    // can add up to three.
    obj->iHashChecked++;
    const int n = kHashBytes[hash.iType];
    for (int c = 0; c < 3; c++) {
        // Chroma planes are taken as half the luma size in both directions, as in 4:2:0.
        const int w = c ? pic->iWidth / 2 : pic->iWidth, h = c ? pic->iHeight / 2 : pic->iHeight;
        const int stride = c ? pic->iStrideC : pic->iStrideY;
        uint8_t got[16];
        // Luma and chroma depths are looked at separately; a depth other than 8 means samples
        // stored in 16 bits.
        if ((c ? pic->iBitDepthC : pic->iBitDepthY) == 8) {
            plane_hash<uint8_t>(hash.iType, pic->pucOrg[c], stride, w, h, got);
        } else {
            plane_hash<uint16_t>(hash.iType, pic->pucOrg[c], stride, w, h, got);
        }
        // Only the first n bytes of got were written for this type, so only those are compared.
        if (std::memcmp(hash.aucValue[c], got, n) != 0) {
            obj->iHashMismatches++;
            h265d_log(obj, 1, "IOLV265D_Decode : picture hash mismatch, POC %d, component %d!\n",
                      pic->iPoc, c);
        }
    }
}

}  // namespace h265d
