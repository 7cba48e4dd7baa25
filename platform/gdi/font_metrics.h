// Choosing the installed face and size for a logical font, and its metrics.
//
// Not synchronised beyond Cairo's own font caches.
#pragma once

#include "platform/base/export.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gdi/objects.h"

typedef struct _cairo cairo_t;

namespace platform::gdi {

struct FontMetrics {
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t height = 0;            // ascent + descent: the cell height
    int32_t internal_leading = 0;  // cell height less the character height
    int32_t average_char_width = 0;
};

// The installed family drawn for a face of the system: "Arial" and the dialog
// faces become Liberation Sans, "Times New Roman" Liberation Serif, "Courier
// New" Liberation Mono; other names are left to fontconfig.
PLATFORM_EXPORT std::string SubstituteFace(std::string_view face);

// Makes font the current font of cr and answers its metrics in pixels.
PLATFORM_EXPORT FontMetrics ApplyFont(cairo_t* cr, const Font& font);

}  // namespace platform::gdi
