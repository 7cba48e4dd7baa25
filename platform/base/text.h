// Text conversion between UTF-8 (the system's 8-bit text), UTF-16 (COM's wide
// text) and code page 936, through iconv.
//
// Thread-safe.
#pragma once

#include "platform/base/export.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Each answers nothing when the input is not valid in its encoding.
PLATFORM_EXPORT std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8);
PLATFORM_EXPORT std::optional<std::string> Utf16ToUtf8(std::u16string_view utf16);
PLATFORM_EXPORT std::optional<std::string> Cp936ToUtf8(std::string_view cp936);
PLATFORM_EXPORT std::optional<std::string> Utf8ToCp936(std::string_view utf8);

// The value of one hexadecimal digit, -1 for any other character.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace platform
