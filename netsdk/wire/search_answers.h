// The answers of one record search, handed from the receive thread to the
// searching thread in arrival order. A search may take several answers;
// answers that arrive while no search runs belong to none and are dropped.
//
// The hand-over holds the receive thread back: an answer waits in Offer
// until the searcher has room for it (kMaxHeld answers queued, besides the
// one the searcher is raising), so a device that floods answers can never
// make the client hold more than that, and a device whose answers the
// searcher takes slowly loses none. An Offer waiting for room gives up when
// the search ends or the connection is lost or closing (Wake).
//
// Threading: Begin, Next and End run on the searching thread (serialised by
// the replay's request lock); Offer on the receive thread; Wake on any
// thread. All state is under the object's own mutex.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "netsdk/wire/message_header.h"

namespace NETSDK {

class CSearchAnswers {
public:
    static constexpr size_t kMaxHeld = 1;

    struct Answer {
        uint32_t result = 0;
        std::vector<uint8_t> items;
    };

    CSearchAnswers() = default;
    CSearchAnswers(const CSearchAnswers&) = delete;
    CSearchAnswers& operator=(const CSearchAnswers&) = delete;

    // A new search: earlier answers dropped, later ones kept.
    void Begin();
    // Waits for room; false when the answer is dropped (no search runs, it
    // ended meanwhile, or the connection is lost or closing).
    bool Offer(const DeviceMessageHeader& header, const uint8_t* payload, uint32_t length);
    // The next answer within ms: 0, NETERR_TIMEOUT, or NETERR_NO_ANSWER once
    // the connection is lost.
    int Next(uint32_t ms, Answer* answer);
    void End();
    // The connection is lost or closing: a waiting search ends once it has
    // taken the answers queued before, and no further answer is taken until
    // the next search.
    void Wake();
    // The most answers queued at once since the last Begin.
    size_t Peak();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t search_ = 0;         // mutex: counts the searches begun
    bool running_ = false;        // mutex
    bool lost_ = false;           // mutex
    size_t peak_ = 0;             // mutex
    std::deque<Answer> answers_;  // mutex
};

}  // namespace NETSDK
