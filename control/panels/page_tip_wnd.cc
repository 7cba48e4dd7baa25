/*
 * Shows two labels side by side: a media line on the left and a temporary operation message with
 * an optional link on the right. The media text is handed over through a string under media_lock_,
 * and a repeating timer copies it to the label, so callers on other threads never touch the
 * window. Operation messages are written directly and removed by a second timer; a click on their
 * link opens a folder chosen by the kind stored with the message.
 */
#include "control/panels/page_tip_wnd.h"

#include "control/base/control_messages.h"
#include "control/base/olv_player_app.h"
#include "platform/gdi/draw_context.h"
#include "platform/ui/constants.h"
#include "platform/ui/controls.h"
#include "platform/ui/messaging.h"
#include "platform/ui/shell.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;
namespace gdi = platform::gdi;

namespace {

ui::DialogItem Label(uint32_t id, const char* text, platform::Rect units) {
    ui::DialogItem item;
    item.class_name = ui::kStaticClass;
    item.text = text;
    item.id = id;
    item.style = ui::kWsVisible | ui::kSsLeft;
    item.units = units;
    return item;
}

}  // namespace

ui::DialogTemplate TipWindowTemplate() {
    ui::DialogTemplate t;
    t.style = ui::kWsChild;
    t.units = {0, 0, 431, 27};
    // These rectangles only hold until Layout replaces them with pixel positions from the client
    // size.
    t.items.push_back(Label(kIdMediaLabel, "Media", {7, 7, 7 + 204, 7 + 12}));
    t.items.push_back(Label(kIdOperationLabel, "operation", {213, 7, 213 + 213, 7 + 12}));
    return t;
}

CPageTipWnd::CPageTipWnd() : Dialog(TipWindowTemplate()) {}

CPageTipWnd::~CPageTipWnd() {
    // Destroying the window here, not in the base destructor, lets the destroy message still reach
    // this class's WindowProc while its members exist.
    Destroy();
}

void CPageTipWnd::SetMediaText(const std::string& text) {
    std::lock_guard<std::mutex> hold(media_lock_);
    media_text_ = text;
}

std::string CPageTipWnd::MediaText() const {
    // Returns a copy made under the lock, so the caller can use it while another thread sets a new
    // text.
    std::lock_guard<std::mutex> hold(media_lock_);
    return media_text_;
}

bool CPageTipWnd::OnInitDialog() {
    SetMediaText({});
    // Removes the template's placeholder word, which would otherwise show until the first timer
    // tick.
    ui::SetWindowText(ui::GetDlgItem(handle(), kIdMediaLabel), "");
    BindControl(kIdOperationLabel, operation_label_);
    operation_label_.SetTextFont();
    operation_label_.SetLinkFont();
    operation_label_.SetText("", true);
    ui::SetTimer(handle(), kMediaTimer, kMediaRefreshMs);
    const platform::Rect client = ui::GetClientRect(handle());
    Layout(client.Width(), client.Height());
    return true;
}

void CPageTipWnd::OnOK() {
    // Enter does not end the status bar.
}

void CPageTipWnd::Layout(int32_t width, int32_t height) {
    // The halves keep a gap of two pixels: a width of 400 gives the media label 0 to 199 and the
    // operation label 201 to 399.
    const int32_t half = width / 2;
    ui::MoveWindow(ui::GetDlgItem(handle(), kIdMediaLabel), {0, 0, half - 1, height}, true);
    ui::MoveWindow(operation_label_.handle(), {half + 1, 0, half + 1 + half - 2, height}, true);
}

void CPageTipWnd::ShowOperation(const std::string& message, const std::string& link,
                                int32_t link_kind) {
    // Cancels the countdown of the previous message, which would otherwise cut the new one short.
    ui::KillTimer(handle(), kOperationTimer);
    // Remembered for OnLinkClicked, since the click message is handled without saying which folder
    // is meant.
    link_kind_ = link_kind;
    operation_label_.link_mode =
        link.empty() ? CPowerStatic::kPlainText : CPowerStatic::kNotifyParent;
    operation_label_.SetTextLink(message, link, true);
    ui::SetTimer(handle(), kOperationTimer, kOperationShownMs);
}

void CPageTipWnd::OnTimer(uintptr_t id) {
    if (id == kMediaTimer) {
        const ui::WindowHandle label = ui::GetDlgItem(handle(), kIdMediaLabel);
        const std::string text = MediaText();
        // Writes only on a change, which spares the label a repaint every second.
        if (ui::GetWindowText(label) != text) {
            ui::SetWindowText(label, text);
        }
    } else if (id == kOperationTimer) {
        // Makes the repeating timer fire once per message.
        ui::KillTimer(handle(), kOperationTimer);
        operation_label_.SetTextLink("", "", false);
    }
}

void CPageTipWnd::OnLinkClicked() {
    // A local copy, because folder refers to a string inside it and must stay valid until
    // ShellOpen.
    const SysSettings settings = COlvPlayerV4App::Instance().Settings().Get();
    const std::string& folder =
        link_kind_ == kSnapshotFolder ? settings.capture_path : settings.record_path;
    if (!folder.empty()) {
        ui::ShellOpen(folder);
    }
}

intptr_t CPageTipWnd::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case ui::kWmSize: {
            // The size message carries the new client width and height in lparam, so no query is
            // needed.
            const platform::Point size = ui::PointFromParam(lparam);
            Layout(size.x, size.y);
            break;
        }
        case ui::kWmTimer:
            OnTimer(wparam);
            return 0;
        case WM_LINK_CLICKED:
            OnLinkClicked();
            return 0;
        case ui::kWmDestroy:
            ui::KillTimer(handle(), kOperationTimer);
            ui::KillTimer(handle(), kMediaTimer);
            break;
        case ui::kWmCtlColorStatic:
        case ui::kWmCtlColorDlg: {
            const uint32_t id = ui::GetDlgCtrlId(ui::HandleFromParam(uintptr_t(lparam)));
            auto* dc = reinterpret_cast<gdi::DrawContext*>(wparam);
            // White text is set for the two labels only; the dialog itself just gets the brush
            // returned below.
            if (dc && message == ui::kWmCtlColorStatic &&
                (id == kIdMediaLabel || id == kIdOperationLabel)) {
                dc->SetBkMode(gdi::BackgroundMode::kTransparent);
                dc->SetTextColor(gdi::Rgb(255, 255, 255));
            }
            return reinterpret_cast<intptr_t>(&COlvPlayerV4App::Instance().BackgroundBrush());
        }
    }
    return Dialog::WindowProc(message, wparam, lparam);
}
