// One window among many of the same thread, as the host's window thread
// holds the windows of every item: invalidating it and handling what that
// asks for (its paint), and moving it (the video presenters placed again),
// beside 10, 1,000 and 10,000 other windows of the thread, each a top-level
// window of its own with a video presenter (an item's video window), kept
// in memory.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/display/backend.h"
#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/painting.h"
#include "platform/ui/presentation.h"
#include "platform/ui/windows.h"

namespace {

namespace ui = platform::ui;

struct Windows {
    explicit Windows(int64_t others) {
        platform::display::InstallBackend(platform::display::MakeHeadlessBackend({1920, 1080}));
        ui::RegisterWindowClass({"BenchWindow", 0, ui::DefWindowProc, ui::kIdcArrow});
        for (int64_t i = 0; i <= others; ++i) {
            ui::CreateParams p;
            p.class_name = "BenchWindow";
            p.style = ui::kWsPopup | ui::kWsVisible;
            p.rect = {int32_t(i % 100) * 16, int32_t(i / 100 % 60) * 16, 0, 0};
            p.rect.right = p.rect.left + 16;
            p.rect.bottom = p.rect.top + 16;
            windows.push_back(ui::CreateWindow(p));
            ui::GetPresenter(windows.back());
        }
        ui::PumpPendingMessages();
    }
    ~Windows() {
        for (ui::WindowHandle window : windows) {
            ui::DestroyWindow(window);
        }
        platform::display::InstallBackend(nullptr);
    }
    ui::WindowHandle one() const { return windows.back(); }

    std::vector<ui::WindowHandle> windows;
};

void BM_PaintOneWindow(benchmark::State& state) {
    Windows windows(state.range(0));
    for (auto _ : state) {
        ui::InvalidateRect(windows.one(), nullptr, true);
        ui::PumpPendingMessages();
    }
}
BENCHMARK(BM_PaintOneWindow)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_MoveOneWindow(benchmark::State& state) {
    Windows windows(state.range(0));
    int32_t x = 0;
    for (auto _ : state) {
        x = (x + 1) % 64;
        ui::MoveWindow(windows.one(), {x, 1000, x + 16, 1016}, true);
        ui::PumpPendingMessages();
    }
}
BENCHMARK(BM_MoveOneWindow)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
