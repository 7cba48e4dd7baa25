// Bit reader over one NAL unit's RBSP (emulation-prevention bytes already removed).
// Reads past the end return zero bits; iCacheBits goes negative so parsers can tell.
#pragma once

#include <cstdint>

namespace h265d {

struct H265D_Bitstream {
    const uint8_t* pucData;  // first RBSP byte
    int32_t iSize;           // RBSP length in bytes
    int32_t iBitPos;         // bits consumed since the start of the RBSP
    int32_t iCacheBits;      // bits left in the RBSP; negative after an over-read
};

void h265d_bs_init(H265D_Bitstream* bs, const uint8_t* data, int32_t size);
uint32_t h265d_bs_read_bits(H265D_Bitstream* bs, int n);  // 0 <= n <= 32
inline uint32_t h265d_bs_read_bit(H265D_Bitstream* bs) {
    return h265d_bs_read_bits(bs, 1);
}
void h265d_bs_skip_bits(H265D_Bitstream* bs, int n);
void h265d_bs_byte_align(H265D_Bitstream* bs);
uint32_t h265d_bs_read_ue(H265D_Bitstream* bs);  // 0xFFFFFFFF when the data ends in the prefix
int32_t h265d_bs_read_se(H265D_Bitstream* bs);   // 0x7FFFFFFF when the data ends in the prefix
int h265d_bs_more_rbsp_data(const H265D_Bitstream* bs);
inline bool h265d_bs_overread(const H265D_Bitstream* bs) {
    return bs->iCacheBits < 0;
}
// A value derived in 64 bits as a message prints it: within the range of int.
inline int h265d_printed(int64_t v) {
    return static_cast<int>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}
// A coded *_div2 offset as it is stored and reported: twice the value.
inline int h265d_doubled(int32_t div2) {
    return h265d_printed(int64_t{div2} * 2);
}
// Ceil(Log2(n)): the bits of an index below n (0 for n <= 1).
inline int h265d_ceil_log2(uint32_t n) {
    int bits = 0;
    while (bits < 32 && (uint64_t{1} << bits) < n)
        bits++;
    return bits;
}

}  // namespace h265d
