/*
 * Draws a scaled part of one surface into another through cairo. StretchCopy cuts the source to
 * its surface, shrinks the destination in proportion, sets the clip, and then paints. A clip
 * region limits which pixels are written but does not alter the scale.
 */
#include "platform/display/blit.h"

#include <cairo.h>

namespace platform::display {
namespace {

// Pixels the source rectangle is cut by when it was cut at the source's edge,
// scaled onto the destination, so that the visible part keeps its place.
Rect CutDestination(const Rect& wanted, const Rect& cut, const Rect& dest) {
    // The divisions need a non-empty wanted rectangle, which StretchCopy has checked. With wanted
    // x from -50 to 150, cut to 0 to 150, and a destination from 0 to 400, sx is 2 and the result
    // runs from 100 to 400.
    double sx = double(dest.Width()) / wanted.Width();
    double sy = double(dest.Height()) / wanted.Height();
    return {dest.left + int32_t((cut.left - wanted.left) * sx),
            dest.top + int32_t((cut.top - wanted.top) * sy),
            dest.right - int32_t((wanted.right - cut.right) * sx),
            dest.bottom - int32_t((wanted.bottom - cut.bottom) * sy)};
}

void ClipTo(cairo_t* cr, const Region* clip, const Rect& limit) {
    if (!clip) {
        cairo_rectangle(cr, limit.left, limit.top, limit.Width(), limit.Height());
        cairo_clip(cr);
        return;
    }
    const Region& region = *clip;
    // If no rectangle meets the limit, the path stays empty and clipping to it lets nothing be
    // drawn.
    for (size_t i = 0; i < region.RectCount(); ++i) {
        Rect r = region.RectAt(i).Intersect(limit);
        if (!r.IsEmpty()) {
            cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
        }
    }
    cairo_clip(cr);
}

}  // namespace

bool StretchCopy(const Surface& source, const Rect& source_rect, Surface& dest,
                 const Rect& dest_rect, const Region* clip, ScaleFilter filter) {
    if (source.IsNull() || dest.IsNull() || source_rect.IsEmpty() || dest_rect.IsEmpty()) {
        return false;
    }
    Rect src = source_rect.Intersect(source.bounds());
    if (src.IsEmpty()) {
        return false;
    }
    Rect dst = src == source_rect ? dest_rect : CutDestination(source_rect, src, dest_rect);
    if (dst.IsEmpty()) {
        return false;
    }
    source.MarkDirty();
    cairo_t* cr = cairo_create(dest.native());
    // Set before the translate and scale, because the clip is in destination pixels.
    ClipTo(cr, clip, dst.Intersect(dest.bounds()));
    cairo_translate(cr, dst.left, dst.top);
    cairo_scale(cr, double(dst.Width()) / src.Width(), double(dst.Height()) / src.Height());
    // This offset is in source pixels, as the scale is already in force; it puts the pixel at
    // src.left, src.top onto dst.left, dst.top.
    cairo_set_source_surface(cr, source.native(), -src.left, -src.top);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    // Padding keeps the border pixels from blending with black when filtering.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(
        pattern, filter == ScaleFilter::kNearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    // Replaces the destination pixels, alpha included, instead of blending over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    dest.MarkDirty();
    return true;
}

}  // namespace platform::display
