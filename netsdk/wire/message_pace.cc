#include "netsdk/wire/message_pace.h"

namespace NETSDK {

void CMessagePace::Begin(uint32_t now_ms) {
    window_start_ms_ = now_ms;
    window_bytes_ = 0;
    previous_ms_ = 0;
    previous_bytes_ = 0;
}

// Unsigned differences: right across the tick's wrap. A window that ends
// late (the receiving thread held up) still asks for least bytes only.
bool CMessagePace::KeepsUp(uint32_t now_ms, uint32_t window_ms, uint64_t least) {
    const uint32_t elapsed = now_ms - window_start_ms_;
    if (elapsed < window_ms) {
        return true;
    }
    if (window_bytes_ < least) {
        return false;
    }
    previous_ms_ = elapsed;
    previous_bytes_ = window_bytes_;
    window_start_ms_ = now_ms;
    window_bytes_ = 0;
    return true;
}

uint64_t CMessagePace::Rate(uint32_t now_ms) const {
    const uint64_t ms = uint64_t{previous_ms_} + (now_ms - window_start_ms_);
    return (previous_bytes_ + window_bytes_) * 1000 / (ms + 1);
}

}  // namespace NETSDK
