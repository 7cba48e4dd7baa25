// Snapshot files in the BMP format: a 14-byte file header, a 40-byte
// information header and uncompressed 24- or 32-bit rows, each padded with
// zero bytes to a multiple of four.
#pragma once

#include <cstdint>
#include <string>

#include "player/engine/player_result.h"

// Longest path a snapshot may be written to, in UTF-8 bytes.
inline constexpr size_t kMaxSnapshotPath = 260;

// Writes height rows of width × bits / 8 bytes (top row first in pixels),
// stored bottom-up when bottomUp, else top-down (negative height). 0, -58 no
// pixels, a bad size or a path of 0 or more than 260 bytes, -153 when the
// file cannot be created or written whole. An existing file is replaced; a
// failed write leaves no file of that name, neither a short one nor the one
// it was to replace.
int writeBmpFile(int bits, int width, const std::string& path, int height, const uint8_t* pixels,
                 bool bottomUp);
