/*
 * Attaches skinned scroll-bar state to windows and redirects the process's scroll-bar functions to
 * it. Attach copies the system's numbers into a state, replaces the window procedure and stores
 * the state as a window property; Detach undoes this and hands the numbers back. Each hook looks
 * up that property: a marked window is served from its state, any other goes to the functions
 * saved at installation. The saved table and the installed flag share one lock, while the states
 * themselves have none and rely on being used on the window's own thread.
 */
#include "control/skin/skin_scroll_bar.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <tuple>
#include <utility>

#include "control/resources/resources.h"
#include "platform/ui/constants.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;

namespace {

// Makes the system recalculate the window frame without moving, resizing, reordering or activating
// the window, so the empty rectangle passed along with these flags is ignored.
constexpr uint32_t kFrameChangedFlags =
    ui::kSwpFrameChanged | ui::kSwpNoActivate | ui::kSwpNoZOrder | ui::kSwpNoMove | ui::kSwpNoSize;

bool IsRichEditClass(std::string name) {
    // Window class names are compared without regard to case: "RichEdit20W" matches. The unsigned
    // char parameter keeps tolower defined for bytes above 127.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return name == "richedit20a" || name == "richedit20w";
}

}  // namespace

CSkinScrollBar::~CSkinScrollBar() = default;

bool CSkinScrollBar::LoadSkin(uint32_t id) {
    std::span<const uint8_t> bytes = FindPngResource(id);
    // A failed load clears the owner's earlier skin, but windows already attached keep theirs
    // through their own shared pointer.
    skin_ = bytes.empty() ? nullptr : platform::gdi::Bitmap::FromPng(bytes.data(), bytes.size());
    return skin_ != nullptr;
}

SkinScrollBarState* SkinScrollBarStateOf(ui::WindowHandle window) {
    return static_cast<SkinScrollBarState*>(ui::GetProp(window, kSkinScrollBarProp));
}

int SkinScrollBar_Attach(ui::WindowHandle window, std::shared_ptr<platform::gdi::Bitmap> skin) {
    if (!ui::IsWindow(window) || SkinScrollBarStateOf(window) || !skin) {
        return 0;
    }
    auto state = std::make_unique<SkinScrollBarState>();
    const ui::ScrollBarFunctions system = ui::SystemScrollBarFunctions();
    uint32_t style = ui::GetStyle(window);
    for (auto [bar, info, bit] : {std::tuple{ui::kSbHorz, &state->horizontal, ui::kWsHScroll},
                                  std::tuple{ui::kSbVert, &state->vertical, ui::kWsVScroll}}) {
        info->size = sizeof(ui::ScrollInfo);
        info->mask = ui::kSifAll | ui::kSifDisableNoScroll;
        // A bar whose style bit is absent is not queried and keeps the state's default numbers.
        if (style & bit) {
            system.get_scroll_info(window, bar, info);
        }
    }
    state->left_layout = ui::GetExStyle(window) & ui::kWsExLeftScrollBar;
    state->window = window;
    state->skin = std::move(skin);
    state->rich_edit = IsRichEditClass(ui::GetClassName(window));
    state->previous_proc = ui::SetWindowProc(window, skin_scroll::WindowProc);
    // The property is what marks the window. If it cannot be set, the old procedure goes back and
    // the unique_ptr frees the state.
    if (!ui::SetProp(window, kSkinScrollBarProp, state.get())) {
        ui::SetWindowProc(window, state->previous_proc);
        return 0;
    }
    // From here the window property holds the only owning pointer, and Detach is what frees it.
    state.release();
    ui::SetWindowPos(window, ui::kNoWindow, {}, kFrameChangedFlags);
    return 1;
}

