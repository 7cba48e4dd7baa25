// 128-bit identifiers of classes, interfaces and categories, written as
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
//
// Value type; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/export.h"

namespace platform::com {

struct PLATFORM_EXPORT Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};

    friend constexpr bool operator==(const Guid&, const Guid&) = default;

    // Accepts the text with or without braces, hex digits in either case.
    static std::optional<Guid> Parse(std::string_view text);
    // Upper-case hex, with braces.
    std::string ToString() const;
};

}  // namespace platform::com
