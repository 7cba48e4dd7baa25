// Checks an H.265 sequence parameter set before it becomes the sample
// description of an MP4 track. libavformat walks the set to build "hvcC" and
// takes some of its counts as they come: a damaged set (one that ends early
// and is read on as zeros, its counts then in the billions) keeps it looping
// for most of a minute, with the recorder's lock held. A set is taken only
// when it can be read whole, through its VUI and HRD parameters, with every
// count that sizes a loop within the standard's limits.
//
// Stateless; nothing is kept.
#pragma once

#include <cstddef>
#include <cstdint>

namespace record {

// unit: the SPS NAL unit, two-byte header first, emulation prevention in
// place. False when it is no SPS, ends early or holds a count out of range.
bool H265SpsWithinLimits(const uint8_t* unit, size_t size);

}  // namespace record
