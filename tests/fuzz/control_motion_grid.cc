// The motion-detection grid of the control: the region text a page sets (which
// must read back as the upper-case text of the mask it made) and the motion
// values of a device's metadata frame, drawn as the video window draws them.
//
// Input: u16 length of the region text, the text, then the metadata frame
// (device frame header and payload).
#include <cctype>
#include <cstdlib>
#include <string>

#include "control/video/motion_grid.h"
#include "platform/display/surface.h"
#include "platform/gdi/draw_context.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::display::Surface surface{platform::Size{64, 48}};
    static platform::gdi::DrawContext dc{surface};
    fuzz::InputReader in(data, size);
    const std::string text = in.text(in.u16());
    MotionGrid grid;
    SetMDRegionText(grid, text);
    const std::string written = MDRegionText(grid);
    MotionGrid again;
    SetMDRegionText(again, written);
    if (written.size() != 2 * kGridCells || MDRegionText(again) != written) {
        std::abort();  // the text the control gives back does not set the same mask
    }
    const std::span<const uint8_t> frame = in.rest();
    int32_t total = 0;
    int32_t active = 0;
    if (UpdateMotionValues(grid, frame.data(), frame.size(), &total, &active) &&
        (total < 0 || total > kGridCells || active < 0 || active > total)) {
        std::abort();
    }
    DrawMotionGrid(dc, grid, PictureScale{64, 48, 1, 1});
    return 0;
}
