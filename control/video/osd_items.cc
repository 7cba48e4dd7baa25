/*
 * Converts the OSD configuration record into movable items and back, and hit-tests and draws them.
 * The record holds five entries of 32 bytes; an item's id is its entry's index, which picks its
 * name and colour and leads WriteOsdPositions back to the right entry even when switched-off
 * entries were left out. Drawing runs forwards and hit testing backwards through the same vector,
 * so the topmost item wins.
 */
#include "control/video/osd_items.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace gdi = platform::gdi;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

constexpr int32_t kEntries = 5;
constexpr size_t kEntrySize = 32;
constexpr size_t kXOffset = 8;
constexpr size_t kYOffset = 10;
// Applied when reading the record; WriteOsdPositions stores positions as they are.
constexpr int32_t kMaxPosition = 95;
constexpr int32_t kItemWidth = 15;
constexpr int32_t kItemHeight = 7;
constexpr uint8_t kBoxAlpha = 204;
constexpr uint8_t kAnsiCharset = 0;
constexpr int32_t kNameWeight = 100;

struct EntryLook {
    const char* name;
    gdi::Color colour;
};

// Indexed by entry id, so the order must follow the record's entries.
constexpr EntryLook kLooks[kEntries] = {
    {"[DateTime]", gdi::Rgb(173, 216, 230)}, {"[Title]", gdi::Rgb(144, 144, 238)},
    {"[Custom1]", gdi::Rgb(128, 240, 128)},  {"[Custom2]", gdi::Rgb(250, 250, 210)},
    {"[Alarm]", gdi::Rgb(255, 182, 193)},
};

// Low byte first, whatever the host's byte order: the bytes 0x2C, 0x01 give 44 + 256 = 300, which
// the reader then holds at 95.
uint16_t ReadU16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

void WriteU16(uint8_t* p, int32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

}  // namespace

std::vector<OsdItem> OsdItemsOfConfig(std::span<const uint8_t> config) {
    std::vector<OsdItem> items;
    // kOsdConfigSize must cover at least 140 bytes, because the last y lies at 4 × 32 + 10 = 138
    // and takes two bytes.
    if (config.size() < kOsdConfigSize) {
        return items;
    }
    for (int32_t id = 0; id < kEntries; ++id) {
        const uint8_t* entry = config.data() + id * kEntrySize;
        if (entry[0] == 0) {
            continue;
        }
        OsdItem item{};
        item.x = std::min<int32_t>(ReadU16(entry + kXOffset), kMaxPosition);
        item.y = std::min<int32_t>(ReadU16(entry + kYOffset), kMaxPosition);
        item.width = kItemWidth;
        item.height = kItemHeight;
        item.id = id;
        // The item was zeroed above, so copying at most 63 characters keeps the name terminated.
        std::strncpy(item.name, kLooks[id].name, sizeof(item.name) - 1);
        item.colour = kLooks[id].colour;
        items.push_back(item);
    }
    return items;
}

void WriteOsdPositions(const std::vector<OsdItem>& items, std::span<uint8_t> config) {
    if (config.size() < kOsdConfigSize) {
        return;
    }
    for (const OsdItem& item : items) {
        if (item.id < 0 || item.id >= kEntries) {
            continue;
        }
        // Only the four position bytes change; the on flag and the rest of the entry are kept, as
        // are entries without an item.
        uint8_t* entry = config.data() + item.id * kEntrySize;
        WriteU16(entry + kXOffset, item.x);
        WriteU16(entry + kYOffset, item.y);
    }
}

// Returns an index into items, not an entry id. In a 640 wide client an item at x = 50 spans 320
// to 416, since its 15 percent make 96 pixels.
int32_t HitOsdItem(const std::vector<OsdItem>& items, Size client, Point p) {
    for (int32_t i = int32_t(items.size()) - 1; i >= 0; --i) {
        const OsdItem& item = items[i];
        int32_t left = int32_t(int64_t(item.x) * client.width / 100);
        int32_t top = int32_t(int64_t(item.y) * client.height / 100);
        Rect r{left, top, left + int32_t(int64_t(item.width) * client.width / 100),
               top + int32_t(int64_t(item.height) * client.height / 100)};
        if (r.Contains(p)) {
            return i;
        }
    }
    return -1;
}

void DrawOsdItems(gdi::DrawContext& dc, const std::vector<OsdItem>& items, const PictureScale& s) {
    // The font must be selected before TextExtent measures the names below.
    dc.SelectFont({"Arial", 22, 0, kNameWeight, false, false, kAnsiCharset});
    dc.SetTextColor(gdi::Rgb(0, 0, 0));
    // Without transparent mode the text background would cover the blended box.
    dc.SetBkMode(gdi::BackgroundMode::kTransparent);
    for (const OsdItem& item : items) {
        // The bounded length keeps the read inside the array even if a name fills it without a
        // terminator.
        std::string name(item.name, strnlen(item.name, sizeof(item.name)));
        int32_t x0 = int32_t(item.x * 0.01 * s.width);
        int32_t y0 = int32_t(item.y * 0.01 * s.height);
        // The box is as wide as the text itself, while HitOsdItem uses the item's width in
        // percent.
        Rect box{x0, y0, x0 + dc.TextExtent(name).width,
                 y0 + int32_t(item.height * 0.01 * s.height)};
        dc.BlendSolidRect(box, item.colour, kBoxAlpha);
        dc.DrawText(name, box, gdi::kDtSingleLine | gdi::kDtVCenter);
    }
}
