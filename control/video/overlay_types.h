// The overlays a video window carries for the device's video analytics, as
// records: areas, the motion grid, analytics lines and polygons, OSD items.
// Coordinates are integer percent of the picture (0 to 100); -1 is unset.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/display/geometry.h"
#include "platform/gdi/objects.h"

inline constexpr int32_t kGridColumns = 22;
inline constexpr int32_t kGridRows = 18;
inline constexpr int32_t kGridCells = kGridColumns * kGridRows;  // 396
inline constexpr int32_t kRuleSlots = 8;
inline constexpr int32_t kPolygonPoints = 8;
inline constexpr int32_t kPolygonClosed = 9;  // point count of a closed polygon

// Video window types.
inline constexpr int32_t PLAYER_WND_LIVE = 0;
inline constexpr int32_t PLAYER_WND_MASK = 1;
inline constexpr int32_t PLAYER_WND_CALIBRATE = 2;
inline constexpr int32_t PLAYER_WND_MD = 3;
inline constexpr int32_t PLAYER_WND_ROI = 4;
inline constexpr int32_t PLAYER_WND_AI_LINE = 6;
inline constexpr int32_t PLAYER_WND_AI_POLYGON = 7;
inline constexpr int32_t PLAYER_WND_OSD = 9;
inline constexpr int32_t PLAYER_WND_REPLAY = 64;

// Area types of SetArea, GetArea and ClearArea.
inline constexpr int32_t PLAYER_AREA_MASK = 0;
inline constexpr int32_t PLAYER_AREA_ROI = 1;

struct MotionGrid {
    std::array<uint8_t, kGridCells> mask{};    // 1 = selected, row by row
    std::array<uint8_t, kGridCells> values{};  // last motion level of each cell
    int32_t sensitivity = 45;
    int32_t threshold = 22;  // kept for the page; the window does not use it
};

// Line states of the editing byte.
inline constexpr uint8_t kLineWaitStart = 1;
inline constexpr uint8_t kLineHasStart = 2;
inline constexpr uint8_t kLineComplete = 3;

struct AiLine {
    uint8_t direction;  // 0 arrow towards B, 1 towards A, 2 both
    uint8_t reserved[2];
    uint8_t state;  // kLine*; other values: no edit in progress
    int32_t forbidden;
    int32_t start_x, start_y, end_x, end_y;

    // Every byte 0xFF: no line.
    static AiLine Reset();
    bool IsComplete() const;
};
static_assert(sizeof(AiLine) == 24);

struct AiPolygon {
    platform::Point points[kPolygonPoints];
    int32_t count;    // -1 none; kPolygonClosed when closed
    int32_t editing;  // non-zero: points may be added; 0 closed

    // Every byte 0xFF: no points, open for drawing.
    static AiPolygon Reset();
};
static_assert(sizeof(AiPolygon) == 72);

struct OsdItem {
    int32_t x, y, width, height;
    int32_t id;  // 0 date-time, 1 title, 2 custom 1, 3 custom 2, 4 alarm
    char name[64];
    platform::gdi::Color colour;
};
static_assert(sizeof(OsdItem) == 88);

// Everything the draw callback reads, guarded together by the window's overlay lock.
struct OverlayData {
    platform::Rect mask_area;
    platform::Rect roi_area;
    int32_t area_index = 0;
    MotionGrid grid;
    std::array<AiLine, kRuleSlots> lines;
    std::array<AiPolygon, kRuleSlots> polygons;
    int32_t current_rule = 0;
    OsdItem dragged_osd{};
    std::vector<OsdItem> osd_items;
    platform::Rect rubber_band;  // percent for area drags, client pixels for zoom and 3D drags
    platform::Point mouse_percent;

    OverlayData();
};

// Picture-to-window ratios that scale the pens, so lines keep a visible
// width in the window: rw = W / client width, rh = H / client height.
struct PictureScale {
    int32_t width = 0;   // W
    int32_t height = 0;  // H
    int32_t rw = 0;
    int32_t rh = 0;

    // x_px = W × x / 100, truncated.
    platform::Point ToPixels(platform::Point percent) const {
        return {int32_t(int64_t(width) * percent.x / 100),
                int32_t(int64_t(height) * percent.y / 100)};
    }
};
