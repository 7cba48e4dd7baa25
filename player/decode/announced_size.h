// The picture sizes that the sequence parameter sets of one H.264 or H.265
// frame announce, read before the frame reaches its decoder: a decoder
// allocates for whatever size a set announces, so a set beyond the picture
// limit must never reach it. Every unit of the frame is looked at, after
// three- and four-byte start codes alike, as the decoders do; H.265 sets of
// layers above the base layer are skipped, as only the base layer is
// decoded.
//
// Stateless functions; nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

struct AnnouncedSize {
    int sets = 0;  // sequence parameter sets in the frame
    // A set announces a picture beyond the limit, or cannot be read (or holds
    // values out of their range) up to its picture size.
    bool refused = false;
    // The coded size (before cropping) of the last set read; 0 when none.
    int width = 0;
    int height = 0;
    // H.265: the pictures the decoder must be able to hold for the last set
    // read (sps_max_dec_pic_buffering_minus1 + 1 of its highest sub-layer);
    // 0 when not known.
    int pictureBuffer = 0;
};

AnnouncedSize h264AnnouncedSize(const uint8_t* data, size_t length);
AnnouncedSize h265AnnouncedSize(const uint8_t* data, size_t length);
