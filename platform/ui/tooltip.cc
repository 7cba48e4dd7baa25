/*
 * Shows a small window with the text of the tool under the pointer. Relayed mouse moves pick the
 * tool and start the show timer; its tick sizes, places and shows the tip and starts the hide
 * timer. Two fields carry the state: current_, the tool the pointer is on, and shown_, whether its
 * tip is visible. ToolTip itself forwards to the TipWindow that Create makes, so delays, colour,
 * width and tools given before Create are dropped.
 */
#include "platform/ui/tooltip.h"

#include <algorithm>
#include <mutex>

#include "platform/gdi/draw_context.h"
#include "platform/ui/constants.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/messaging.h"
#include "platform/ui/painting.h"
#include "platform/ui/window.h"
#include "platform/ui/windows.h"

namespace platform::ui {
namespace {

constexpr uintptr_t kShowTimer = 1;
constexpr uintptr_t kHideTimer = 2;
constexpr int32_t kPadding = 4;
constexpr int32_t kBelowPointer = 20;

}  // namespace

class ToolTip::TipWindow : public Window {
public:
    // window and id together are the key. An empty rect is resolved to the client area at each
    // move, so it follows the window's size.
    struct Tool {
        WindowHandle window;
        uint32_t id;
        Rect rect;
        std::string text;
    };

    bool Make(WindowHandle owner, uint32_t style) {
        static std::once_flag once;
        std::call_once(once, [] {
            RegisterWindowClass({kToolTipClass, 0, DefWindowProc, kIdcArrow});
        });
        style_ = style;
        CreateParams p;
        p.class_name = kToolTipClass;
        p.style = kWsPopup | kWsBorder;
        p.ex_style = kWsExTopmost | kWsExToolWindow;
        // A placeholder; Place sets the real size before the tip is first shown.
        p.rect = {0, 0, 1, 1};
        if (!Create(p)) {
            return false;
        }
        SetOwner(handle(), owner);
        return true;
    }

    void RelayEvent(const Message& m) {
        if (!active_) {
            return;
        }
        switch (m.message) {
            case kWmMouseMove:
                Moved(m.window, PointFromParam(m.lparam));
                return;
            case kWmLButtonDown:
            case kWmLButtonUp:
            case kWmRButtonDown:
            case kWmRButtonUp:
            case kWmMButtonDown:
            case kWmMButtonUp:
            case kWmMouseLeave:
                Hide();
                // Forgetting the tool makes the next move count as entering it anew, so the tip
                // can come back after the full initial delay.
                current_ = -1;
                return;
        }
    }

    void Activate(bool active) {
        active_ = active;
        if (!active) {
            Hide();
            current_ = -1;
        }
    }

    void Update(std::string_view text, WindowHandle window, uint32_t id) {
        int index = Find(window, id);
        if (index < 0) {
            return;
        }
        tools_[index].text = text;
        // A hidden tip needs no work here, because Show measures the text afresh.
        if (shown_ && index == current_) {
            Place();
        }
    }

    int Find(WindowHandle window, uint32_t id) const {
        for (size_t i = 0; i < tools_.size(); ++i) {
            if (tools_[i].window == window && tools_[i].id == id) {
                return int(i);
            }
        }
        return -1;
    }

    std::vector<Tool> tools_;
    // Zero or less means no limit set by the caller.
    int32_t max_width_ = -1;
    int32_t initial_ms_ = 500;
    int32_t autopop_ms_ = 5000;
    int32_t reshow_ms_ = 100;
    gdi::Color background_ = gdi::Rgb(255, 255, 225);
    bool shown_ = false;
    // Index into tools_, -1 for none. It stays valid because tools are appended and not removed.
    int current_ = -1;

private:
    void Moved(WindowHandle window, Point p) {
        int tool = -1;
        for (size_t i = 0; i < tools_.size() && tool < 0; ++i) {
            const Tool& t = tools_[i];
            Rect area = t.rect.IsEmpty() ? GetClientRect(t.window) : t.rect;
            // p is in client pixels of the window that got the message, so the window must match
            // too. Where rectangles overlap, the tool added first wins.
            if (t.window == window && area.Contains(p)) {
                tool = int(i);
            }
        }
        // Moving about within one tool neither restarts the delay nor brings back a tip that has
        // timed out, since the hide timer leaves current_ set.
        if (tool == current_) {
            return;
        }
        // Read before Hide clears it. Going straight from one visible tip to another tool waits
        // the reshow time, 100 ms by default, instead of 500.
        bool was_shown = shown_;
        Hide();
        current_ = tool;
        if (tool >= 0) {
            SetTimer(handle(), kShowTimer, uint32_t(was_shown ? reshow_ms_ : initial_ms_));
        }
    }

    gdi::Font Font() const { return DialogFont("MS Shell Dlg", 8); }
    // Shared by Place and painting, so the text wraps in the drawing as it did when measured.
    uint32_t TextFlags() const {
        return gdi::kDtWordBreak | ((style_ & kTtsNoPrefix) ? uint32_t(gdi::kDtNoPrefix) : 0u);
    }

