// Skinned scroll bars: the control draws the scroll bars of the windows it
// marks from one skin bitmap (16 x 16 cells) and works them with the mouse.
// A window is marked by its "SkinScrollBar" property, whose value is its
// SkinScrollBarState; the window layer's scroll-bar functions, replaced for
// the process between InstallSkinScrollBarHooks and RemoveSkinScrollBarHooks,
// keep the numbers of marked windows in that state and hand every other
// window to the system's own functions.
//
// Everything runs on the thread that owns the marked window; the replaced
// functions serve every thread but touch only the states of marked windows.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gdi/bitmap.h"
#include "platform/ui/types.h"

inline constexpr const char* kSkinScrollBarProp = "SkinScrollBar";

// Timers of a held arrow or track: a 400 ms delay starts the 50 ms repetition,
// so the first repeat comes 450 ms after the press.
inline constexpr uintptr_t kScrollDelayTimer = 60000;
inline constexpr uintptr_t kScrollRepeatTimer = 60001;
inline constexpr uint32_t kScrollDelayMs = 400;
inline constexpr uint32_t kScrollRepeatMs = 50;

struct SkinScrollBarState {
    platform::ui::WindowHandle window = platform::ui::kNoWindow;
    uint32_t disabled_arrows = 0;  // bits 0-1 horizontal, 2-3 vertical
    platform::ui::ScrollInfo horizontal;
    platform::ui::ScrollInfo vertical;
    platform::ui::WindowProc previous_proc = nullptr;
    bool left_layout = false;
    bool style_guard = false;  // the scroll styles are removed for a call of the previous procedure
    bool leave_tracking = false;
    bool tracking = false;
    bool rich_edit = false;
    uint32_t pressed_part = 0;
    int32_t drag_position = 0;
    int32_t drag_offset = 0;
    uint32_t repeat = 0;  // scroll code << 16 | scroll message
    uint32_t hot_part = 0;
    std::shared_ptr<platform::gdi::Bitmap> skin;
};

// The owner of a skin bitmap.
class CSkinScrollBar {
public:
    virtual ~CSkinScrollBar();
    // Loads bitmap resource id of the control file; false when it is missing.
    bool LoadSkin(uint32_t id);
    const std::shared_ptr<platform::gdi::Bitmap>& skin() const { return skin_; }

private:
    std::shared_ptr<platform::gdi::Bitmap> skin_;
};

// 1 attached, 0 not (a window that is not one, a null skin, or a window
// already marked). Takes over the window's scroll numbers from the system.
int SkinScrollBar_Attach(platform::ui::WindowHandle window,
                         std::shared_ptr<platform::gdi::Bitmap> skin);
// 1, or 0 for a window that is not marked. Hands the scroll numbers back to
// the system. Runs on kWmNcDestroy of a marked window.
int SkinScrollBar_Detach(platform::ui::WindowHandle window);

// The state of a marked window; null for any other.
SkinScrollBarState* SkinScrollBarStateOf(platform::ui::WindowHandle window);

// Replaces the process's eight scroll-bar functions with the skinned ones,
// and puts the previous ones back.
void InstallSkinScrollBarHooks();
void RemoveSkinScrollBarHooks();

// Internal to the skinned scroll bars.
namespace skin_scroll {
int32_t SetScrollInfo(platform::ui::WindowHandle window, int32_t bar,
                      const platform::ui::ScrollInfo* info, bool redraw);
bool EnableScrollBar(platform::ui::WindowHandle window, int32_t bar, uint32_t arrows);
intptr_t WindowProc(platform::ui::WindowHandle window, uint32_t message, uintptr_t wparam,
                    intptr_t lparam);
// Draws a bar (kSbHorz or kSbVert) or, for kSbBoth, both bars and the size box.
void DrawBars(SkinScrollBarState& state, int32_t bar);
// The disabled bits of a bar.
uint32_t DisabledBits(const SkinScrollBarState& state, bool vertical);
}  // namespace skin_scroll