int SkinScrollBar_Detach(ui::WindowHandle window) {
    std::unique_ptr<SkinScrollBarState> state(SkinScrollBarStateOf(window));
    if (!state) {
        return 0;
    }
    // Numbers and disabled bits are copied out first, because the state is freed before the system
    // functions are called.
    ui::ScrollInfo vertical = state->vertical;
    ui::ScrollInfo horizontal = state->horizontal;
    vertical.mask = horizontal.mask = ui::kSifAll;
    uint32_t vertical_bits = skin_scroll::DisabledBits(*state, true);
    uint32_t horizontal_bits = skin_scroll::DisabledBits(*state, false);
    ui::SetWindowProc(window, state->previous_proc);
    // The property goes before the state is freed, so no hook or lookup can find a dangling
    // pointer.
    ui::RemoveProp(window, kSkinScrollBarProp);
    state.reset();
    const ui::ScrollBarFunctions system = ui::SystemScrollBarFunctions();
    system.set_scroll_info(window, ui::kSbVert, &vertical, true);
    system.enable_scroll_bar(window, ui::kSbVert, vertical_bits);
    system.set_scroll_info(window, ui::kSbHorz, &horizontal, true);
    system.enable_scroll_bar(window, ui::kSbHorz, horizontal_bits);
    return 1;
}