    // Sizes the tip to its text and puts it below the pointer, on the screen.
    void Place() {
        gdi::DrawContext measure;
        measure.SelectFont(Font());
        // Without a limit the text gets 10000 pixels, so in practice it breaks only at its own
        // line ends. kDtCalcRect then draws nothing and shrinks the rectangle to the text.
        Rect text{0, 0, max_width_ > 0 ? max_width_ : 10000, 0};
        measure.DrawText(tools_[current_].text, text, TextFlags() | gdi::kDtCalcRect);
        // Padding on both sides and 2 pixels more: a text of 60 by 13 gives a tip of 70 by 23.
        Size size{text.Width() + 2 * kPadding + 2, text.Height() + 2 * kPadding + 2};
        Point at = GetCursorPos();
        Size screen = GetScreenSize();
        at.y += kBelowPointer;
        // On a screen 1920 wide, a tip of 200 at x 1900 moves to 1720. The inner max keeps the
        // upper bound from falling below 0, which std::clamp does not allow; a tip larger than the
        // screen starts at 0.
        at.x = std::clamp(at.x, 0, std::max(0, screen.width - size.width));
        at.y = std::clamp(at.y, 0, std::max(0, screen.height - size.height));
        SetWindowPos(handle(), kNoWindow, Rect::FromOriginSize(at, size), kSwpNoActivate);
        // Asked for explicitly, so that new text is painted even when size and position come out
        // the same.
        InvalidateRect(handle(), nullptr, true);
    }

    void Show() {
        // Timers repeat until killed, and this one is wanted once.
        KillTimer(handle(), kShowTimer);
        if (current_ < 0 || tools_[current_].text.empty()) {
            return;
        }
        Place();
        // Shown without activation, so the focus stays where the user is working.
        ShowWindow(handle(), kSwShowNa);
        shown_ = true;
        SetTimer(handle(), kHideTimer, uint32_t(autopop_ms_));
    }

    void Hide() {
        // Both timers are killed even when nothing is shown, which cancels a tip still waiting to
        // appear. current_ is left for the caller to change.
        KillTimer(handle(), kShowTimer);
        KillTimer(handle(), kHideTimer);
        if (shown_) {
            ShowWindow(handle(), kSwHide);
            shown_ = false;
        }
    }

    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t) override {
        switch (message) {
            case kWmTimer:
                if (wparam == kShowTimer) {
                    Show();
                } else if (wparam == kHideTimer) {
                    Hide();
                }
                return 0;
            case kWmNcHitTest:
                // Lets the mouse through to the window below. Near the bottom of the screen Place
                // can put the tip under the pointer, where it would otherwise take the tool's
                // mouse messages.
                return kHtTransparent;
            case kWmPaint: {
                PaintContext paint(handle());
                gdi::DrawContext& dc = paint.dc();
                Rect client = GetClientRect(handle());
                dc.FillSolidRect(client, background_);
                if (current_ >= 0) {
                    dc.SelectFont(Font());
                    dc.SetBkMode(gdi::BackgroundMode::kTransparent);
                    Rect text{kPadding, kPadding, client.right - kPadding,
                              client.bottom - kPadding};
                    dc.DrawText(tools_[current_].text, text, TextFlags());
                }
                return 0;
            }
        }
        return Default();
    }

    uint32_t style_ = 0;
    bool active_ = true;
};

// Defined here, as is the destructor, because unique_ptr needs the complete TipWindow to delete
// it.
ToolTip::ToolTip() = default;

ToolTip::~ToolTip() = default;

bool ToolTip::Create(WindowHandle owner, uint32_t style) {
    auto window = std::make_unique<TipWindow>();
    if (!window->Make(owner, style)) {
        return false;
    }
    // Replaced only on success, so a failed Create keeps an earlier tip. A successful second one
    // starts with no tools and default settings.
    window_ = std::move(window);
    return true;
}

bool ToolTip::IsCreated() const {
    return window_ && window_->handle() != kNoWindow;
}

WindowHandle ToolTip::handle() const {
    return window_ ? window_->handle() : kNoWindow;
}

void ToolTip::Activate(bool active) {
    if (window_) {
        window_->Activate(active);
    }
}

void ToolTip::SetMaxTipWidth(int32_t width) {
    if (window_) {
        window_->max_width_ = width;
    }
}

void ToolTip::SetDelayTime(uint32_t which, int32_t ms) {
    if (!window_) {
        return;
    }
    switch (which) {
        // Keeps the proportions of the defaults: 500 gives 500 before showing, 5000 on screen and
        // 100 between tools.
        case kTtdtAutomatic:
            window_->initial_ms_ = ms;
            window_->autopop_ms_ = ms * 10;
            window_->reshow_ms_ = ms / 5;
            break;
        case kTtdtInitial:
            window_->initial_ms_ = ms;
            break;
        case kTtdtAutoPop:
            window_->autopop_ms_ = ms;
            break;
        case kTtdtReshow:
            window_->reshow_ms_ = ms;
            break;
    }
}

void ToolTip::SetTipBkColor(gdi::Color color) {
    if (window_) {
        window_->background_ = color;
    }
}

bool ToolTip::AddTool(WindowHandle window, std::string_view text, const Rect& rect, uint32_t id) {
    // A second tool with the same window and id is refused, not merged; UpdateTipText changes the
    // text of an existing one.
    if (!window_ || !IsWindow(window) || window_->Find(window, id) >= 0) {
        return false;
    }
    window_->tools_.push_back({window, id, rect, std::string(text)});
    return true;
}

bool ToolTip::HasTool(WindowHandle window, uint32_t id) const {
    return window_ && window_->Find(window, id) >= 0;
}

void ToolTip::UpdateTipText(std::string_view text, WindowHandle window, uint32_t id) {
    if (window_) {
        window_->Update(text, window, id);
    }
}

void ToolTip::RelayEvent(const Message& message) {
    if (window_) {
        window_->RelayEvent(message);
    }
}

bool ToolTip::IsShown() const {
    return window_ && window_->shown_;
}

std::string ToolTip::ShownText() const {
    // current_ outlasts a tip that timed out, so it does not prove by itself that a text is
    // visible.
    if (!IsShown() || window_->current_ < 0) {
        return "";
    }
    return window_->tools_[window_->current_].text;
}

}  // namespace platform::ui
