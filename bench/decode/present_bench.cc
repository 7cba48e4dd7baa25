// Cost of presenting one 1080p picture through the renderer into a window
// kept in memory: YUV planes converted and shown 1:1, shown scaled to half
// size, and packed 32-bit pictures on the fallback path.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/display/backend.h"
#include "player/decode/video_render_holder.h"

namespace {

// Draws the same synthetic picture again and again through a VideoRenderHolder, in one of three
// modes picked by the benchmark argument. BenchWindow gives the renderer a headless 1080p frame
// with its presenter, and Picture owns the sample memory that the input points into. Window,
// renderer and picture are set up before the timed loop, so only draw() is measured. A failed open
// or draw marks the run as an error.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

class BenchWindow : public VideoWindow {
public:
    BenchWindow()
        : frame_(platform::display::MakeHeadlessBackend()->CreateTopLevel(
              platform::Rect{0, 0, kWidth, kHeight},
              platform::display::WindowFrameStyle::kBorderless)),
          presenter_(std::make_shared<platform::display::Presenter>(frame_)) {}
    bool clientRect(PictureRect* rect) override {
        *rect = {0, 0, kWidth, kHeight};
        return true;
    }
    void repaint() override {}
    std::shared_ptr<platform::display::Presenter> presenter() override {
        // Null comes back on every call while fail_ is set: failOnce() lasts until recover(), not
        // for a single call.
        return fail_ ? nullptr : presenter_;
    }
    void failOnce() { fail_ = true; }
    void recover() { fail_ = false; }

private:
    std::shared_ptr<platform::display::Window> frame_;
    std::shared_ptr<platform::display::Presenter> presenter_;
    bool fail_ = false;
};

// The plane pointers in yuv lead into this object's own vectors, so a copy would still point at
// the source's samples, and the Picture must outlive the draws.
struct Picture {
    Picture()
        : y(kWidth * kHeight),
          u(kWidth * kHeight / 4),
          v(kWidth * kHeight / 4),
          packed(static_cast<size_t>(kWidth) * kHeight * 4) {
        for (size_t i = 0; i < y.size(); ++i) {
            y[i] = static_cast<uint8_t>(i * 7);
        }
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = static_cast<uint8_t>(i * 3);
            // The unsigned subtraction wraps and the cast keeps the low byte: i = 52 gives 255 -
            // 260 = -5, stored as 251.
            v[i] = static_cast<uint8_t>(255 - i * 5);
        }
        for (size_t i = 0; i < packed.size(); ++i) {
            packed[i] = static_cast<uint8_t>(i * 11);
        }
        std::vector<uint8_t>* planes[3] = {&y, &u, &v};
        for (int i = 0; i < 3; ++i) {
            yuv.planes[i] = planes[i]->data();
            yuv.strides[i] = i == 0 ? kWidth : kWidth / 2;
        }
        yuv.format = picture_format::kPlanarYuv420;
    }
    std::vector<uint8_t> y, u, v, packed;
    DecodedPicture yuv;
};

// Arg 0: YUV 1:1; 1: YUV to half size; 2: packed on the fallback path.
void presentOnePicture(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    BenchWindow window;
    VideoRenderHolder render;
    Picture picture;
    if (mode == 2) {
        // The first open runs while the window has no presenter to give, and its result is
        // ignored. Only the open after recover(), with the flag false, decides whether the run
        // goes on.
        window.failOnce();
        render.open(&window, kWidth, kHeight, true, picture_format::kPlanarYuv420);
        window.recover();
    }
    if (render.open(&window, kWidth, kHeight, mode != 2, picture_format::kPlanarYuv420) != 0) {
        state.SkipWithError("the renderer did not open");
        return;
    }
    RenderPicture input;
    if (mode == 2) {
        input.packed = picture.packed.data();
    } else {
        input.yuv = &picture.yuv;
    }
    const PictureRect source{0, 0, kWidth, kHeight};
    const PictureRect destination = mode == 1 ? PictureRect{0, 0, kWidth / 2, kHeight / 2} : source;
    for (auto _ : state) {
        if (render.draw(input, &window, kWidth, kHeight, source, destination) != 0) {
            state.SkipWithError("draw failed");
            break;
        }
    }
    state.SetLabel(mode == 0 ? "yuv 1:1" : mode == 1 ? "yuv to half size" : "packed, fallback");
}

BENCHMARK(presentOnePicture)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
