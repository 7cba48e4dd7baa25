// How fast the bytes of one unfinished message come, window by window, on
// the wrapping millisecond tick: whether each window brought enough, and a
// rate over the last whole window and the one going on, by which messages
// are compared.
//
// Not thread-safe: the owner serialises calls.
#pragma once

#include <cstdint>

namespace NETSDK {

class CMessagePace {
public:
    // The message begins; its first window with it.
    void Begin(uint32_t now_ms);
    void Arrived(uint32_t bytes) { window_bytes_ += bytes; }
    // True while the window that began last is shorter than window_ms. Once
    // it is as long, false when fewer than least bytes came in it; otherwise
    // the next window begins.
    bool KeepsUp(uint32_t now_ms, uint32_t window_ms, uint64_t least);
    // Bytes a second over the last whole window and the one going on.
    uint64_t Rate(uint32_t now_ms) const;

private:
    uint32_t window_start_ms_ = 0;
    uint64_t window_bytes_ = 0;
    uint32_t previous_ms_ = 0;
    uint64_t previous_bytes_ = 0;
};

}  // namespace NETSDK
