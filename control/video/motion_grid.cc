/*
 * Keeps the selection mask and the latest motion levels of the grid, two arrays that share the
 * row-by-row index row × 22 + column. The mask is set from hexadecimal text or by mouse edits, and
 * the levels come from metadata frames. Counting and drawing both compare levels with
 * ActiveThreshold, so they agree on what is active. Mouse edits work in client pixels and drawing
 * in picture pixels; the cell index links the two. The functions take no lock themselves.
 */
#include "control/video/motion_grid.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "netsdk/wire/frame_header.h"

namespace gdi = platform::gdi;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

constexpr size_t kTextDigits = 2 * kGridCells;
constexpr gdi::Color kGridColour = gdi::Rgb(200, 200, 200);
constexpr gdi::Color kHatchColour = gdi::Rgb(206, 251, 0);
constexpr gdi::Color kActiveColour = gdi::Rgb(255, 27, 27);

// The system's digit value: c − '0' up to '9' after upper-casing, else c − 55.
int32_t DigitValue(char c) {
    // The cast is needed because toupper is undefined for negative char values. For example 'a'
    // becomes 'A', 65 − 55 = 10, while 'G' gives 16.
    int32_t u = std::toupper(static_cast<unsigned char>(c));
    return u <= '9' ? u - '0' : u - 55;
}

void Line(gdi::DrawContext& dc, Point from, Point to) {
    dc.MoveTo(from);
    dc.LineTo(to);
}

gdi::Pen Solid(int32_t width, gdi::Color colour) {
    return {gdi::PenStyle::kSolid, width, colour};
}

}  // namespace

void SetMDRegionText(MotionGrid& grid, std::string_view text) {
    // Clearing first leaves the cells past the end of a short text unselected.
    grid.mask.fill(0);
    size_t digits = std::min(text.size(), kTextDigits);
    for (size_t i = 0; i < digits; i += 2) {
        int32_t high = DigitValue(text[i]);
        // A lone last digit is the high one, so a final "1" stores 16, not 1.
        int32_t low = i + 1 < digits ? DigitValue(text[i + 1]) : 0;  // an odd last digit
        grid.mask[i / 2] = uint8_t((high * 16) | low);
    }
}

std::string MDRegionText(const MotionGrid& grid) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(kTextDigits);
    for (uint8_t cell : grid.mask) {
        text += kHex[cell >> 4];
        text += kHex[cell & 0xF];
    }
    return text;
}

// Integer arithmetic truncates: the default sensitivity 45 gives 55 × 2 / 3 = 36, so 37 is the
// lowest active level. At sensitivity 100 any level above 0 is active.
int32_t ActiveThreshold(const MotionGrid& grid) {
    return (100 - grid.sensitivity) * 2 / 3;
}

bool UpdateMotionValues(MotionGrid& grid, const uint8_t* frame, size_t length, int32_t* total,
                        int32_t* active) {
    // This test must come before Decode, which needs a whole header, and before the subtraction
    // below, which would wrap around for a shorter length.
    if (!frame || length < device_frame::kHeaderSize) {
        return false;
    }
    const uint32_t announced = device_frame::Decode(frame).payload_length;
    if (announced < uint32_t(kGridCells) ||
        length - device_frame::kHeaderSize < size_t(kGridCells)) {
        return false;
    }
    // Levels of unselected cells are stored as well, so a cell selected later can be judged at the
    // next drawing without a new frame.
    std::copy_n(frame + device_frame::kHeaderSize, kGridCells, grid.values.begin());
    int32_t threshold = ActiveThreshold(grid);
    int32_t selected = 0;
    int32_t moving = 0;
    for (int32_t i = 0; i < kGridCells; ++i) {
        if (grid.mask[i] != 0) {
            ++selected;
            moving += grid.values[i] > threshold;
        }
    }
    if (total) {
        *total = selected;
    }
    if (active) {
        *active = moving;
    }
    return true;
}

