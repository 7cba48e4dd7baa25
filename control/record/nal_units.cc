#include "control/record/nal_units.h"

#include <cstring>

#include "control/record/frame_block.h"

namespace record {

namespace {

// Offset of the first 00 00 01 at or after from, or size.
size_t FindStartCode(const uint8_t* data, size_t size, size_t from) {
    size_t at = from + 2;
    while (at < size) {
        const void* one = std::memchr(data + at, 1, size - at);
        if (one == nullptr) {
            return size;
        }
        at = static_cast<const uint8_t*>(one) - data;
        if (data[at - 1] == 0 && data[at - 2] == 0) {
            return at - 2;
        }
        ++at;
    }
    return size;
}

}  // namespace

NalUnitReader::NalUnitReader(const uint8_t* data, size_t size, uint8_t codec)
    : data_(data), size_(data ? size : 0), h265_(codec == kCodecH265) {
    const size_t start = FindStartCode(data_, size_, 0);
    next_ = start < size_ ? start + 3 : size_;
}

bool NalUnitReader::Next(NalUnit* unit) {
    while (next_ < size_) {
        const size_t begin = next_;
        const size_t code = FindStartCode(data_, size_, begin);
        next_ = code < size_ ? code + 3 : size_;
        size_t end = code;
        while (end > begin && data_[end - 1] == 0) {
            --end;
        }
        if (end > begin) {
            unit->data = data_ + begin;
            unit->size = end - begin;
            unit->type = h265_ ? (data_[begin] >> 1) & 0x3F : data_[begin] & 0x1F;
            return true;
        }
    }
    return false;
}

}  // namespace record
