/*
 * Holds a payload that is either borrowed or owned, with ownsData_ deciding whether release()
 * deletes it. Copying works only into a buffer from allocData().
 */
#include "player/engine/input_frame_info.h"

#include <cstring>
#include <new>

InputFrameInfo::~InputFrameInfo() {
    release();
}

void InputFrameInfo::release() {
    if (ownsData_) {
        delete[] data_;
    }
    ownsData_ = false;
    data_ = nullptr;
    capacity_ = 0;
}

void InputFrameInfo::setDataRef(const uint8_t* data, uint32_t length) {
    // Borrowing replaces an owned buffer; release it rather than lose it.
    release();
    data_ = const_cast<uint8_t*>(data);
    dataLength_ = length;
}

bool InputFrameInfo::allocData(uint32_t n) {
    // A borrowed pointer blocks allocation too; setDataRef() with null clears it.
    if (data_) {
        return false;
    }
    // A request for 0 bytes still gets a real block, but capacity_ stays 0.
    data_ = new (std::nothrow) uint8_t[n == 0 ? 1 : n];
    if (!data_) {
        return false;
    }
    capacity_ = n;
    ownsData_ = true;
    return true;
}

bool InputFrameInfo::copyData(const uint8_t* source, uint32_t length) {
    if (!source || !data_ || !ownsData_ || length > capacity_) {
        return false;
    }
    std::memcpy(data_, source, length);
    dataLength_ = length;
    return true;
}
