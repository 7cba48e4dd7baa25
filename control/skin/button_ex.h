// CButtonEx: an owner-drawn button whose faces are frames of one PNG image
// laid side by side (normal, hover, pressed, disabled; or normal, checked,
// hover, disabled for a two-state button), with hover tracking through the
// image's transparency, an optional caption and tooltip, and an optional
// window shape cut to the image's opaque pixels.
//
// UI thread only: made, used and destroyed on the thread that owns its window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gdi/image.h"
#include "platform/gdi/objects.h"
#include "platform/ui/tooltip.h"
#include "platform/ui/window.h"

class CButtonEx : public platform::ui::Window {
public:
    enum Style : int32_t { kPushButton = 0, kTwoState = 1, kTwoStateAlt = 2 };

    CButtonEx();
    ~CButtonEx() override;

    // Loads PNG resource id as a strip of four frames and resizes the window
    // to one frame at its current position; false when loading failed.
    bool SetImage(uint32_t id);
    // Sets and activates the tooltip; an empty text does nothing.
    void SetTooltip(const std::string& text);

    // The source frame for an owner-draw item state (kOds* bits).
    int32_t FrameFor(uint32_t item_state) const;
    bool hover() const { return hover_; }
    bool tracking() const { return tracking_; }
    int32_t frame_width() const { return frame_width_; }
    int32_t image_height() const { return image_height_; }
    const platform::ui::ToolTip& tooltip() const { return tooltip_; }

    // Set directly by the owner.
    bool selected_overlay = false;
    std::string caption;
    std::string face_name = "Arial";
    platform::gdi::Color text_colour = platform::gdi::Rgb(153, 169, 188);
    uint32_t text_format = 37;  // centred, vertically centred, single line
    int32_t style = kPushButton;
    bool checked = false;
    int32_t right_inset = 0;
    int32_t left_inset = 0;
    bool draw_caption = true;
    platform::gdi::Font caption_font{"Arial", -13,   0, platform::gdi::kFontWeightNormal,
                                     false,   false, 1};
    bool shaped = false;
    // Frames in the strip; SetImage makes it 4.
    int32_t frame_count = 4;
    platform::ui::WindowHandle notify_window = platform::ui::kNoWindow;

    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    bool PreTranslateMessage(const platform::ui::Message& message) override;
    void DrawItem(const platform::ui::DrawItemStruct& item) override;

private:
    void OnMouseMove(platform::Point p);
    void OnMouseHover(platform::Point p);
    void OnMouseLeave();
    void OnButton(uint32_t notify_message);
    void CutWindowRegion();
    bool IsTransparent(platform::Point p) const;
    void DrawCaption(platform::gdi::DrawContext& dc);

    bool tracking_ = false;
    bool hover_ = false;
    int32_t image_width_ = 0;
    int32_t image_height_ = 0;
    int32_t frame_width_ = 0;
    std::unique_ptr<platform::gdi::Image> image_;
    std::string tooltip_text_;
    platform::ui::ToolTip tooltip_;
};
