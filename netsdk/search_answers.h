// The answers of one record search, handed from the receive thread to the
// searching thread in arrival order. A search may take several answers;
// answers that arrive while no search runs belong to none and are dropped.
//
// Threading: Begin, Next and End run on the searching thread (serialised by
// the replay's request lock); Offer on the receive thread; Wake on any
// thread. All state is under the object's own lock.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "netsdk/message_header.h"
#include "util/vevent.h"
#include "util/vlock.h"

namespace NETSDK {

class CSearchAnswers {
public:
    struct Answer {
        uint32_t result = 0;
        std::vector<uint8_t> items;
    };

    CSearchAnswers() = default;
    CSearchAnswers(const CSearchAnswers&) = delete;
    CSearchAnswers& operator=(const CSearchAnswers&) = delete;

    // A new search: earlier answers dropped, later ones kept.
    void Begin();
    // False when no search runs (the answer is dropped).
    bool Offer(const DeviceMessageHeader& header, const uint8_t* payload, uint32_t length);
    // The next answer within ms: 0, NETERR_TIMEOUT, or NETERR_NO_ANSWER once
    // the connection is lost.
    int Next(uint32_t ms, Answer* answer);
    void End();
    // The connection is lost: a waiting search ends.
    void Wake();

private:
    VELDRA::CVLock lock_;
    VELDRA::CVEvent arrived_;     // auto-reset
    bool running_ = false;        // lock
    bool lost_ = false;           // lock
    std::deque<Answer> answers_;  // lock
};

}  // namespace NETSDK
