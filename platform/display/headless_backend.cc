// The headless backend: windows whose frame lives in memory and is shown
// nowhere. The frame always holds the last presented pixels; a window's shape
// is kept by the window itself.
#include <memory>
#include <string>

#include "platform/display/backend.h"

namespace platform::display {
namespace {

class MemoryWindow : public Window {
public:
    MemoryWindow(const Rect& bounds, WindowFrameStyle style) : Window(bounds, style) {
        frame_ = Surface(FrameSizeFor(bounds));
    }

private:
    void ResizeFrame(Size size) override {
        Surface resized(size);
        resized.CopyFrom(frame_);
        frame_ = std::move(resized);
    }
    void Flush(const Region&) override {}
    void ApplyBounds(const Rect&) override {}
    void ApplyVisible(bool) override {}
    void ApplyTitle(const std::string&) override {}
    void ApplyStyle(WindowFrameStyle) override {}
    void ApplyCursor(CursorShape, const std::shared_ptr<const CursorImage>&) override {}
    void ApplyShape(const Region*) override {}
};

class HeadlessBackend : public Backend {
public:
    explicit HeadlessBackend(Size screen) : screen_(screen) {}

    std::string_view Name() const override { return "headless"; }
    std::shared_ptr<Window> CreateTopLevel(const Rect& bounds, WindowFrameStyle style) override {
        auto window = std::make_shared<MemoryWindow>(bounds, style);
        Window::Frame frame(*window);
        return frame.surface().IsNull() ? nullptr : window;
    }
    Size ScreenSize() const override { return screen_; }

private:
    const Size screen_;
};

}  // namespace

std::shared_ptr<Backend> MakeHeadlessBackend(Size screen) {
    return std::make_shared<HeadlessBackend>(screen);
}

}  // namespace platform::display
