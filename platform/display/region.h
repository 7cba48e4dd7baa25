// A set of pixels made of rectangles: clipping of painting and video, window
// shapes and hit-testing, dirty areas. A value type.
//
// Not synchronised: a Region is used by one thread at a time.
#pragma once

#include "platform/base/export.h"

#include <cstddef>
#include <vector>

#include "platform/display/geometry.h"

typedef struct _cairo_region cairo_region_t;

namespace platform {

class PLATFORM_EXPORT Region {
public:
    Region();
    explicit Region(const Rect& rect);
    Region(const Region& other);
    Region(Region&& other) noexcept;
    Region& operator=(const Region& other);
    Region& operator=(Region&& other) noexcept;
    ~Region();

    bool IsEmpty() const;
    // Empty rectangle for an empty region.
    Rect Bounds() const;
    bool Contains(Point p) const;
    size_t RectCount() const;
    Rect RectAt(size_t index) const;
    std::vector<Rect> Rects() const;

    void Clear();
    void Union(const Rect& rect);
    void Union(const Region& other);
    void Intersect(const Rect& rect);
    void Intersect(const Region& other);
    void Subtract(const Rect& rect);
    void Subtract(const Region& other);
    void Xor(const Rect& rect);
    void Xor(const Region& other);
    void Offset(int32_t dx, int32_t dy);

    // The region as Cairo sees it, for the layer's own drawing code.
    const cairo_region_t* native() const { return region_; }

    friend PLATFORM_EXPORT bool operator==(const Region& a, const Region& b);

private:
    cairo_region_t* region_;
};

}  // namespace platform
