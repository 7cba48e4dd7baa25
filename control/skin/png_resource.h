// Loading a PNG resource of the control file into an image with transparency,
// as both image buttons do.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/display/geometry.h"
#include "platform/gdi/image.h"

// Null when the resource is missing, empty or not a readable PNG, or the
// image has no width.
std::unique_ptr<platform::gdi::Image> LoadPngResource(uint32_t id);

// Registers a PNG resource as the picture of the cursor with the same id,
// once per process. False when the resource is missing or unreadable.
bool RegisterCursorResource(uint32_t id, platform::Point hotspot);
