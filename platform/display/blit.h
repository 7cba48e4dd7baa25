// Copying a part of one surface into a rectangle of another, stretched to fit
// and clipped to a region: the stretch blit of video presentation.
//
// Not synchronised: the caller holds whatever guards the two surfaces.
#pragma once

#include "platform/base/export.h"

#include "platform/display/region.h"
#include "platform/display/surface.h"

namespace platform::display {

enum class ScaleFilter {
    kNearest,   // fastest; what a plain stretch blit does
    kBilinear,  // smoother when the sizes differ
};

// Copies source_rect of source (cut to the source's bounds) into dest_rect of
// dest, scaled, touching only pixels inside dest_rect and clip (when given).
// False, with nothing drawn, when either surface is null or either rectangle
// is empty after cutting.
PLATFORM_EXPORT bool StretchCopy(const Surface& source, const Rect& source_rect, Surface& dest,
                                 const Rect& dest_rect, const Region* clip, ScaleFilter filter);

}  // namespace platform::display
