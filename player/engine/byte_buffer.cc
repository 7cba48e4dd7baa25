/*
 * Keeps one heap block together with a length that says how much of it is valid. allocate() must
 * have succeeded before assign() can store anything.
 */
#include "player/engine/byte_buffer.h"

#include <cstring>
#include <new>
#include <utility>

bool ByteBuffer::allocate(int n) {
    if (n <= 0) {
        return false;
    }
    // release() leaves capacity_ as it was, so a matching capacity alone doesn't prove that a
    // block exists; base_ has to be tested too.
    if (!base_ || capacity_ != n) {
        release();
        base_ = new (std::nothrow) uint8_t[n];
        if (!base_) {
            return false;
        }
        capacity_ = n;
    }
    std::memset(base_, 0, static_cast<size_t>(n));
    data_ = base_;
    length_ = 0;
    return true;
}

void ByteBuffer::release() {
    delete[] base_;
    base_ = nullptr;
    data_ = nullptr;
}

void ByteBuffer::setLength(unsigned n) {
    length_ = n < static_cast<unsigned>(capacity_) ? static_cast<int>(n) : capacity_;
}

bool ByteBuffer::assign(const uint8_t* bytes, unsigned n) {
    if (!bytes || !base_ || n > static_cast<unsigned>(capacity_)) {
        return false;
    }
    // memmove allows the source to overlap the block, as when a buffer is assigned to itself.
    std::memmove(base_, bytes, n);
    length_ = static_cast<int>(n);
    return true;
}

void ByteBuffer::swap(ByteBuffer& other) {
    std::swap(base_, other.base_);
    std::swap(data_, other.data_);
    std::swap(capacity_, other.capacity_);
    std::swap(length_, other.length_);
}
