/*
 * Manages a frame's payload, which is owned exactly when data_ is set and capacity_ is above 0.
 * Allocation, release and both kinds of assignment rely on that test, so the two members must
 * change together.
 */
#include "player/engine/media_frame.h"

#include <cstring>
#include <new>

MediaFrame::~MediaFrame() {
    freeData();
}

MediaFrame& MediaFrame::setPrivateInfo(const uint8_t* info, int length) {
    privateInfo_ = info;
    // Only the low byte is kept: a length of 300 would become 44.
    privateInfoLength_ = static_cast<uint8_t>(length);
    return *this;
}

bool MediaFrame::allocData(uint32_t n) {
    if (ownsData()) {
        return false;
    }
    uint8_t* buffer = new (std::nothrow) uint8_t[n == 0 ? 1 : n];
    if (!buffer) {
        return false;
    }
    data_ = buffer;
    // Recording at least 1 is what marks even an empty allocation as owned, so that freeData()
    // deletes it.
    capacity_ = n == 0 ? 1 : n;
    return true;
}

void MediaFrame::freeData() {
    if (ownsData()) {
        delete[] data_;
    }
    data_ = nullptr;
    dataLength_ = 0;
    capacity_ = 0;
}

bool MediaFrame::setDataRef(const uint8_t* data, uint32_t length) {
    if (!data) {
        return false;
    }
    // An owned buffer left in place would later be freed through the
    // borrowed pointer.
    if (ownsData()) {
        // Besides deleting the block, this zeroes capacity_, which makes the new pointer count as
        // borrowed.
        freeData();
    }
    // Borrowed payloads are never written through this frame.
    data_ = const_cast<uint8_t*>(data);
    dataLength_ = length;
    return true;
}

bool MediaFrame::copyData(const uint8_t* source, uint32_t length) {
    if (!source || !ownsData() || length > capacity_) {
        return false;
    }
    std::memcpy(data_, source, length);
    dataLength_ = length;
    return true;
}

void MediaFrame::copyFields(const MediaFrame& other) {
    info_ = other.info_;
    // Only the pointer is copied, so even after assignDeep() the private-info block must outlive
    // this frame.
    privateInfo_ = other.privateInfo_;
    privateInfoLength_ = other.privateInfoLength_;
}

void MediaFrame::assignShallow(const MediaFrame& other) {
    if (this == &other) {
        return;
    }
    copyFields(other);
    setDataRef(other.data_, other.dataLength_);
}

bool MediaFrame::assignDeep(const MediaFrame& other) {
    if (this == &other) {
        return true;
    }
    copyFields(other);
    if (other.dataLength_ == 0) {
        return true;
    }
    // A large enough owned block is reused. With a capacity of 1000, a 600-byte payload needs no
    // allocation, but 1200 bytes do.
    if (!ownsData() || capacity_ < other.dataLength_) {
        freeData();
        if (!allocData(other.dataLength_)) {
            return false;
        }
    }
    return copyData(other.data_, other.dataLength_);
}
