// The fixed part of the configuration commands 404 and 405: the plain form
// (type, channel) or, for devices that want it, the session form, which
// carries the session string RC4-encrypted under the built-in key text.
// Value type.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace NETSDK {

struct ConfigForm {
    static constexpr uint32_t kPlainSize = 4;
    static constexpr uint32_t kSessionSize = 84;

    std::array<uint8_t, kSessionSize> bytes{};
    uint32_t length = kPlainSize;
    uint8_t flags = 0;
};

// session_string empty: the plain form.
ConfigForm MakeConfigForm(uint32_t type, uint32_t channel, const std::string& session_string);

}  // namespace NETSDK
