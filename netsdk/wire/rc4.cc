/*
 * Applies RC4 by building a 256-byte permutation from the key and XORing each input byte with one
 * drawn from it.
 */
#include "netsdk/wire/rc4.h"

#include <array>
#include <utility>

namespace NETSDK {

void Rc4Apply(std::string_view key, const uint8_t* in, uint8_t* out, size_t length) {
    if (key.empty()) {
        if (out != in) {
            std::copy(in, in + length, out);
        }
        return;
    }
    std::array<uint8_t, 256> state;
    for (size_t i = 0; i < state.size(); ++i) {
        state[i] = static_cast<uint8_t>(i);
    }
    // The 8-bit indices wrap at 256, which keeps them inside state.
    uint8_t j = 0;
    // Short keys repeat: with three bytes, i = 4 uses key[1].
    for (size_t i = 0; i < state.size(); ++i) {
        j = static_cast<uint8_t>(j + state[i] + static_cast<uint8_t>(key[i % key.size()]));
        std::swap(state[i], state[j]);
    }
    uint8_t a = 0;
    uint8_t b = 0;
    for (size_t n = 0; n < length; ++n) {
        a = static_cast<uint8_t>(a + 1);
        b = static_cast<uint8_t>(b + state[a]);
        std::swap(state[a], state[b]);
        out[n] = in[n] ^ state[static_cast<uint8_t>(state[a] + state[b])];
    }
}

}  // namespace NETSDK
