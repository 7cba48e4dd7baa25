// Analytics lines: editing, crossing directions and drawing.
#include <algorithm>
#include <cmath>

#include "control/video/ai_rules.h"

namespace gdi = platform::gdi;
using platform::Point;
using platform::Size;

namespace {

constexpr int32_t kMinLinePercent = 5;
constexpr gdi::Color kLineColour = gdi::Rgb(206, 251, 0);
constexpr gdi::Color kArrowColour = gdi::Rgb(255, 27, 27);
constexpr double kPi = 3.1415926;
constexpr int32_t kHeadLength = 20;
constexpr double kHeadDegrees = 60;

// The first point becomes the start, and later ones move the end. A complete line ignores points.
void ApplyPoint(AiLine& line, Point p) {
    if (line.state == kLineWaitStart) {
        line.start_x = p.x;
        line.start_y = p.y;
        line.state = kLineHasStart;
    } else if (line.state == kLineHasStart) {
        double dx = p.x - line.start_x;
        double dy = p.y - line.start_y;
        // A point too close to the start leaves the end as it was. The distance is truncated:
        // offsets of (3, 4) give 5 and count, while (3, 3) gives 4 and does not.
        if (int32_t(std::sqrt(dx * dx + dy * dy)) >= kMinLinePercent) {
            line.end_x = p.x;
            line.end_y = p.y;
        }
    }
}

Point Mid(Point a, Point b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

// h turned a quarter, as the system's single-precision sines and cosines give it.
Point Turn(Point m, Point h, float angle) {
    // With y growing downwards a positive angle turns clockwise on the screen: (10, 0) turned by a
    // quarter becomes (0, 10).
    float c = std::cos(angle);
    float s = std::sin(angle);
    float x = float(h.x) * c - float(h.y) * s;
    float y = float(h.x) * s + float(h.y) * c;
    return {m.x + int32_t(x), m.y + int32_t(y)};
}

void Arrow(gdi::DrawContext& dc, Point from, Point tip) {
    dc.MoveTo(from);
    dc.LineTo(tip);
    // The angle from the tip back to the tail; each head stroke leaves the tip 60 degrees to one
    // side of it.
    double back = std::atan2(double(from.y - tip.y), double(from.x - tip.x));
    for (double turn : {kHeadDegrees, -kHeadDegrees}) {
        double angle = back + turn * kPi / 180;
        dc.MoveTo(tip);
        dc.LineTo({tip.x + int32_t(kHeadLength * std::cos(angle)),
                   tip.y + int32_t(kHeadLength * std::sin(angle))});
    }
}

void Label(gdi::DrawContext& dc, Point at, const char* text) {
    dc.SelectFont({"Arial", 20, 0, gdi::kFontWeightBold, false, false, 1});
    dc.SetTextColor(kLineColour);
    dc.SetBkMode(gdi::BackgroundMode::kTransparent);
    dc.TextOut(at, text);
}

}  // namespace

Point ClientPercent(Point p, Size client) {
    if (client.width <= 0 || client.height <= 0) {
        return {};
    }
    // The far edge is included, so 100 percent can be reached. For a width of 640, x = 321 gives
    // 50.
    int32_t x = std::clamp(p.x, 0, client.width);
    int32_t y = std::clamp(p.y, 0, client.height);
    return {int32_t(int64_t(x) * 100 / client.width), int32_t(int64_t(y) * 100 / client.height)};
}

void LinePress(AiLine& line, Point percent) {
    // A complete line is not edited by another press; an unfinished one starts over.
    if (line.IsComplete()) {
        return;
    }
    line.start_x = line.start_y = line.end_x = line.end_y = -1;
    line.state = kLineWaitStart;
    ApplyPoint(line, percent);
}

void LineMove(AiLine& line, Point percent) {
    if (line.state == kLineHasStart) {
        ApplyPoint(line, percent);
    }
}

void LineRelease(AiLine& line, Point percent) {
    // The release point is applied before the state changes, because ApplyPoint does nothing on a
    // complete line.
    ApplyPoint(line, percent);
    if (line.state == kLineHasStart) {
        line.state = kLineComplete;
    }
}

int32_t ForbiddenDirection(const AiLine& line) {
    // Direction 2 draws arrows both ways, so no direction is forbidden.
    if (line.direction == 2) {
        return 0;
    }
    int32_t dx = line.end_x - line.start_x;
    int32_t dy = line.end_y - line.start_y;
    bool d = line.direction != 0;
    int32_t plain;
    // The code follows the quadrant on the screen. From (10, 10) to (50, 60) both differences are
    // positive, giving 3; with direction 1 it becomes (3 + 1) % 4 + 1 = 1.
    if (dx > 0) {
        plain = dy > 0 ? 3 : 4;
    } else if (dx < 0) {
        plain = dy < 0 ? 1 : 2;
    } else {
        plain = dy > 0 ? 3 : 1;
    }
    // The direction byte turns the arrow round: 3 <-> 1, 4 <-> 2.
    return d ? (plain + 1) % 4 + 1 : plain;
}

void DrawLine(gdi::DrawContext& dc, const AiLine& line, const PictureScale& s) {
    if (!line.IsComplete()) {
        return;
    }
    Point start = s.ToPixels({line.start_x, line.start_y});
    Point end = s.ToPixels({line.end_x, line.end_y});
    dc.SelectPen({gdi::PenStyle::kSolid, s.rw + 3, kLineColour});
    dc.MoveTo(start);
    dc.LineTo(end);
    // Side A lies left of the direction from start to end on the screen, B right.
    Point m = Mid(start, end);
    // Half the line, taken from its middle, is turned to both sides and then halved again. A
    // horizontal line from x = 0 to 200 thus gets A about 50 pixels above its middle and B about
    // 50 below.
    Point h{end.x - m.x, end.y - m.y};
    Point a_far = Turn(m, h, float(3 * kPi / 2));
    Point b_far = Turn(m, h, float(kPi / 2));
    Point a = Mid(a_far, m);
    Point b = Mid(m, b_far);
    Point mid = Mid(a, b);
    Label(dc, Mid(a, mid), "A");
    Label(dc, Mid(b, mid), "B");
    // Values above 2 are drawn like 0, with a single arrow from the middle towards B; 1 points to
    // A and 2 to both.
    uint8_t direction = line.direction <= 2 ? line.direction : 0;
    dc.SelectPen({gdi::PenStyle::kSolid, s.rh + 3, kArrowColour});
    if (direction != 1) {
        Arrow(dc, mid, b);
    }
    if (direction == 1 || direction == 2) {
        Arrow(dc, mid, a);
    }
}
