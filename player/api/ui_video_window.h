// UiVideoWindow: a window of the window system as the video player core sees
// it. The handle is the host's; a destroyed window reports no client area.
//
// Any thread may call it (the window system's geometry and invalidation are).
#pragma once

#include "platform/ui/types.h"
#include "player/decode/video_output.h"

class UiVideoWindow : public VideoWindow {
public:
    explicit UiVideoWindow(platform::ui::WindowHandle handle) : handle_(handle) {}

    // The host passes window handles as pointer-sized values.
    static platform::ui::WindowHandle handleOf(void* window) {
        return platform::ui::HandleFromParam(reinterpret_cast<uintptr_t>(window));
    }

    platform::ui::WindowHandle handle() const { return handle_; }
    bool clientRect(PictureRect* rect) override;
    void repaint() override;
    std::shared_ptr<platform::display::Presenter> presenter() override;

private:
    platform::ui::WindowHandle handle_;
};
