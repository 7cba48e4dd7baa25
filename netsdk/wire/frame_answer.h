// The answer of a frame read: the replay's kept frame block, which the read
// hands out and which stays valid until the next read or the replay's end.
// The kept buffer grows to the largest frame and is reused. Only the answer
// to an armed read is taken, so a late answer never changes a frame the
// caller holds.
//
// Threading: Arm, Wait and Current run on the reading thread (serialised by
// the replay's request lock); Offer on the receive thread; Wake on any
// thread. All state is under the object's own lock.
#pragma once

#include <cstdint>
#include <memory>

#include "netsdk/wire/message_header.h"
#include "util/vevent.h"
#include "util/vlock.h"

namespace NETSDK {

class CFrameAnswer {
public:
    struct Frame {
        const uint8_t* data = nullptr;  // null for an empty answer
        uint32_t length = 0;
        uint16_t type = 0;  // bits 0-6 of byte 2
        uint32_t timestamp_ms = 0;
        uint32_t number = 0;
    };

    CFrameAnswer() = default;
    CFrameAnswer(const CFrameAnswer&) = delete;
    CFrameAnswer& operator=(const CFrameAnswer&) = delete;

    void Arm();
    // Ends a read whose request never went out.
    void Disarm();
    // False when no read is armed or it was answered already (dropped).
    bool Offer(const DeviceMessageHeader& header, const uint8_t* payload, uint32_t length);
    // Disarms. The answer's result (NETERR_BAD_MESSAGE for a block its
    // header does not fit), NETERR_TIMEOUT after ms, or NETERR_NO_ANSWER when
    // the connection was lost.
    int Wait(uint32_t ms);
    void Wake();
    // The frame of the last successful answer.
    Frame Current();

private:
    uint32_t Keep(const uint8_t* payload, uint32_t length);

    VELDRA::CVLock lock_;
    VELDRA::CVEvent arrived_;          // auto-reset
    bool armed_ = false;               // lock
    bool answered_ = false;            // lock
    bool lost_ = false;                // lock
    uint32_t result_ = 0;              // lock
    std::unique_ptr<uint8_t[]> kept_;  // lock
    uint32_t capacity_ = 0;            // lock
    uint32_t length_ = 0;              // lock
};

}  // namespace NETSDK
