/*
 * Finds start codes by searching for their 01 byte, and cuts a byte stream into the units between
 * them. UnitScanner's constructor moves past the first prefix; Next() then searches for the
 * following one, which ends the current unit and places next_ behind it.
 */
#include "player/bitstream/annex_b.h"

#include <cstring>

namespace annexb {

size_t FindStartCode(const uint8_t* data, size_t size, size_t from) {
    // The 01 is rarer than the zeros: look for it and check the two before.
    for (size_t at = from + 2; at < size; ++at) {
        const void* one = std::memchr(data + at, 1, size - at);
        if (one == nullptr) {
            return size;
        }
        at = static_cast<const uint8_t*>(one) - data;
        if (data[at - 1] == 0 && data[at - 2] == 0) {
            return at - 2;
        }
    }
    return size;
}

size_t FindFourByteStartCode(const uint8_t* data, size_t size, size_t from) {
    // Starting one byte in keeps data[prefix - 1] at or after from: for 00 00 00 01 the prefix is
    // found at 1 and 0 is returned.
    for (size_t at = from + 1; at < size;) {
        const size_t prefix = FindStartCode(data, size, at);
        if (prefix == size || data[prefix - 1] == 0) {
            return prefix == size ? size : prefix - 1;
        }
        at = prefix + 1;
    }
    return size;
}

size_t TrimTrailingZeros(const uint8_t* data, size_t size) {
    while (size > 0 && data[size - 1] == 0) {
        --size;
    }
    return size;
}

UnitScanner::UnitScanner(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {
    const size_t start = FindStartCode(data_, size_, 0);
    next_ = start < size_ ? start + 3 : size_;
}

bool UnitScanner::Next(Unit* unit) {
    if (next_ >= size_) {
        return false;
    }
    // 00 00 01 67 42 00 00 00 01 68 yields the units 67 42 00 and 68.
    const size_t begin = next_;
    const size_t code = FindStartCode(data_, size_, begin);
    next_ = code < size_ ? code + 3 : size_;
    unit->data = data_ + begin;
    unit->size = code - begin;
    return true;
}

}  // namespace annexb
