// CPngButton: an owner-drawn button that shows one PNG image (the PTZ arrows
// of the video window) and tells a notify window when it is pressed and
// released.
//
// UI thread, except that the image is guarded by its own lock because loading
// and drawing may meet.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/gdi/image.h"
#include "platform/ui/window.h"

class CPngButton : public platform::ui::Window {
public:
    CPngButton();
    ~CPngButton() override;

    // Loads PNG resource id and resizes the window to the image at its
    // current position; false when loading failed.
    bool SetImage(uint32_t id);
    bool HasImage() const;

    platform::ui::WindowHandle notify_window = platform::ui::kNoWindow;

    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    void DrawItem(const platform::ui::DrawItemStruct& item) override;

private:
    void OnButton(uint32_t notify_message);

    std::unique_ptr<platform::gdi::Image> image_;
    int32_t frame_count_ = 4;
    mutable std::mutex image_lock_;
    int32_t image_width_ = 0;
    int32_t image_height_ = 0;
    int32_t frame_width_ = 0;
};
