/*
 * Reads pictures back for the tests by ways that do not go through the code under test. ImageSize
 * and PixelOfImage build a shell command, run it through RunCommand and parse what it prints;
 * LoadPng uses Cairo directly.
 */
#include "tests/platform/display_test_util.h"

#include <cairo.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>

#include "platform/base/paths.h"

namespace platform::display {

std::string TempPath(const std::string& name) {
    return TempFolder() + "/lumo-" + std::to_string(getpid()) + "-" + name;
}

std::string RunCommand(const std::string& command) {
    // The deleter closes the pipe on every return; unique_ptr skips it when popen gave null.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        return "";
    }
    std::string out;
    std::array<char, 256> chunk;
    size_t got;
    while ((got = fread(chunk.data(), 1, chunk.size(), pipe.get())) > 0) {
        out.append(chunk.data(), got);
    }
    return out;
}

Size ImageSize(const std::string& path) {
    Size size;
    std::string out = RunCommand("identify -format '%w %h' '" + path + "' 2>/dev/null");
    // Both numbers must parse, or a half-filled size would be returned.
    if (std::sscanf(out.c_str(), "%d %d", &size.width, &size.height) != 2) {
        return {};
    }
    return size;
}

uint32_t PixelOfImage(const std::string& path, Point p) {
    std::string command = "convert '" + path + "' -crop 1x1+" + std::to_string(p.x) + "+" +
                          std::to_string(p.y) +
                          " +repage -depth 8 -format '%[hex:p{0,0}]' info: 2>/dev/null";
    std::string out = RunCommand(command);
    if (out.size() < 6) {
        return 0xFFFFFFFFu;
    }
    // The first six digits are red, green and blue; digits after them, such as alpha, are left
    // out.
    return uint32_t(std::stoul(out.substr(0, 6), nullptr, 16));
}

Surface LoadPng(const std::string& path) {
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    Surface copy;
    if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) {
        copy =
            Surface(Size{cairo_image_surface_get_width(png), cairo_image_surface_get_height(png)});
        if (!copy.IsNull()) {
            cairo_t* cr = cairo_create(copy.native());
            cairo_set_source_surface(cr, png, 0, 0);
            // Painting over the new surface, which starts black, is what lays transparency over
            // black.
            cairo_paint(cr);
            cairo_destroy(cr);
        }
    }
    // Cairo returns a surface object even when reading fails, so it is released on both paths.
    cairo_surface_destroy(png);
    return copy;
}

}  // namespace platform::display
