/*
 * Hashes zero-terminated text for the string-keyed maps: "ab" gives 97 * 33 + 98 = 3299.
 */
#include "util/vmap.h"

namespace VELDRA {

uint32_t v_hash_text(const char* text) {
    uint32_t hash = 0;
    for (; *text; ++text) {
        hash = hash * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*text)));
    }
    return hash;
}

}  // namespace VELDRA
