/*
 * Turns a dialog template into a window with child controls and runs it modeless or modally. Sizes
 * in dialog units are scaled by the measured dialog font, then Build creates the hidden window and
 * its controls, hands them the font and sends kWmInitDialog. Enter, Esc and closing all arrive as
 * commands in WindowProc, which calls OnOK or OnCancel; by default these call EndDialog. That sets
 * the flag the modal loop in DoModal waits for.
 */
#include "platform/ui/dialog.h"

#include <utility>

#include "platform/gdi/draw_context.h"
#include "platform/ui/controls.h"
#include "platform/ui/messaging.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/windows.h"

namespace platform::ui {

gdi::Font DialogFont(const std::string& face, int32_t point_size) {
    gdi::Font font;
    font.face = face;
    // Points become pixels at 96 per inch: 8 points give 10.67, rounded to 11. The minus sign asks
    // for character height instead of cell height.
    font.height = -MulDiv(point_size, 96, 72);
    return font;
}

Size DialogBaseUnits(const std::string& face, int32_t point_size) {
    gdi::DrawContext measure;
    measure.SelectFont(DialogFont(face, point_size));
    return {measure.TextMetrics().average_char_width, measure.TextMetrics().height};
}

// With base units of 6 by 13, the edges 8, 8, 58, 22 become 12, 13, 87, 36. Each edge is rounded
// by itself.
Rect DialogUnitsToPixels(const Rect& units, Size base) {
    return {MulDiv(units.left, base.width, 4), MulDiv(units.top, base.height, 8),
            MulDiv(units.right, base.width, 4), MulDiv(units.bottom, base.height, 8)};
}

// The parameter has been moved from, so the other members read template_; this relies on template_
// being declared first.
Dialog::Dialog(DialogTemplate dialog_template)
    : template_(std::move(dialog_template)),
      base_units_(DialogBaseUnits(template_.font_face, template_.point_size)),
      font_(DialogFont(template_.font_face, template_.point_size)) {}

Dialog::~Dialog() = default;

Rect Dialog::PixelRectIn(WindowHandle parent) const {
    Rect pixels = DialogUnitsToPixels(template_.units, base_units_);
    if (parent == kNoWindow || (template_.style & kWsChild)) {
        return pixels;
    }
    Point origin = ClientToScreen(parent, {0, 0});
    return pixels.Offset(origin.x, origin.y);
}

bool Dialog::Build(WindowHandle parent, uint32_t extra_style) {
    bool child = template_.style & kWsChild;
    CreateParams params;
    params.class_name = kDialogClass;
    params.text = template_.title;
    // Kept hidden until the controls exist and kWmInitDialog has run; the callers show it
    // afterwards.
    params.style = (template_.style | extra_style) & ~kWsVisible;
    params.ex_style = template_.ex_style;
    params.rect = PixelRectIn(parent);
    params.parent = child ? parent : kNoWindow;
    if (!Create(params)) {
        return false;
    }
    if (!child) {
        SetOwner(handle(), parent);
    }
    for (const DialogItem& item : template_.items) {
        Rect pixels = DialogUnitsToPixels(item.units, base_units_);
        WindowHandle control = kNoWindow;
        if (IsClassRegistered(item.class_name)) {
            CreateParams p;
            p.class_name = item.class_name;
            p.text = item.text;
            p.style = item.style | kWsChild;
            p.ex_style = item.ex_style;
            p.rect = pixels;
            p.parent = handle();
            p.id = item.id;
            control = CreateWindow(p);
        } else if (template_.factory) {
            control = template_.factory(item, handle(), pixels);
        }
        // One control that cannot be made fails the whole dialog, so the window built so far is
        // destroyed.
        if (control == kNoWindow) {
            Destroy();
            return false;
        }
        // Controls keep this pointer to the member, so the Dialog object must outlive their use of
        // it.
        SendMessage(control, kWmSetFont, reinterpret_cast<uintptr_t>(&font_), 0);
    }
    SendMessage(handle(), kWmInitDialog, 0, 0);
    // The init handler may have destroyed the window.
    return IsWindow(handle());
}

bool Dialog::CreateDialog(WindowHandle parent) {
    modal_ = false;
    ended_ = false;
    if (!Build(parent, 0)) {
        return false;
    }
    if (template_.style & kWsVisible) {
        ShowWindow(handle(), kSwShow);
    }
    return true;
}

intptr_t Dialog::DoModal(WindowHandle owner) {
    modal_ = true;
    ended_ = false;
    if (!Build(owner, 0)) {
        modal_ = false;
        return -1;
    }
    // An owner that was already disabled is left that way afterwards.
    bool disable_owner = owner != kNoWindow && IsWindowEnabled(owner);
    if (disable_owner) {
        EnableWindow(owner, false);
    }
    // OnInitDialog may already have ended the dialog, which then must not appear.
    if (!ended_) {
        ShowWindow(handle(), kSwShow);
    }
    bool finished = RunModalLoop([this] { return ended_; });
    // Enabled before the dialog is destroyed, so that activation can return to the owner.
    if (disable_owner) {
        EnableWindow(owner, true);
    }
    Destroy();
    modal_ = false;
    return finished ? result_ : -1;
}

// Hides but does not destroy: DoModal destroys the window after its loop, while a modeless one
// continues to exist.
void Dialog::EndDialog(intptr_t result) {
    result_ = result;
    ended_ = true;
    ShowWindow(handle(), kSwHide);
    if (modal_) {
        PostMessage(handle(), kWmNull, 0, 0);  // the loop looks at ended_ after a message
    }
}

// Works once Build has created the controls; OnInitDialog is the earliest place for it.
bool Dialog::BindControl(uint32_t id, Window& control) {
    return control.Subclass(GetDlgItem(handle(), id));
}

bool Dialog::OnInitDialog() {
    return true;
}

void Dialog::OnOK() {
    EndDialog(kIdOk);
}

void Dialog::OnCancel() {
    EndDialog(kIdCancel);
}

bool Dialog::PreTranslateMessage(const Message& message) {
    if (message.message != kWmKeyDown ||
        (message.wparam != kVkReturn && message.wparam != kVkEscape)) {
        return false;
    }
    // Keys for windows outside this dialog are left alone.
    if (message.window != handle() && !IsChild(handle(), message.window)) {
        return false;
    }
    uint32_t id = message.wparam == kVkReturn ? kIdOk : kIdCancel;
    SendMessage(handle(), kWmCommand, CommandParam(id, kBnClicked), 0);
    return true;
}

intptr_t Dialog::WindowProc(uint32_t message, uintptr_t wparam, intptr_t) {
    switch (message) {
        case kWmInitDialog:
            return OnInitDialog() ? 1 : 0;
        case kWmCommand:
            // Only the id in the low word is compared; the notification code is ignored.
            if ((wparam & 0xFFFF) == kIdOk) {
                OnOK();
                return 0;
            }
            if ((wparam & 0xFFFF) == kIdCancel) {
                OnCancel();
                return 0;
            }
            break;
    }
    return Default();
}

}  // namespace platform::ui
