/*
 * Scans the embedded table in order; the first matching id wins, its bytes not copied.
 */
#include "control/resources/resources.h"

#include "control/resources/artwork_table.h"

std::span<const uint8_t> FindPngResource(uint32_t id) {
    for (size_t i = 0; i < kArtworkCount; ++i) {
        if (kArtwork[i].id == id) {
            return {kArtwork[i].data, kArtwork[i].size};
        }
    }
    return {};
}
