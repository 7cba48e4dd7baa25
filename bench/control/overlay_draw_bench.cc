// Overlay drawing per 1080p picture, as the draw callback does it on every
// decoded picture: the worst case, a full motion grid with every cell active,
// and the five OSD boxes.
#include <benchmark/benchmark.h>

#include <vector>

#include "control/video/motion_grid.h"
#include "control/video/osd_items.h"
#include "platform/gdi/draw_context.h"

namespace {

const PictureScale kScale{1920, 1080, 2, 2};

void BM_FullMotionGrid(benchmark::State& state) {
    platform::display::Surface surface({1920, 1080});
    MotionGrid grid;
    grid.mask.fill(1);
    grid.values.fill(255);
    for (auto _ : state) {
        platform::gdi::DrawContext dc(surface);
        DrawMotionGrid(dc, grid, kScale);
        benchmark::DoNotOptimize(surface.data());
    }
}
BENCHMARK(BM_FullMotionGrid)->Unit(benchmark::kMillisecond);

void BM_OsdBoxes(benchmark::State& state) {
    platform::display::Surface surface({1920, 1080});
    std::vector<uint8_t> config(kOsdConfigSize, 0);
    for (int id = 0; id < 5; ++id) {
        config[id * 32] = 1;
        config[id * 32 + 8] = uint8_t(5 + 18 * id);
        config[id * 32 + 10] = uint8_t(5 + 18 * id);
    }
    std::vector<OsdItem> items = OsdItemsOfConfig(config);
    for (auto _ : state) {
        platform::gdi::DrawContext dc(surface);
        DrawOsdItems(dc, items, kScale);
        benchmark::DoNotOptimize(surface.data());
    }
}
BENCHMARK(BM_OsdBoxes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
