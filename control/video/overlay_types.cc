/*
 * Gives rules their unset state, whose coordinates of -1 fail the 0 to 100 test of IsComplete, and
 * fills every slot with it on construction.
 */
#include "control/video/overlay_types.h"

#include <cstring>

AiLine AiLine::Reset() {
    AiLine line;
    // Sets each int32_t to -1 and state to 255, which is none of the editing states.
    std::memset(&line, 0xFF, sizeof(line));
    return line;
}

bool AiLine::IsComplete() const {
    auto valid = [](int32_t v) { return v >= 0 && v <= 100; };
    return valid(start_x) && valid(start_y) && valid(end_x) && valid(end_y);
}

AiPolygon AiPolygon::Reset() {
    AiPolygon polygon;
    for (platform::Point& p : polygon.points) {
        p = {-1, -1};
    }
    polygon.count = -1;
    polygon.editing = -1;
    return polygon;
}

OverlayData::OverlayData() {
    lines.fill(AiLine::Reset());
    polygons.fill(AiPolygon::Reset());
}
