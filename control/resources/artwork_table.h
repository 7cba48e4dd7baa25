// The table of embedded artwork that the build generates (artwork_data.cc).
// Internal to control/resources.
#pragma once

#include <cstddef>
#include <cstdint>

struct ArtworkEntry {
    uint32_t id;
    const uint8_t* data;
    size_t size;
};

extern const ArtworkEntry kArtwork[];
extern const size_t kArtworkCount;
