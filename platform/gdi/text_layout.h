// Line layout of DrawText: prefix characters, line breaks, word wrapping and
// the three ellipsis forms, independent of how text is measured.
#pragma once

#include "platform/base/export.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gdi {

// Width in pixels of a piece of UTF-8 text.
using MeasureText = std::function<int32_t(std::string_view)>;

struct TextLine {
    std::string text;
    int32_t width = 0;
};

// "&&" becomes "&", any other '&' is dropped (the mnemonic marker).
PLATFORM_EXPORT std::string StripPrefixes(std::string_view text);

// The longest start of text that fits width together with "...", followed
// by "..."; text itself when it fits.
PLATFORM_EXPORT std::string EndEllipsis(std::string_view text, int32_t width,
                                        const MeasureText& measure);

// For paths: keeps the last component ("/" or "\\" separated) and as much of
// the start as fits, with "..." between; the end form when even the last
// component does not fit or the text has no separator.
PLATFORM_EXPORT std::string PathEllipsis(std::string_view text, int32_t width,
                                         const MeasureText& measure);

// The lines DrawText shows for flags (its DT_* values) in a rectangle width
// pixels wide; prefixes are handled unless DT_NOPREFIX is given.
PLATFORM_EXPORT std::vector<TextLine> LayoutText(std::string_view text, int32_t width,
                                                 uint32_t flags, const MeasureText& measure);

}  // namespace platform::gdi
