// CPowerStatic: a static text with its own fonts and colours and an optional
// link part that reacts to the mouse: link mode 0 plain text, 1 a click opens
// the link target, 2 a click posts WM_LINK_CLICKED to the parent.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/objects.h"
#include "platform/ui/window.h"

class CPowerStatic : public platform::ui::Window {
public:
    enum LinkMode : int32_t { kPlainText = 0, kOpenLink = 1, kNotifyParent = 2 };

    CPowerStatic();
    ~CPowerStatic() override;

    bool Create(const std::string& text, uint32_t style, const platform::Rect& rect,
                platform::ui::WindowHandle parent, uint32_t id);
    void SetTextFont();
    void SetLinkFont();
    void SetText(const std::string& text, bool redraw);
    void SetTextLink(const std::string& text, const std::string& link_text, bool redraw);

    const std::string& text() const { return text_; }
    const std::string& link_text() const { return link_text_; }
    const platform::Rect& link_rect() const { return link_rect_; }
    bool clickable() const { return clickable_; }
    platform::gdi::Color link_colour() const { return link_colour_; }

    // Set directly by the owner.
    int32_t link_mode = kPlainText;
    std::string link_target;
    bool link_underline = true;
    uint32_t text_format = 38;  // right-aligned, vertically centred, single line
    platform::gdi::Color text_colour = platform::gdi::Rgb(153, 169, 188);

    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

private:
    void Redraw(bool redraw);
    void Paint();
    void OnButtonUp(uintptr_t flags, platform::Point p);
    intptr_t OnSetCursor();
    bool InLinkRect(platform::Point client) const;
    void OpenLink();

    std::string text_;
    std::string face_name_ = "Arial";
    platform::gdi::Font text_font_{"Arial", -13,   0, platform::gdi::kFontWeightNormal,
                                   false,   false, 1};
    std::string link_text_;
    platform::gdi::Color link_colour_ = platform::gdi::Rgb(0, 167, 255);
    platform::gdi::Font link_font_{"Arial", -13,  0, platform::gdi::kFontWeightNormal,
                                   false,   true, 1};
    platform::Rect link_rect_;
    bool pressed_ = false;
    bool clickable_ = false;
    platform::Rect window_rect_;
};
