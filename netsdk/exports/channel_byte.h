// The channel of the requests that carry it in one byte: a larger one would
// ask the device for another channel (its low byte), so the exports refuse it
// with NETERR_INVALID_ARG before anything is sent. Thread-safe (no state).
#pragma once

#include <cstdint>

namespace NETSDK {

inline bool IsByteChannel(int64_t channel) {
    return channel >= 0 && channel <= 0xFF;
}

}  // namespace NETSDK
