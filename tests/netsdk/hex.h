// Hex text of bytes, as the simulator reports payloads. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace netsdk_test {

inline std::string Hex(const void* data, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

}  // namespace netsdk_test