namespace {

// The functions in force before the skinned ones: unmarked windows go there.
std::mutex g_hooks_lock;
// Starting with the system's functions keeps Previous() usable before the hooks are installed.
ui::ScrollBarFunctions g_previous = ui::SystemScrollBarFunctions();
bool g_installed = false;

// Returns a copy so that the lock is not held while the chosen function runs; that function may
// call back into a hook, which would lock again.
ui::ScrollBarFunctions Previous() {
    std::lock_guard<std::mutex> hold(g_hooks_lock);
    return g_previous;
}

// Null for any other bar value, such as kSbBoth or kSbCtl; callers turn that into a failure result
// or zero.
ui::ScrollInfo* InfoOf(SkinScrollBarState& s, int32_t bar) {
    return bar == ui::kSbVert ? &s.vertical : bar == ui::kSbHorz ? &s.horizontal : nullptr;
}

int32_t HookSetScrollInfo(ui::WindowHandle window, int32_t bar, const ui::ScrollInfo* info,
                          bool redraw) {
    if (!SkinScrollBarStateOf(window)) {
        return Previous().set_scroll_info(window, bar, info, redraw);
    }
    return skin_scroll::SetScrollInfo(window, bar, info, redraw);
}

bool HookGetScrollInfo(ui::WindowHandle window, int32_t bar, ui::ScrollInfo* info) {
    SkinScrollBarState* s = SkinScrollBarStateOf(window);
    if (!s) {
        return Previous().get_scroll_info(window, bar, info);
    }
    ui::ScrollInfo* from = InfoOf(*s, bar);
    // The caller must fill in size and mask beforehand. Only the fields named in the mask are
    // written: with kSifPos alone, pos is set and the rest stays untouched. A mask naming none of
    // the four groups returns false.
    if (!info || info->size != sizeof(ui::ScrollInfo) || !from) {
        return false;
    }
    bool copied = false;
    if (info->mask & ui::kSifPage) {
        info->page = from->page;
        copied = true;
    }
    if (info->mask & ui::kSifPos) {
        info->pos = from->pos;
        copied = true;
    }
    if (info->mask & ui::kSifTrackPos) {
        info->track_pos = from->track_pos;
        copied = true;
    }
    if (info->mask & ui::kSifRange) {
        info->min = from->min;
        info->max = from->max;
        copied = true;
    }
    return copied;
}

int32_t HookSetScrollPos(ui::WindowHandle window, int32_t bar, int32_t pos, bool redraw) {
    SkinScrollBarState* s = SkinScrollBarStateOf(window);
    if (!s) {
        return Previous().set_scroll_pos(window, bar, pos, redraw);
    }
    ui::ScrollInfo* info = InfoOf(*s, bar);
    if (!info) {
        return 0;
    }
    // The position is stored as given and the former one returned: setting 8 over 5 answers 5.
    // Without redraw, only the number changes.
    int32_t old = std::exchange(info->pos, pos);
    if (redraw) {
        skin_scroll::DrawBars(*s, bar);
    }
    return old;
}

int32_t HookGetScrollPos(ui::WindowHandle window, int32_t bar) {
    SkinScrollBarState* s = SkinScrollBarStateOf(window);
    if (!s) {
        return Previous().get_scroll_pos(window, bar);
    }
    ui::ScrollInfo* info = InfoOf(*s, bar);
    return info ? info->pos : 0;
}

bool HookShowScrollBar(ui::WindowHandle window, int32_t bar, bool show);

bool HookSetScrollRange(ui::WindowHandle window, int32_t bar, int32_t min, int32_t max,
                        bool redraw) {
    SkinScrollBarState* s = SkinScrollBarStateOf(window);
    if (!s) {
        return Previous().set_scroll_range(window, bar, min, max, redraw);
    }
    ui::ScrollInfo* info = InfoOf(*s, bar);
    if (!info) {
        return false;
    }
    info->min = min;
    info->max = max;
    // An empty range of 0 to 0 hides the bar. Setting a wider range later, say 0 to 100, does not
    // show it again here; that takes a show call.
    if (min == 0 && max == 0) {
        HookShowScrollBar(window, bar, false);
    }
    if (redraw) {
        skin_scroll::DrawBars(*s, bar);
    }
    return true;
}

bool HookGetScrollRange(ui::WindowHandle window, int32_t bar, int32_t* min, int32_t* max) {
    SkinScrollBarState* s = SkinScrollBarStateOf(window);
    if (!s) {
        return Previous().get_scroll_range(window, bar, min, max);
    }
    ui::ScrollInfo* info = InfoOf(*s, bar);
    // Both output pointers are required; with either one null, neither is written.
    if (!min || !max || !info) {
        return false;
    }
    *min = info->min;
    *max = info->max;
    return true;
}

bool HookShowScrollBar(ui::WindowHandle window, int32_t bar, bool show) {
    if (!SkinScrollBarStateOf(window)) {
        return Previous().show_scroll_bar(window, bar, show);
    }
    // For kSbCtl the window is itself the scroll bar, so the whole window is shown or hidden
    // rather than a style bit.
    if (bar == ui::kSbCtl) {
        ui::ShowWindow(window, show ? ui::kSwShow : ui::kSwHide);
        return true;
    }
    uint32_t bits = 0;
    bits |= (bar == ui::kSbHorz || bar == ui::kSbBoth) ? ui::kWsHScroll : 0;
    bits |= (bar == ui::kSbVert || bar == ui::kSbBoth) ? ui::kWsVScroll : 0;
    uint32_t style = ui::GetStyle(window);
    // Only the chosen bits change: hiding kSbHorz on a window with both bars leaves the vertical
    // one. An unchanged style skips the frame recalculation below.
    uint32_t wanted = show ? style | bits : style & ~bits;
    if (wanted != style) {
        ui::SetStyle(window, wanted);
        ui::SetWindowPos(window, ui::kNoWindow, {}, kFrameChangedFlags);
    }
    return true;
}

bool HookEnableScrollBar(ui::WindowHandle window, int32_t bar, uint32_t arrows) {
    if (!SkinScrollBarStateOf(window)) {
        return Previous().enable_scroll_bar(window, bar, arrows);
    }
    return skin_scroll::EnableScrollBar(window, bar, arrows);
}

}  // namespace

void InstallSkinScrollBarHooks() {
    std::lock_guard<std::mutex> hold(g_hooks_lock);
    // A second installation would save the hooks as their own predecessors, and calls for unmarked
    // windows would then recurse without end.
    if (g_installed) {
        return;
    }
    // The lock covers both the swap and the saving, so a hook already called on another thread
    // waits in Previous() until the saved table is in place.
    g_previous = ui::InstallScrollBarFunctions(
        {HookSetScrollInfo, HookGetScrollInfo, HookSetScrollPos, HookGetScrollPos,
         HookSetScrollRange, HookGetScrollRange, HookShowScrollBar, HookEnableScrollBar});
    g_installed = true;
}

void RemoveSkinScrollBarHooks() {
    std::lock_guard<std::mutex> hold(g_hooks_lock);
    if (!g_installed) {
        return;
    }
    ui::InstallScrollBarFunctions(g_previous);
    // A hook still running after removal finds valid functions here. Marked windows are not
    // detached by this; they keep their state and window procedure until Detach.
    g_previous = ui::SystemScrollBarFunctions();
    g_installed = false;
}
