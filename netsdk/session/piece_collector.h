// The answer of a request that the device sends back in pieces (file
// download, text command, raw picture): one message of the request's command
// per piece, each payload a 32-byte head (u32 total of the whole answer, read
// from the first piece; u32 last-piece flag) and a chunk of the data. The
// chunks are appended, as they arrive, into one buffer of the announced
// total, which is handed to the caller. Pieces that would run past the total,
// a total above kMaxTotal and pieces nobody awaits are refused; the receive
// thread never waits for the requester.
//
// Threading: Run on a requesting thread, which holds the session's request
// lock; Take on the receive thread; Wake on any thread. State is under the
// collector's mutex.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "netsdk/wire/message_header.h"

namespace NETSDK {

class CAbstractChannel;

class CPieceCollector {
public:
    static constexpr uint32_t kHeadSize = 32;
    static constexpr uint32_t kMaxTotal = 64u << 20;

    struct Answer {
        std::unique_ptr<uint8_t[]> data;  // null when nothing was assembled
        uint32_t length = 0;
    };

    // Sends the request and assembles its answer; each piece must come within
    // the reply wait of the one before. 0 or a piece's non-zero result (with
    // what was assembled so far), or without an answer NETERR_SEND,
    // NETERR_TIMEOUT, NETERR_BAD_MESSAGE (pieces overrun the announced total,
    // or it is above kMaxTotal), NETERR_NO_MEMORY or NETERR_NO_ANSWER (woken).
    int Run(CAbstractChannel& channel, const DeviceMessageHeader& header, const uint8_t* payload,
            Answer* answer);

    // One piece from the device; false when no request awaits it (dropped).
    bool Take(const DeviceMessageHeader& header, const uint8_t* payload, uint32_t length);
    // Ends a waiting request without an answer (connection lost, logout).
    void Wake();

private:
    void Begin(uint16_t command);
    int Collect(uint32_t wait_ms, Answer* answer);
    void End();
    void Append(const uint8_t* payload, uint32_t length);
    // Ends the wait with result; the pieces collected are kept.
    void Finish(int result);
    // Ends the wait with result and drops the pieces collected.
    void Fail(int result);

    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool done_ = false;
    uint16_t command_ = 0;
    int result_ = 0;
    uint64_t progress_ = 0;  // messages taken: each one restarts the wait
    std::unique_ptr<uint8_t[]> data_;
    uint32_t total_ = 0;
    uint32_t assembled_ = 0;
};

}  // namespace NETSDK
