/*
 * Turns embedded PNG bytes, looked up by resource id, into an image or into a registered cursor
 * picture.
 */
#include "control/skin/png_resource.h"

#include "control/resources/resources.h"
#include "platform/ui/input.h"

std::unique_ptr<platform::gdi::Image> LoadPngResource(uint32_t id) {
    std::span<const uint8_t> bytes = FindPngResource(id);
    if (bytes.empty()) {
        return nullptr;
    }
    std::unique_ptr<platform::gdi::Image> image =
        platform::gdi::Image::FromPng(bytes.data(), bytes.size());
    if (!image || image->width() == 0) {
        return nullptr;
    }
    return image;
}

bool RegisterCursorResource(uint32_t id, platform::Point hotspot) {
    if (platform::ui::FindCursorImage(id)) {
        return true;  // a new picture each time would make the display a new cursor each time
    }
    std::span<const uint8_t> bytes = FindPngResource(id);
    // An empty lookup stops here without registering anything, so a later call with the same id
    // searches for the resource again.
    return !bytes.empty() &&
           platform::ui::RegisterCursorImage(id, bytes.data(), bytes.size(), hotspot);
}
