// Removal of the emulation-prevention bytes of an H.264 or H.265 NAL unit:
// an 03 after two zero bytes (counted in the output, so 00 00 03 03 keeps
// its second 03) is dropped, which turns the unit's payload into its RBSP.
//
// Stateless; nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace annexb {

struct Unescaped {
    size_t size = 0;    // bytes written
    bool whole = true;  // false when the output filled up before the input ended
};

// Copies the size bytes at data to out without their emulation-prevention
// bytes, at most capacity of them. out may be data (in place).
Unescaped RemoveEmulationPrevention(const uint8_t* data, size_t size, uint8_t* out,
                                    size_t capacity);

}  // namespace annexb
