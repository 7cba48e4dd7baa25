/*
 * Copies bytes while counting the zeros just written, and leaves out an 03 that follows two of
 * them: 00 00 03 01 becomes 00 00 01.
 */
#include "player/bitstream/emulation_prevention.h"

namespace annexb {

Unescaped RemoveEmulationPrevention(const uint8_t* data, size_t size, uint8_t* out,
                                    size_t capacity) {
    Unescaped result;
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = data[i];
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        // Tested after the drop above, so an 03 to be removed needs no room and leaves whole true.
        if (result.size == capacity) {
            result.whole = false;
            break;
        }
        out[result.size++] = byte;
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return result;
}

}  // namespace annexb
