// Analytics rules: lines with crossing directions and polygons, their mouse
// editing, their XML text forms and their drawing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "control/video/overlay_types.h"
#include "platform/gdi/draw_context.h"

using AiLines = std::array<AiLine, kRuleSlots>;
using AiPolygons = std::array<AiPolygon, kRuleSlots>;

// A point of the surface's client rectangle (size client) in percent, after
// clamping it into the rectangle.
platform::Point ClientPercent(platform::Point p, platform::Size client);

// Line editing with the mouse: a press starts a new line unless the line is
// complete, moves with the button move its end (at least 5 percent from the
// start), the release completes it.
void LinePress(AiLine& line, platform::Point percent);
void LineMove(AiLine& line, platform::Point percent);
void LineRelease(AiLine& line, platform::Point percent);

// The forbidden crossing direction written for a complete line.
int32_t ForbiddenDirection(const AiLine& line);

// Polygon editing: a press adds a point unless it makes the polygon cross
// itself; the eighth point closes it, and so does a right click after three.
void PolygonPress(AiPolygon& polygon, platform::Point percent);
void PolygonRightRelease(AiPolygon& polygon);
// Whether adding candidate to the polygon's valid points makes two of its
// edges cross properly (touching and collinear edges do not count).
bool WouldCrossItself(const AiPolygon& polygon, platform::Point candidate);

std::string LinesXml(const AiLines& lines);
std::string PolygonsXml(const AiPolygons& polygons);
// Parse the rule XML of each kind into fresh rules; false, and the rules
// untouched, when the text is not XML. At most 8 rules and 8 points a polygon
// are read; anything beyond is ignored.
bool ReadLinesXml(std::string_view text, AiLines& lines);
bool ReadPolygonsXml(std::string_view text, AiPolygons& polygons);

void DrawLine(platform::gdi::DrawContext& dc, const AiLine& line, const PictureScale& scale);
// mouse: the last mouse position in percent, for the preview of the next edge.
void DrawPolygon(platform::gdi::DrawContext& dc, const AiPolygon& polygon, platform::Point mouse,
                 const PictureScale& scale);
