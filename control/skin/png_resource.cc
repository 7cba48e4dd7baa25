#include "control/skin/png_resource.h"

#include "control/resources/resources.h"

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
