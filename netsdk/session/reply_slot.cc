/*
 * Pairs one waiting request with its reply across two threads. The requester arms the slot, sends,
 * waits and disarms; in between, the receive thread's Offer fills the caller's header and buffer
 * and sets the event. Both must therefore stay valid until Disarm, whose outcome tells a real
 * reply from a mere wake-up.
 */
#include "netsdk/session/reply_slot.h"

#include <cstring>
#include <new>

#include "netsdk/olvnetsdk.h"

namespace NETSDK {

void CReplySlot::Arm(DeviceMessageHeader* header, uint8_t* buffer, uint32_t capacity,
                     uint16_t also_command) {
    ArmLocked(header, buffer, buffer ? capacity : 0, also_command, false);
}

void CReplySlot::ArmForAnswerBuffer(DeviceMessageHeader* header) {
    ArmLocked(header, nullptr, 0, 0, true);
}

void CReplySlot::ArmLocked(DeviceMessageHeader* header, uint8_t* buffer, uint32_t capacity,
                           uint16_t also_command, bool answer_buffer) {
    VELDRA::CVAutoLock hold(&lock_);
    // Clears a signal left by an earlier Wake or late reply, which would otherwise end this
    // request's wait at once.
    event_.Reset();
    header_ = header;
    buffer_ = buffer;
    capacity_ = capacity;
    command_ = header->command;
    also_command_ = also_command;
    answer_buffer_ = answer_buffer;
    answered_ = false;
    length_ = 0;
    answer_.reset();
}

CReplySlot::Outcome CReplySlot::Disarm() {
    VELDRA::CVAutoLock hold(&lock_);
    Outcome outcome;
    outcome.answered = answered_;
    outcome.length = length_;
    outcome.answer = std::move(answer_);
    header_ = nullptr;
    buffer_ = nullptr;
    capacity_ = 0;
    answered_ = false;
    return outcome;
}

bool CReplySlot::Offer(const DeviceMessageHeader& header, const uint8_t* payload, uint32_t length) {
    VELDRA::CVAutoLock hold(&lock_);
    const bool awaited =
        header.command == command_ || (also_command_ != 0 && header.command == also_command_);
    // Disarm leaves command_ as it was, so the null header is what turns away a late reply to the
    // same command.
    if (!header_ || answered_ || !awaited) {
        return false;
    }
    DeviceMessageHeader reply = header;
    TakePayload(&reply, payload, length);
    *header_ = reply;
    answered_ = true;
    event_.Set();
    return true;
}

void CReplySlot::TakePayload(DeviceMessageHeader* reply, const uint8_t* payload, uint32_t length) {
    // Kept even when nothing is copied: a successful 300-byte reply to a 200-byte buffer leaves
    // the buffer untouched, changes the result and still reports 300.
    length_ = length;
    if (length == 0) {
        return;
    }
    if (answer_buffer_) {
        answer_.reset(new (std::nothrow) uint8_t[length]);
        if (!answer_) {
            reply->result = static_cast<uint32_t>(NETERR_NO_MEMORY);
            return;
        }
        std::memcpy(answer_.get(), payload, length);
    } else if (length > capacity_) {
        // A refusal keeps its own code; only a success cannot be handed over.
        if (reply->result == 0) {
            reply->result = static_cast<uint32_t>(NETERR_BUFFER_TOO_SMALL);
        }
    } else {
        std::memcpy(buffer_, payload, length);
    }
}

}  // namespace NETSDK
