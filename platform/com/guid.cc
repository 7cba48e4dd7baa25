/*
 * Converts identifiers between text and their four fields. Parse gathers the hex digits into 16
 * bytes in reading order and builds the fields from those; ToString writes the braced form, which
 * Parse accepts.
 */
#include "platform/com/guid.h"

#include <cstdio>

#include "platform/base/text.h"

namespace platform::com {
namespace {

// Offsets of the 32 hex digits in "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
constexpr size_t kTextLength = 36;
constexpr size_t kDashes[] = {8, 13, 18, 23};

bool IsDash(size_t index) {
    for (size_t dash : kDashes) {
        if (index == dash) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<Guid> Guid::Parse(std::string_view text) {
    // Braces are removed only as a pair around 36 characters. A single brace makes 37 and fails
    // the length check.
    if (text.size() == kTextLength + 2 && text.front() == '{' && text.back() == '}') {
        text = text.substr(1, kTextLength);
    }
    if (text.size() != kTextLength) {
        return std::nullopt;
    }
    uint8_t bytes[16] = {};
    size_t nibble = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsDash(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            continue;
        }
        int value = HexDigitValue(text[i]);
        if (value < 0) {
            return std::nullopt;
        }
        // The first digit of a pair moves up as the second arrives: "A3" gives 0x0A, then 0xA3.
        // Dashes do not advance nibble, so 36 characters fill exactly 16 bytes.
        bytes[nibble / 2] = static_cast<uint8_t>(bytes[nibble / 2] << 4 | value);
        ++nibble;
    }
    Guid guid;
    guid.data1 =
        uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
    guid.data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    for (size_t i = 0; i < guid.data4.size(); ++i) {
        guid.data4[i] = bytes[8 + i];
    }
    return guid;
}

std::string Guid::ToString() const {
    // Room for 36 characters, two braces and the terminating null.
    char text[kTextLength + 3];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(data1), data2, data3, data4[0], data4[1], data4[2],
                  data4[3], data4[4], data4[5], data4[6], data4[7]);
    return text;
}

}  // namespace platform::com
