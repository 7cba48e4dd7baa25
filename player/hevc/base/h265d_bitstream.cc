#include "player/hevc/base/h265d_bitstream.h"

namespace h265d {

void h265d_bs_init(H265D_Bitstream* bs, const uint8_t* data, int32_t size) {
    bs->pucData = data;
    bs->iSize = size < 0 ? 0 : size;
    bs->iBitPos = 0;
    bs->iCacheBits = bs->iSize * 8;
}

static uint32_t peek_bits(const H265D_Bitstream* bs, int n) {
    // Gather the bytes under the window; bytes past the end read as zero.
    uint64_t window = 0;
    int byte = bs->iBitPos >> 3;
    for (int i = 0; i < 5; i++) {
        window <<= 8;
        if (byte + i < bs->iSize) {
            window |= bs->pucData[byte + i];
        }
    }
    window <<= 24 + (bs->iBitPos & 7);
    return static_cast<uint32_t>(window >> (64 - n));
}

uint32_t h265d_bs_read_bits(H265D_Bitstream* bs, int n) {
    // A field of 0 bits (an index into a single entry) reads as 0.
    uint32_t v = n > 0 ? peek_bits(bs, n) : 0;
    bs->iBitPos += n;
    bs->iCacheBits -= n;
    return v;
}

void h265d_bs_skip_bits(H265D_Bitstream* bs, int n) {
    bs->iBitPos += n;
    bs->iCacheBits -= n;
}

void h265d_bs_byte_align(H265D_Bitstream* bs) {
    int skip = (-bs->iBitPos) & 7;
    if (skip > bs->iCacheBits) {
        skip = bs->iCacheBits > 0 ? bs->iCacheBits : 0;
    }
    bs->iBitPos += skip;
    bs->iCacheBits -= skip;
}

uint32_t h265d_bs_read_ue(H265D_Bitstream* bs) {
    int zeros = 0;
    while (h265d_bs_read_bit(bs) == 0) {
        if (bs->iCacheBits < 0 || zeros == 32) {
            return 0xFFFFFFFFu;
        }
        zeros++;
    }
    if (zeros == 0) {
        return 0;
    }
    uint64_t v = (uint64_t{1} << zeros) - 1 + h265d_bs_read_bits(bs, zeros);
    return v > 0xFFFFFFFEu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

int32_t h265d_bs_read_se(H265D_Bitstream* bs) {
    uint32_t k = h265d_bs_read_ue(bs);
    if (k == 0xFFFFFFFFu) {
        return 0x7FFFFFFF;
    }
    if (k & 1) {
        return static_cast<int32_t>((k + 1) / 2);
    }
    return -static_cast<int32_t>(k / 2);
}

int h265d_bs_more_rbsp_data(const H265D_Bitstream* bs) {
    // More data remains when a 1 bit follows the read position other than the final
    // rbsp_stop_one_bit (the last 1 bit of the RBSP).
    int last = bs->iSize - 1;
    while (last >= 0 && bs->pucData[last] == 0) {
        last--;
    }
    if (last < 0) {
        return 0;
    }
    int stop_bit = last * 8 + 7;
    for (uint8_t b = bs->pucData[last]; (b & 1) == 0; b >>= 1) {
        stop_bit--;
    }
    return bs->iBitPos < stop_bit ? 1 : 0;
}

}  // namespace h265d
