// The rule XML of lines and polygons, written as the device and the page
// expect it and read through pugixml.
#include <cstdio>

#include <pugixml.hpp>

#include "control/video/ai_rules.h"

using platform::Point;

namespace {

// The length is passed along, so text need not end in a null character.
bool Parse(std::string_view text, pugi::xml_document& doc) {
    return doc.load_buffer(text.data(), text.size()).status == pugi::status_ok;
}

// as_int gives 0 for a missing attribute or node, so an absent coordinate reads as 0 and not as
// the unset -1.
Point PointOf(const pugi::xml_node& node) {
    return {node.attribute("x").as_int(), node.attribute("y").as_int()};
}

// The points of one polygon: at most eight; a first point with an unset
// coordinate leaves the polygon empty.
bool ReadPoints(const pugi::xml_node& parent, AiPolygon& polygon) {
    int32_t n = 0;
    for (pugi::xml_node point : parent.children()) {
        // Nodes that are not elements, and points past the eighth, are passed over without an
        // error.
        if (point.type() != pugi::node_element || n == kPolygonPoints) {
            continue;
        }
        Point p = PointOf(point);
        // Checked before storing, so the polygon keeps the reset state both callers give it and
        // stays open for drawing.
        if (n == 0 && (p.x == -1 || p.y == -1)) {
            return false;
        }
        polygon.points[n++] = p;
    }
    if (n == 0 || polygon.points[0].x < 0 || polygon.points[0].y < 0) {
        return false;
    }
    // Closed whatever the number of points read, so PolygonPress adds nothing to a loaded polygon.
    polygon.editing = 0;
    polygon.count = kPolygonClosed;
    return true;
}

}  // namespace

// The id is the slot index, and incomplete lines leave gaps in it. ReadLinesXml does not read the
// id but fills slots in document order, so lines written from slots 0 and 2 come back in slots 0
// and 1.
std::string LinesXml(const AiLines& lines) {
    std::string xml = "<root>";
    char buffer[256];
    for (int32_t i = 0; i < kRuleSlots; ++i) {
        const AiLine& l = lines[i];
        if (!l.IsComplete()) {
            continue;
        }
        // A complete line has coordinates of at most three digits, so the text stays well below
        // the 256 bytes.
        std::snprintf(buffer, sizeof(buffer),
                      "<line id='%d' double_direct='%d' forbidden_direct='%d'><start_point x='%d' "
                      "y='%d'/><end_point x='%d' y='%d'/></line>",
                      i, l.direction, ForbiddenDirection(l), l.start_x, l.start_y, l.end_x,
                      l.end_y);
        xml += buffer;
    }
    return xml + "</root>";
}

// A polygon still being drawn is written too once it has two points. When none qualifies, the
// result holds an empty polygon element, which ReadPolygonsXml takes for the older form without
// points, leaving every slot reset.
std::string PolygonsXml(const AiPolygons& polygons) {
    std::string xml = "<root><polygon>";
    char buffer[64];
    for (const AiPolygon& p : polygons) {
        bool valid_first = p.points[0].x >= 0 && p.points[0].x <= 100 && p.points[0].y >= 0 &&
                           p.points[0].y <= 100;
        if (p.count == 0 || p.count == 1 || !valid_first) {
            continue;
        }
        xml += "<area>";
        for (const Point& point : p.points) {
            // Unset points are -1, so the first of them ends the list.
            if (point.x < 0 || point.x > 100 || point.y < 0 || point.y > 100) {
                break;
            }
            std::snprintf(buffer, sizeof(buffer), "<point x='%d' y='%d' />", point.x, point.y);
            xml += buffer;
        }
        xml += "</area>";
    }
    return xml + "</polygon></root>";
}

bool ReadLinesXml(std::string_view text, AiLines& lines) {
    pugi::xml_document doc;
    if (!Parse(text, doc)) {
        return false;
    }
    // Must stay after the parse, or a failure would lose the old rules. The state byte remains
    // 0xFF for loaded lines, which means no edit in progress.
    lines.fill(AiLine::Reset());
    pugi::xml_node root = doc.first_child();
    while (root && root.type() != pugi::node_element) {
        root = root.next_sibling();
    }
    int32_t slot = 0;
    for (pugi::xml_node node : root.children()) {
        if (node.type() != pugi::node_element || slot == kRuleSlots) {
            continue;
        }
        AiLine& l = lines[slot++];
        l.direction = uint8_t(node.attribute("double_direct").as_int());
        l.forbidden = node.attribute("forbidden_direct").as_int();
        // Start and end are told apart by position, not by element name. If one is missing,
        // pugixml's null node makes its coordinates 0.
        pugi::xml_node start = node.first_child();
        pugi::xml_node end = start.next_sibling();
        Point s = PointOf(start);
        Point e = PointOf(end);
        l.start_x = s.x;
        l.start_y = s.y;
        l.end_x = e.x;
        l.end_y = e.y;
    }
    return true;
}

bool ReadPolygonsXml(std::string_view text, AiPolygons& polygons) {
    pugi::xml_document doc;
    if (!Parse(text, doc)) {
        return false;
    }
    polygons.fill(AiPolygon::Reset());
    pugi::xml_node polygon = doc.child("root").child("polygon");
    if (!polygon) {
        return true;
    }
    // The form GetAIRule writes holds one <area> per polygon; the older form
    // has the points of polygon 0 right under <polygon>.
    if (!polygon.child("area")) {
        ReadPoints(polygon, polygons[0]);
        return true;
    }
    int32_t slot = 0;
    for (pugi::xml_node area : polygon.children("area")) {
        if (slot == kRuleSlots) {
            break;
        }
        // The slot advances even when the area yields no points, so later areas keep their index.
        ReadPoints(area, polygons[slot++]);
    }
    return true;
}
