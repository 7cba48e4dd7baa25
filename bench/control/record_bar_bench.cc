// The record bar of the replay time line with many recordings: one paint of
// the whole bar, and one mouse move while a drag selection is in progress
// (which rebuilds the selection over every record and repaints). 1,000 and
// 10,000 marks of one minute with one-minute gaps over a week; the bar is
// 1920 pixels wide, zoomed out, in a window kept in memory.
#include <benchmark/benchmark.h>

#include "control/panels/record_info_slider.h"
#include "platform/display/backend.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/draw_context.h"
#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/painting.h"
#include "platform/ui/windows.h"

namespace {

namespace ui = platform::ui;

constexpr int32_t kWidth = 1920;
constexpr uint32_t kBegin = 1767571200;  // 2026-01-05 00:00:00
constexpr uint32_t kWeek = 7 * 86400;

struct Bar {
    explicit Bar(int64_t marks) : slider(&line) {
        platform::display::InstallBackend(platform::display::MakeHeadlessBackend({2000, 200}));
        ui::RegisterWindowClass({"BenchTop", 0, ui::DefWindowProc, ui::kIdcArrow});
        ui::CreateParams p;
        p.class_name = "BenchTop";
        p.style = ui::kWsPopup | ui::kWsVisible;
        p.rect = {0, 0, kWidth, 18};
        top = ui::CreateWindow(p);
        line.begin = kBegin;
        line.end = kBegin + kWeek;
        line.client_width = kWidth;
        line.SetTimeLineWidth(kWidth);
        slider.Create(ui::kWsVisible, {0, 0, kWidth, 18}, top, kIdRecordBar);
        uint32_t step = kWeek / uint32_t(marks);
        for (int64_t i = 0; i < marks; ++i) {
            uint32_t begin = kBegin + uint32_t(i) * step;
            slider.AddMark(begin, begin + step / 2, int32_t(i % 2));
        }
    }
    ~Bar() {
        slider.Destroy();
        ui::DestroyWindow(top);
        platform::display::InstallBackend(nullptr);
    }
    TimeLineState line;
    ui::WindowHandle top = ui::kNoWindow;
    CRecordInfoSlider slider;
};

void BM_RecordBarPaint(benchmark::State& state) {
    Bar bar(state.range(0));
    std::shared_ptr<platform::gdi::Bitmap> bitmap = platform::gdi::Bitmap::Create({kWidth, 18});
    for (auto _ : state) {
        platform::gdi::DrawContext dc(bitmap->surface());
        bar.slider.Paint(dc, {0, 0, kWidth, 18});
        benchmark::DoNotOptimize(bitmap->surface().data());
    }
}
BENCHMARK(BM_RecordBarPaint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_RecordBarDragMove(benchmark::State& state) {
    Bar bar(state.range(0));
    ui::WindowHandle h = bar.slider.handle();
    ui::SendMessage(h, ui::kWmLButtonDown, ui::kMkLButton, ui::PointParam({10, 9}));
    int32_t x = 100;
    for (auto _ : state) {
        x = x >= kWidth - 10 ? 100 : x + 7;
        ui::SendMessage(h, ui::kWmMouseMove, ui::kMkLButton, ui::PointParam({x, 9}));
        ui::UpdateWindow(h);  // the repaint the move asked for
    }
    ui::SendMessage(h, ui::kWmLButtonUp, 0, ui::PointParam({x, 9}));
}
BENCHMARK(BM_RecordBarDragMove)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
