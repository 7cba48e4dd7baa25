/*
 * Passes one answer from the receive thread to a waiting reader and keeps its frame block. Arm
 * clears the flags, Offer has Keep store the first answer and sets the event, and Wait turns the
 * flags into a result. Current then describes the kept block.
 */
#include "netsdk/wire/frame_answer.h"

#include <cstring>
#include <new>

#include "netsdk/olvnetsdk.h"
#include "netsdk/wire/frame_header.h"

namespace NETSDK {

void CFrameAnswer::Arm() {
    VELDRA::CVAutoLock hold(&lock_);
    // Drops a signal left by an earlier Wake or late answer, which would end the next Wait at
    // once.
    arrived_.Reset();
    armed_ = true;
    answered_ = false;
    lost_ = false;
    result_ = kRequestResult;
}

void CFrameAnswer::Disarm() {
    VELDRA::CVAutoLock hold(&lock_);
    armed_ = false;
}

bool CFrameAnswer::Offer(const DeviceMessageHeader& header, const uint8_t* payload,
                         uint32_t length) {
    VELDRA::CVAutoLock hold(&lock_);
    if (!armed_ || answered_) {
        return false;
    }
    result_ = header.result == 0 ? Keep(payload, length) : header.result;
    answered_ = true;
    arrived_.Set();
    return true;
}

uint32_t CFrameAnswer::Keep(const uint8_t* payload, uint32_t length) {
    if (length == 0) {
        length_ = 0;  // an empty answer hands out no frame, never the last one again
        return 0;
    }
    DeviceFrameHeader header;
    if (!device_frame::Read(payload, length, &header)) {
        return static_cast<uint32_t>(NETERR_BAD_MESSAGE);
    }
    if (capacity_ < length) {
        kept_.reset(new (std::nothrow) uint8_t[length]);
        // The old buffer is gone even when the allocation fails; with the old capacity, a later,
        // smaller frame would be copied to null.
        capacity_ = kept_ ? length : 0;
        length_ = 0;
        if (!kept_) {
            return static_cast<uint32_t>(NETERR_NO_MEMORY);
        }
    }
    std::memcpy(kept_.get(), payload, length);
    length_ = length;
    return 0;
}

int CFrameAnswer::Wait(uint32_t ms) {
    arrived_.Wait(ms);
    VELDRA::CVAutoLock hold(&lock_);
    armed_ = false;
    // Tested under the lock after the wait, so an answer that slips in just after the timeout
    // still counts, and one taken before the connection was lost wins over the loss.
    if (answered_) {
        return static_cast<int>(result_);
    }
    return lost_ ? NETERR_NO_ANSWER : NETERR_TIMEOUT;
}

void CFrameAnswer::Wake() {
    VELDRA::CVAutoLock hold(&lock_);
    lost_ = true;
    arrived_.Set();
}

CFrameAnswer::Frame CFrameAnswer::Current() {
    VELDRA::CVAutoLock hold(&lock_);
    Frame frame;
    if (length_ == 0) {
        return frame;
    }
    frame.data = kept_.get();
    frame.length = length_;
    const DeviceFrameHeader header = device_frame::Decode(kept_.get());
    frame.type = device_frame::TypeOf(header);
    frame.timestamp_ms = header.timestamp_ms;
    frame.number = header.frame_number;
    return frame;
}

}  // namespace NETSDK