// Only adds cells, never clears any. In a 220 × 180 client the cells are 10 × 10, and a drag from
// x = 10 to 25 takes columns 1 and 2: the comparisons are strict, so column 0, which merely
// touches the drag at 10, stays out.
void SelectCells(MotionGrid& grid, Size client, const Rect& drag) {
    int32_t cw = client.width / kGridColumns;
    int32_t ch = client.height / kGridRows;
    for (int32_t r = 0; r < kGridRows; ++r) {
        for (int32_t c = 0; c < kGridColumns; ++c) {
            Rect cell{c * cw, r * ch, (c + 1) * cw, (r + 1) * ch};
            if (cell.right > drag.left && drag.right > cell.left && cell.bottom > drag.top &&
                drag.bottom > cell.top) {
                grid.mask[r * kGridColumns + c] = 1;
            }
        }
    }
}

void ToggleCell(MotionGrid& grid, Size client, Point p) {
    int32_t cw = client.width / kGridColumns;
    int32_t ch = client.height / kGridRows;
    // A client narrower than 22 or lower than 18 pixels would cause a division by zero. Negative
    // points are refused because −5 / 10 truncates to 0 and would hit the first cell.
    if (cw <= 0 || ch <= 0 || p.x < 0 || p.y < 0) {
        return;
    }
    int32_t c = p.x / cw;
    int32_t r = p.y / ch;
    // With a width of 230 the cells cover 220 pixels, so x = 225 gives column 22, one past the
    // last.
    if (c >= kGridColumns || r >= kGridRows) {
        return;  // in the strip the whole cells leave at the right or bottom
    }
    uint8_t& cell = grid.mask[r * kGridColumns + c];
    cell = cell == 0 ? 1 : 0;
}

void DrawMotionGrid(gdi::DrawContext& dc, const MotionGrid& grid, const PictureScale& s) {
    // Rounded, unlike the truncated cell size of the mouse functions: a 1280 wide picture gives 58
    // for 58.18.
    int32_t cwp = int32_t(std::lround(double(s.width) / kGridColumns));
    int32_t chp = int32_t(std::lround(double(s.height) / kGridRows));
    // Vertical lines take their pen width from the horizontal ratio and horizontal lines from the
    // vertical one, since that is the direction in which each line's thickness is scaled.
    dc.SelectPen(Solid(s.rw + 1, kGridColour));
    for (int32_t k = 1; k < kGridColumns; ++k) {
        Line(dc, {k * cwp, 0}, {k * cwp, s.height});
    }
    dc.SelectPen(Solid(s.rh + 1, kGridColour));
    for (int32_t k = 1; k < kGridRows; ++k) {
        Line(dc, {0, k * chp}, {s.width, k * chp});
    }
    int32_t threshold = ActiveThreshold(grid);
    for (int32_t r = 0; r < kGridRows; ++r) {
        for (int32_t c = 0; c < kGridColumns; ++c) {
            int32_t i = r * kGridColumns + c;
            // Draws cells holding exactly 1. Another non-zero value set through the text still
            // counts as selected in UpdateMotionValues.
            if (grid.mask[i] != 1) {
                continue;
            }
            int32_t u = c * cwp;
            int32_t v = r * chp;
            dc.SelectPen(Solid(s.rw + 2, kHatchColour));
            // Three parallel rising strokes hatch the cell: one across the upper left corner, the
            // diagonal, and one across the lower right corner.
            Line(dc, {u, v + chp / 2}, {u + cwp / 2, v});
            Line(dc, {u, v + chp}, {u + cwp, v});
            Line(dc, {u + cwp / 2, v + chp}, {u + cwp, v + chp / 2});
            if (grid.values[i] > threshold) {
                dc.SelectPen(Solid(s.rh + 4, kActiveColour));
                Line(dc, {u, v}, {u + cwp, v});
                Line(dc, {u, v + chp}, {u + cwp, v + chp});
                dc.SelectPen(Solid(s.rw + 4, kActiveColour));
                Line(dc, {u, v}, {u, v + chp});
                Line(dc, {u + cwp, v}, {u + cwp, v + chp});
            }
        }
    }
}
