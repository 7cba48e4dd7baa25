// Zero bytes of any length that take no memory: read-only pages that are
// never written, which the system backs with its one shared page of zeros.
// For a muxer that must be handed bytes that only stand in for others.
//
// Not thread-safe: one owner at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace record {

class ZeroBytes {
public:
    ZeroBytes() = default;
    ~ZeroBytes();
    ZeroBytes(const ZeroBytes&) = delete;
    ZeroBytes& operator=(const ZeroBytes&) = delete;

    // At least size zero bytes, valid until the next call; null where they
    // cannot be had.
    const uint8_t* Get(size_t size);

private:
    void Release();

    void* pages_ = nullptr;
    size_t size_ = 0;
};

}  // namespace record
