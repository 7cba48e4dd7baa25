/*
 * Converts and parses the text that the protocol and the control exchange. The wide-text
 * conversions rest on the platform's strict ones and turn a failure into empty text, except the
 * checked variant, which lets the caller tell invalid input from empty input. URL decoding and
 * number parsing never fail: they keep or clamp what they cannot take literally.
 */
#include "host/base/host_text.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/base/paths.h"
#include "platform/base/text.h"

namespace {

// The range from tab to carriage return also covers line feed, vertical tab and form feed; with
// the blank these are what isspace accepts in the C locale.
bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

std::string UrlDecode(std::string_view source) {
    std::string out;
    for (size_t i = 0; i < source.size() && out.size() < kUrlDecodedMax; ++i) {
        const char c = source[i];
        if (c == '+') {
            // Both digits must be present: "%41" gives 4 * 16 + 1 = 65, 'A', while "%4" at the end
            // or "%zz" keeps its percent sign as text.
            out += ' ';
        } else if (c == '%' && i + 2 < source.size() &&
                   platform::HexDigitValue(source[i + 1]) >= 0 &&
                   platform::HexDigitValue(source[i + 2]) >= 0) {
            out += char(platform::HexDigitValue(source[i + 1]) * 16 +
                        platform::HexDigitValue(source[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::u16string Utf8ToWide(std::string_view text) {
    return Utf8ToWideChecked(text).value_or(std::u16string());
}

std::optional<std::u16string> Utf8ToWideChecked(std::string_view text) {
    return platform::Utf8ToUtf16(text);
}

std::string WideToUtf8(std::u16string_view text) {
    return platform::Utf16ToUtf8(text).value_or(std::string());
}

std::string GetModuleDirectory() {
    return platform::ProgramFolder();
}

std::string IntToString(int32_t value) {
    // The longest value, "-2147483648", takes 11 characters and a terminating zero.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

int32_t ParseNumber(std::string_view text, int32_t fallback) {
    // Only an empty text gives the fallback; "abc" or a lone blank gives 0.
    if (text.empty()) {
        return fallback;
    }
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    // One above the largest int32, which is the magnitude of the smallest. Stopping there keeps
    // long digit strings from overflowing 64 bits, while "-2147483648" stays exact and
    // "2147483648" is clamped to 2147483647.
    constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min(value * 10 + (text[i] - '0'), kLimit);
    }
    value = negative ? -value : value;
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}
