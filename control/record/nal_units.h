// Splits an Annex B payload (H.264 or H.265) into its NAL units. A unit
// starts after a three- or four-byte start code and ends before the next
// start code, zero bytes trailing it excluded; bytes before the first start
// code belong to no unit.
//
// A reader is used by one thread; units point into the caller's payload.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/bitstream/annex_b.h"

namespace record {

// NAL unit types the recorders act on.
constexpr uint8_t kH264Sps = 7;
constexpr uint8_t kH264Pps = 8;
constexpr uint8_t kH265Vps = 32;
constexpr uint8_t kH265Sps = 33;
constexpr uint8_t kH265Pps = 34;
constexpr uint8_t kH265PrefixSei = 39;
constexpr uint8_t kH265SuffixSei = 40;

struct NalUnit {
    const uint8_t* data = nullptr;  // header byte first
    size_t size = 0;
    uint8_t type = 0;
};

class NalUnitReader {
public:
    // codec is the frame header's codec byte: 6 reads H.265 unit types,
    // anything else H.264 ones.
    NalUnitReader(const uint8_t* data, size_t size, uint8_t codec);

    // The next non-empty unit; false at the end of the payload.
    bool Next(NalUnit* unit);

private:
    annexb::UnitScanner units_;
    const bool h265_;
};

}  // namespace record
