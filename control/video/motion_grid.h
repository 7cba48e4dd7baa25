// The 22 x 18 motion-detection grid: its text form, the motion statistics of
// a metadata frame, editing with the mouse, and drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "control/video/overlay_types.h"
#include "platform/gdi/draw_context.h"

// 792 hexadecimal digits, two per cell, high digit first, either case. An
// empty text clears the mask; characters past 792 are ignored. A character
// that is no hexadecimal digit gives the value the system's conversion gives.
void SetMDRegionText(MotionGrid& grid, std::string_view text);
// The mask as 792 upper-case hexadecimal digits.
std::string MDRegionText(const MotionGrid& grid);

// A cell counts as active when its value exceeds (100 − sensitivity) × 2 / 3.
int32_t ActiveThreshold(const MotionGrid& grid);

// A metadata frame (device frame header and payload) of motion values: false,
// and nothing changed, when the header's payload length or the bytes received
// hold fewer than 396 values. Otherwise the values are taken and total (cells
// selected) and active (selected cells above the threshold) counted.
bool UpdateMotionValues(MotionGrid& grid, const uint8_t* frame, size_t length, int32_t* total,
                        int32_t* active);

// Mouse editing in a surface of client size w × h: every cell overlapping the
// drag rectangle (client pixels, normalised) is selected; a click toggles the cell.
void SelectCells(MotionGrid& grid, platform::Size client, const platform::Rect& drag);
void ToggleCell(MotionGrid& grid, platform::Size client, platform::Point p);

void DrawMotionGrid(platform::gdi::DrawContext& dc, const MotionGrid& grid,
                    const PictureScale& scale);
