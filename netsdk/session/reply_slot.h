// The reply slot of a protocol object: one armed request at a time, completed
// by the connection's receive thread with the reply whose command it awaits
// (the request's own, or one more that the object names).
// Replies to other commands, replies while nothing is armed and repeated
// replies are dropped, so a late or duplicated answer can never complete the
// next request nor write into its buffer. A reply larger than the armed
// buffer completes the request with NETERR_BUFFER_TOO_SMALL and its length.
//
// Threading: Arm, Disarm and Wait run on the requesting thread (serialised
// by the object's request lock); Offer runs on the receive thread; Wake on
// any thread. All state is under the slot's own lock.
#pragma once

#include <cstdint>
#include <memory>

#include "netsdk/wire/message_header.h"
#include "util/vevent.h"
#include "util/vlock.h"

namespace NETSDK {

class CReplySlot {
public:
    struct Outcome {
        bool answered = false;              // a reply completed the request
        uint32_t length = 0;                // its payload length (also when it did not fit)
        std::unique_ptr<uint8_t[]> answer;  // the library answer buffer, if any
    };

    CReplySlot() = default;
    CReplySlot(const CReplySlot&) = delete;
    CReplySlot& operator=(const CReplySlot&) = delete;

    // The reply's header overwrites *header; its payload goes into buffer
    // (capacity bytes; null with 0 for none). A reply to also_command (when
    // not 0) is accepted as well. Resets the event first.
    void Arm(DeviceMessageHeader* header, uint8_t* buffer, uint32_t capacity,
             uint16_t also_command = 0);
    // As Arm, but the payload goes into a new buffer of its exact length,
    // handed out by Disarm.
    void ArmForAnswerBuffer(DeviceMessageHeader* header);
    Outcome Disarm();

    // On the receive thread. True when the reply completed the armed request.
    bool Offer(const DeviceMessageHeader& header, const uint8_t* payload, uint32_t length);

    // 0 when woken, V_ERR_TIMEOUT after ms.
    int Wait(uint32_t ms) { return event_.Wait(ms); }
    // Ends a wait without a reply (connection lost, logout).
    void Wake() { event_.Set(); }

private:
    void ArmLocked(DeviceMessageHeader* header, uint8_t* buffer, uint32_t capacity,
                   uint16_t also_command, bool answer_buffer);
    void TakePayload(DeviceMessageHeader* reply, const uint8_t* payload, uint32_t length);

    VELDRA::CVLock lock_;
    VELDRA::CVEvent event_;                  // auto-reset
    DeviceMessageHeader* header_ = nullptr;  // null while disarmed
    uint8_t* buffer_ = nullptr;
    uint32_t capacity_ = 0;
    uint16_t command_ = 0;
    uint16_t also_command_ = 0;
    bool answer_buffer_ = false;
    bool answered_ = false;
    uint32_t length_ = 0;
    std::unique_ptr<uint8_t[]> answer_;
};

}  // namespace NETSDK
