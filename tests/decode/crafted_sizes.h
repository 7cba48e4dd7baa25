// Test helper: frames that announce pictures of another size, as a hostile
// device might send them. The sequence parameter sets of a fixture frame
// get new picture size fields with every other bit kept, so the rest of the
// frame still parses; a JPEG gets a new size in its frame header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace decode_test {

// H.264 sizes are whole macroblocks (multiples of 16) of a progressive
// stream. H.265 sets may announce another picture buffer too (the video and
// sequence parameter sets' max_dec_pic_buffering_minus1 + 1 of every
// sub-layer; 0 keeps it).
std::vector<uint8_t> withAnnouncedSize(const uint8_t* frame, size_t size, bool h265, uint32_t width,
                                       uint32_t height, uint32_t pictureBuffer = 0);
std::vector<uint8_t> withJpegSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height);

}  // namespace decode_test
