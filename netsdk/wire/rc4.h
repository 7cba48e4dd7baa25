// The RC4 stream cipher of the session-encrypted configuration form. A fresh
// key schedule per call; encryption and decryption are the same operation.
// Thread-safe (no state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace NETSDK {

// Writes length bytes of in, ciphered under the bytes of key, to out (which
// may be in itself). An empty key leaves the bytes as they are.
void Rc4Apply(std::string_view key, const uint8_t* in, uint8_t* out, size_t length);

}  // namespace NETSDK
