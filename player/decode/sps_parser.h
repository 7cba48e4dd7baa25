// Finds the sequence parameter set among the first NAL units of an H.264
// frame and parses it, so that the decoder can be opened for the coded
// picture size before the first picture.
//
// Stateless functions; every call works on its own objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/decode/seq_parameter_set.h"

// True when an SPS start code is among the first three four-byte start codes:
// `data` then points at it and `length` is reduced by the skipped bytes.
bool findSpsStartCode(const uint8_t*& data, size_t& length);

// Parses an SPS NAL unit (header byte first) into a zeroed record; 0 always.
// The record's valid field tells whether it was parsed: only profiles 66, 77,
// 88, 100, 110, 122 and 144 are. Reads past the unit give 0 for the element.
int interpretSps(const uint8_t* unit, int length, SeqParameterSet& sps);

struct CodedSize {
    int width;
    int height;
};

// Finds, reads and parses the SPS of an H.264 frame; false when the frame has
// none among its first three NAL units or its unit cannot be read or parsed.
bool readFrameSps(const uint8_t* data, size_t length, SeqParameterSet& sps);

// The coded size the SPS describes (cropping not applied).
CodedSize codedSize(const SeqParameterSet& sps);
