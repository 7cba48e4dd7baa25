// Analytics polygons: editing with the self-crossing check, and drawing.
#include <vector>

#include "control/video/ai_rules.h"

namespace gdi = platform::gdi;
using platform::Point;

namespace {

// The colour is shared by every edge, including the preview edges DrawPolygon adds while editing.
constexpr gdi::Color kPolygonColour = gdi::Rgb(206, 251, 0);
constexpr int32_t kMinPointsToClose = 3;

bool IsValid(Point p) {
    return p.x >= 0 && p.x <= 100 && p.y >= 0 && p.y <= 100;
}

// Twice the signed area of the triangle o, a, b: the sign tells on which side of the line through
// o and a the point b lies, and 0 means collinear.
double Cross(Point o, Point a, Point b) {
    return double(a.x - o.x) * double(b.y - o.y) - double(a.y - o.y) * double(b.x - o.x);
}

// P and Q strictly on opposite sides of RS, and R and S of PQ.
bool CrossProperly(Point p, Point q, Point r, Point s) {
    return Cross(r, s, p) * Cross(r, s, q) < 0 && Cross(p, q, r) * Cross(p, q, s) < 0;
}

// Both fields change together: editing 0 makes PolygonPress return at once, and count 9 no longer
// tells how many points are stored.
void Close(AiPolygon& polygon) {
    polygon.editing = 0;
    polygon.count = kPolygonClosed;
}

}  // namespace

// Tests the closed ring, so the edge from candidate back to the first point counts too. With
// (0,0), (10,10), (10,0) stored, (0,10) is refused because its edge from (10,0) cuts the first
// edge.
bool WouldCrossItself(const AiPolygon& polygon, Point candidate) {
    std::vector<Point> points;
    for (const Point& p : polygon.points) {
        if (IsValid(p)) {
            points.push_back(p);
        }
    }
    points.push_back(candidate);
    size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            // Neighbouring edges share an end point, which gives a cross product of 0, so they
            // need no exclusion here.
            if (CrossProperly(points[i], points[(i + 1) % n], points[j], points[(j + 1) % n])) {
                return true;
            }
        }
    }
    return false;
}

void PolygonPress(AiPolygon& polygon, Point percent) {
    if (polygon.editing == 0) {
        return;
    }
    if (polygon.count == -1) {
        polygon.count = 0;
    }
    // The count test keeps the index inside the array. The eighth point raises count to 8, which
    // closes the polygon in the same press.
    if (polygon.count >= 0 && polygon.count < kPolygonPoints &&
        !WouldCrossItself(polygon, percent)) {
        polygon.points[polygon.count++] = percent;
    }
    if (polygon.count >= kPolygonPoints) {
        Close(polygon);
    }
}

void PolygonRightRelease(AiPolygon& polygon) {
    if (polygon.count >= kMinPointsToClose) {
        Close(polygon);
    }
}

void DrawPolygon(gdi::DrawContext& dc, const AiPolygon& polygon, Point mouse,
                 const PictureScale& s) {
    const Point& first = polygon.points[0];
    if (!IsValid(first)) {
        return;
    }
    dc.SelectPen({gdi::PenStyle::kSolid, s.rw + 5, kPolygonColour});
    dc.MoveTo(s.ToPixels(first));
    int32_t n = 1;
    // Stops at the first unset point and not at count, which is 9 for a closed polygon however
    // many points it holds.
    while (n < kPolygonPoints && IsValid(polygon.points[n])) {
        dc.LineTo(s.ToPixels(polygon.points[n]));
        ++n;
    }
    if (polygon.editing == 0) {
        dc.LineTo(s.ToPixels(first));
    } else {
        dc.LineTo(s.ToPixels(mouse));
        dc.LineTo(s.ToPixels(first));
    }
}
