/*
 * Reads bits from a bounded buffer and builds the Exp-Golomb codes on top of readBits(). position_
 * never passes bitBound_, which keeps the unsigned differences in the bounds checks from wrapping.
 * A failed read sets overrun_ for good, so callers can read a run of fields and test once.
 */
#include "player/bitstream/h264_bit_reader.h"

uint32_t H264BitReader::bitAt(size_t position) const {
    return (data_[position / 8] >> (7 - position % 8)) & 1u;
}

uint32_t H264BitReader::readBits(int count) {
    if (count < 1 || count > 32 || bitBound_ - position_ < static_cast<size_t>(count)) {
        overrun_ = true;
        return 0;
    }
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 1) | bitAt(position_ + i);
    }
    position_ += count;
    return value;
}

void H264BitReader::skipBits(size_t count) {
    if (bitBound_ - position_ < count) {
        overrun_ = true;
        return;
    }
    position_ += count;
}

uint32_t H264BitReader::readUe() {
    // Exp-Golomb codes longer than 32 information bits do not fit the value:
    // they fail like a read past the end.
    int zeros = 0;
    size_t scan = position_;
    while (scan < bitBound_ && bitAt(scan) == 0) {
        ++zeros;
        ++scan;
    }
    if (scan >= bitBound_ || zeros > 31 || bitBound_ - scan - 1 < static_cast<size_t>(zeros)) {
        overrun_ = true;
        return 0;
    }
    position_ = scan + 1;
    // For 00101 there are two zeros, the info bits 01 give 1, and the result is 3 + 1 = 4.
    // readBits(0) would fail, hence the separate case.
    uint32_t info = zeros == 0 ? 0 : readBits(zeros);
    return (1u << zeros) - 1 + info;
}

int32_t H264BitReader::readSe() {
    // Codes 1, 2, 3, 4 become 1, -1, 2, -2; readUe() yields at most 2^32 - 2, so k + 1 does not
    // wrap.
    uint32_t k = readUe();
    if (k & 1u) {
        return static_cast<int32_t>((k + 1) / 2);
    }
    return -static_cast<int32_t>(k / 2);
}
