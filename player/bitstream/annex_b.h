// Annex B byte streams of H.264 and H.265: start codes and the NAL units
// between them. A unit begins after a start code prefix (00 00 01) and runs
// up to the next one; the zero byte in front of a four-byte start code
// (00 00 00 01), like any other trailing zero byte, stays at the end of the
// unit before it (TrimTrailingZeros takes them off). Bytes before the first
// start code belong to no unit.
//
// Stateless functions and a value type used by one thread; nothing is
// allocated, units point into the caller's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace annexb {

// Offset of the first 00 00 01 at or after from, or size when there is none.
size_t FindStartCode(const uint8_t* data, size_t size, size_t from);

// Offset of the first 00 00 00 01 at or after from, or size when there is
// none. For the readers that know only four-byte start codes.
size_t FindFourByteStartCode(const uint8_t* data, size_t size, size_t from);

// The size of the size bytes at data without the zero bytes that end them.
size_t TrimTrailingZeros(const uint8_t* data, size_t size);

struct Unit {
    const uint8_t* data = nullptr;  // header first
    size_t size = 0;                // may be 0 (two start codes in a row)
};

class UnitScanner {
public:
    UnitScanner(const uint8_t* data, size_t size);

    // The next unit; false after the last.
    bool Next(Unit* unit);

private:
    const uint8_t* const data_;
    const size_t size_;
    size_t next_;  // first byte after the next start code, or size_
};

}  // namespace annexb
