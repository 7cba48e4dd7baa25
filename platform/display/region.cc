/*
 * Wraps a Cairo region in a value type that handles pixel sets built from rectangles. Each Region
 * owns one Cairo handle: constructors obtain it, assignment swaps handles, and the destructor
 * releases whichever one the object ends up with. Rectangles cross the boundary in two forms,
 * edges on this side and origin plus size on Cairo's, so they are converted on the way in and back
 * on the way out.
 */
#include "platform/display/region.h"

#include <cairo.h>

#include <new>
#include <utility>

namespace platform {
namespace {

// Edges become origin and size: {10, 20, 110, 70} turns into x 10, y 20, width 100, height 50.
cairo_rectangle_int_t ToCairo(const Rect& r) {
    return {r.left, r.top, r.Width(), r.Height()};
}

cairo_region_t* Checked(cairo_region_t* region) {
    // Cairo answers a static "nil" region when it runs out of memory.
    if (cairo_region_status(region) != CAIRO_STATUS_SUCCESS) {
        throw std::bad_alloc();
    }
    return region;
}

cairo_region_t* FromRect(const Rect& rect) {
    if (rect.IsEmpty()) {
        return Checked(cairo_region_create());
    }
    cairo_rectangle_int_t r = ToCairo(rect);
    return Checked(cairo_region_create_rectangle(&r));
}

}  // namespace

Region::Region() : region_(Checked(cairo_region_create())) {}

Region::Region(const Rect& rect) : region_(FromRect(rect)) {}

Region::Region(const Region& other) : region_(Checked(cairo_region_copy(other.region_))) {}

// The moved-from region stays usable and empty.
Region::Region(Region&& other) noexcept
    : region_(std::exchange(other.region_, cairo_region_create())) {}

Region& Region::operator=(const Region& other) {
    if (this != &other) {
        // The copy is made before anything changes, so a bad_alloc leaves this region as it was.
        // After the swap the local frees the old handle.
        Region copy(other);
        std::swap(region_, copy.region_);
    }
    return *this;
}

Region& Region::operator=(Region&& other) noexcept {
    // Unlike move construction, this hands the old contents to the other region, which frees them
    // when it is destroyed.
    std::swap(region_, other.region_);
    return *this;
}

Region::~Region() {
    cairo_region_destroy(region_);
}

bool Region::IsEmpty() const {
    return cairo_region_is_empty(region_);
}

Rect Region::Bounds() const {
    if (IsEmpty()) {
        return {};
    }
    cairo_rectangle_int_t r;
    cairo_region_get_extents(region_, &r);
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

bool Region::Contains(Point p) const {
    return !IsEmpty() && cairo_region_contains_point(region_, p.x, p.y);
}

size_t Region::RectCount() const {
    return static_cast<size_t>(cairo_region_num_rectangles(region_));
}

Rect Region::RectAt(size_t index) const {
    // An index past the end gives an empty rectangle; the check also keeps a bad index from
    // reaching Cairo.
    if (index >= RectCount()) {
        return {};
    }
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region_, static_cast<int>(index), &r);
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

std::vector<Rect> Region::Rects() const {
    std::vector<Rect> rects;
    rects.reserve(RectCount());
    for (size_t i = 0; i < RectCount(); ++i) {
        rects.push_back(RectAt(i));
    }
    return rects;
}

// Emptying in place keeps the region free of allocations on hot paths.
void Region::Clear() {
    cairo_rectangle_int_t none = {0, 0, 0, 0};
    cairo_region_intersect_rectangle(region_, &none);
}

void Region::Union(const Rect& rect) {
    if (!rect.IsEmpty()) {
        cairo_rectangle_int_t r = ToCairo(rect);
        cairo_region_union_rectangle(region_, &r);
    }
}

void Region::Union(const Region& other) {
    cairo_region_union(region_, other.region_);
}

void Region::Intersect(const Rect& rect) {
    // An empty rectangle cannot be skipped here as in Union: intersecting with nothing has to
    // leave nothing.
    cairo_rectangle_int_t r = rect.IsEmpty() ? cairo_rectangle_int_t{0, 0, 0, 0} : ToCairo(rect);
    cairo_region_intersect_rectangle(region_, &r);
}

void Region::Intersect(const Region& other) {
    cairo_region_intersect(region_, other.region_);
}

void Region::Subtract(const Rect& rect) {
    if (!rect.IsEmpty()) {
        cairo_rectangle_int_t r = ToCairo(rect);
        cairo_region_subtract_rectangle(region_, &r);
    }
}

void Region::Subtract(const Region& other) {
    cairo_region_subtract(region_, other.region_);
}

void Region::Xor(const Rect& rect) {
    if (!rect.IsEmpty()) {
        cairo_rectangle_int_t r = ToCairo(rect);
        // Keeps pixels covered by exactly one side: columns 0-9 xor columns 5-14 leave 0-4 and
        // 10-14.
        cairo_region_xor_rectangle(region_, &r);
    }
}

void Region::Xor(const Region& other) {
    cairo_region_xor(region_, other.region_);
}

void Region::Offset(int32_t dx, int32_t dy) {
    cairo_region_translate(region_, dx, dy);
}

bool operator==(const Region& a, const Region& b) {
    return cairo_region_equal(a.region_, b.region_);
}

}  // namespace platform
