// The positions of the device's five OSD texts as items a user drags over
// the picture: made from the device's OSD configuration record, drawn, hit
// and moved, and written back into the record.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "control/video/overlay_types.h"
#include "platform/gdi/draw_context.h"

#include "control/session/device_config.h"

// The items of the entries whose on flag is set, in entry order; positions
// above 95 percent are held at 95. A record shorter than kOsdConfigSize gives none.
std::vector<OsdItem> OsdItemsOfConfig(std::span<const uint8_t> config);
// Writes each item's position into its entry of the record.
void WriteOsdPositions(const std::vector<OsdItem>& items, std::span<uint8_t> config);

// The item under a client point of a surface of size client, searching from
// the last (drawn on top) to the first; -1 when none.
int32_t HitOsdItem(const std::vector<OsdItem>& items, platform::Size client, platform::Point p);

void DrawOsdItems(platform::gdi::DrawContext& dc, const std::vector<OsdItem>& items,
                  const PictureScale& scale);
