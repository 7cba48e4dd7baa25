/*
 * Runs a row of playback buttons beside a status text and a link. Button clicks arrive as commands
 * and are passed to the panel or, for the speed, to the player port; the public state field then
 * decides in UpdateButtons which buttons are enabled, so whoever changes state has to call that
 * method as well. Status texts from other threads are parked under posted_lock_ and fetched by a
 * posted message. A finished download shows its text and the link until a timer clears both.
 */
#include "control/panels/page_replay_ctrl.h"

#include <cstdio>

#include "control/base/control_messages.h"
#include "control/base/olv_player_app.h"
#include "control/panels/i_replay_panel.h"
#include "control/resources/resources.h"
#include "platform/gdi/draw_context.h"
#include "platform/ui/constants.h"
#include "platform/ui/controls.h"
#include "platform/ui/messaging.h"
#include "platform/ui/shell.h"
#include "platform/ui/windows.h"
#include "player/api/olvplayerdll.h"

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using platform::Rect;

namespace {

// Posted to the bar when a reader thread left it a status text.
constexpr uint32_t kWmPostedStatus = ui::kWmApp + 0x121;
constexpr int32_t kButtonWidth = 22;
constexpr int32_t kButtonTop = 13;
constexpr int32_t kTextTop = 19;
constexpr int32_t kLinkWidth = 30;

// The rectangle is empty because Layout places the control in pixels later; OnInitDialog also
// blanks the text given here.
ui::DialogItem Text(uint32_t id, const char* text) {
    ui::DialogItem item;
    item.class_name = ui::kStaticClass;
    item.text = text;
    item.id = id;
    item.style = ui::kWsVisible | ui::kSsRight;
    item.units = {0, 0, 0, 0};
    return item;
}

// Gives tooltips such as "Slow x1"; a translation too long for the buffer is cut off by snprintf.
std::string TimesText(int32_t language, const char* english) {
    char text[128];
    std::snprintf(text, sizeof text, "%s x%d", GetLanguageText(language, english).c_str(), 1);
    return text;
}

}  // namespace

// Holds only the two text controls; the buttons and the link are created in OnInitDialog.
ui::DialogTemplate ReplayCtrlTemplate() {
    ui::DialogTemplate t;
    t.style = ui::kWsChild;
    t.units = {0, 0, 431, 27};
    t.items.push_back(Text(kIdStatusText, "Time"));
    t.items.push_back(Text(kIdSecondText, ""));
    return t;
}

CPageReplayCtrl::CPageReplayCtrl(IReplayPanel* panel)
    : Dialog(ReplayCtrlTemplate()), panel_(panel) {}

CPageReplayCtrl::~CPageReplayCtrl() = default;

// Any id not listed, not just kIdReplayFast, yields the Fast button, so a wrong id goes unnoticed.
CButtonEx& CPageReplayCtrl::button(uint32_t id) {
    switch (id) {
        case kIdReplayOpen:
            return open_;
        case kIdReplayPlay:
            return play_;
        case kIdReplayPause:
            return pause_;
        case kIdReplayStop:
            return stop_;
        case kIdReplaySlow:
            return slow_;
        default:
            return fast_;
    }
}

void CPageReplayCtrl::CreateButton(CButtonEx& b, uint32_t id, uint32_t image,
                                   const std::string& tip) {
    ui::CreateParams p;
    p.class_name = ui::kButtonClass;
    // Owner draw leaves the painting to the button class, which needs it to show the image set
    // below.
    p.style = ui::kWsChild | ui::kWsVisible | ui::kBsMultiLine | ui::kBsOwnerDraw;
    p.parent = handle();
    p.id = id;
    // If the window cannot be created, the button gets no image or tooltip, and Layout skips it.
    if (b.Create(p)) {
        b.SetImage(image);
        b.SetTooltip(tip);
    }
}

bool CPageReplayCtrl::OnInitDialog() {
    BindControl(kIdStatusText, status_);
    BindControl(kIdSecondText, second_);
    ui::SetWindowText(status_.handle(), "");
    ui::SetWindowText(second_.handle(), "");
    // The tooltips are looked up now, while the bar's language is still 2.
    CreateButton(open_, kIdReplayOpen, kIdPngReplayOpen, GetLanguageText(language, "Open"));
    // The button is created but stays hidden; EnableOpen changes only whether it is enabled.
    ui::ShowWindow(open_.handle(), ui::kSwHide);
    ui::EnableWindow(open_.handle(), false);
    CreateButton(play_, kIdReplayPlay, kIdPngReplayPlay, GetLanguageText(language, "Play"));
    CreateButton(pause_, kIdReplayPause, kIdPngReplayPause, GetLanguageText(language, "Pause"));
    CreateButton(stop_, kIdReplayStop, kIdPngReplayStop, GetLanguageText(language, "Stop"));
    CreateButton(slow_, kIdReplaySlow, kIdPngReplaySlow, TimesText(language, "Slow"));
    CreateButton(fast_, kIdReplayFast, kIdPngReplayFast, TimesText(language, "Fast"));
    // Created without text, so nothing is visible until ShowDownloadDone fills it. In
    // kNotifyParent mode the click comes back to this window as WM_LINK_CLICKED.
    link_.Create("", ui::kWsVisible, {}, handle(), kIdReplayLink);
    link_.link_mode = CPowerStatic::kNotifyParent;
    link_.text_colour = gdi::Rgb(255, 255, 255);
    Rect client = ui::GetClientRect(handle());
    // Laid out explicitly, because a size message that came before the controls existed could not
    // move them.
    Layout(client.Width(), client.Height());
    UpdateButtons();
    return true;
}

// Places the buttons from the left, then gives the rest to the texts and the link. The buttons
// start at x 2, 24, 46, 68 and 90, so the texts begin at 112; in a bar 400 wide the second text
// ends at 370, where the link starts.
void CPageReplayCtrl::Layout(int32_t width, int32_t height) {
    int32_t x = 2;
    for (CButtonEx* b : {&play_, &pause_, &stop_, &slow_, &fast_}) {
        if (ui::IsWindow(b->handle())) {
            ui::MoveWindow(b->handle(), {x, kButtonTop, x + kButtonWidth, height}, true);
        }
        // Advances even for a button without a window, so the others keep their places.
        x += kButtonWidth;
    }
    if (ui::IsWindow(status_.handle())) {
        ui::MoveWindow(status_.handle(), {x, kTextTop, width, height}, true);
        ui::MoveWindow(second_.handle(), {x, kTextTop, width - kLinkWidth, height}, true);
    }
    if (ui::IsWindow(link_.handle())) {
        ui::MoveWindow(link_.handle(), {width - kLinkWidth, kTextTop, width, height}, true);
    }
}

// Derives every enabled flag from state. When paused, Play and Stop work; when playing, all but
// Play do; kDestroyed matches no case and disables the whole row.
void CPageReplayCtrl::UpdateButtons() {
    bool play = state == kIdle || state == kStopped || state == kPaused;
    bool playing = state == kPlaying;
    bool stop = playing || state == kPaused;
    ui::EnableWindow(play_.handle(), play);
    ui::EnableWindow(pause_.handle(), playing);
    ui::EnableWindow(stop_.handle(), stop);
    ui::EnableWindow(slow_.handle(), playing);
    ui::EnableWindow(fast_.handle(), playing);
}

void CPageReplayCtrl::EnableOpen(bool enable) {
    ui::EnableWindow(open_.handle(), enable);
}

void CPageReplayCtrl::SetStatusText(const std::string& text) {
    ui::SetWindowText(status_.handle(), text);
}

std::string CPageReplayCtrl::StatusText() const {
    return ui::GetWindowText(status_.handle());
}

void CPageReplayCtrl::PostStatusText(const char* text) {
    {
        // The text is stored before the flag is tested, so the message finds it in place, and the
        // lock is released before posting.
        std::lock_guard<std::mutex> hold(posted_lock_);
        posted_text_ = text;
    }
    // One post per download is enough: the texts are all the same.
    if (!status_posted_.exchange(true)) {
        // While the flag is set, later calls still replace the stored text but post nothing.
        // ResetTimes and ShowDownloadDone clear the flag.
        ui::PostMessage(handle(), kWmPostedStatus, 0, 0);
    }
}

void CPageReplayCtrl::ResetTimes() {
    // Lets the next PostStatusText post a message again.
    status_posted_ = false;
    state = kIdle;
    SetStatusText("");
    ui::SetWindowText(second_.handle(), "");
    UpdateButtons();
}

void CPageReplayCtrl::ShowDownloadDone(const std::string& text) {
    // Ends the countdown of an earlier download, so the new text gets its full ten seconds.
    ui::KillTimer(handle(), kDownloadDoneTimer);
    status_posted_ = false;
    SetStatusText(text);
    link_.SetTextLink("", GetLanguageText(language, "Open"), true);
    ui::SetTimer(handle(), kDownloadDoneTimer, kDownloadDoneMs);
}

void CPageReplayCtrl::OnTimer(uintptr_t id) {
    if (id != kDownloadDoneTimer) {
        return;
    }
    // The timer would otherwise fire again every ten seconds and wipe later status texts.
    ui::KillTimer(handle(), kDownloadDoneTimer);
    SetStatusText("");
    link_.SetTextLink("", "", true);
}

void CPageReplayCtrl::OnLinkClicked() {
    std::string folder = COlvPlayerV4App::Instance().Settings().Get().record_path;
    // Without a configured record folder the click does nothing.
    if (!folder.empty()) {
        ui::ShellOpen(folder);
    }
}

void CPageReplayCtrl::SetSpeedTips() {
    slow_.SetTooltip(TimesText(language, "Slow"));
    fast_.SetTooltip(TimesText(language, "Fast"));
}

void CPageReplayCtrl::OnPlay() {
    panel_->PlayFromBar();
    // Unlike OnPause and OnStop, this does not set state itself; it only looks at what state holds
    // after the panel's call and leaves the tips alone if playback did not start.
    if (state == kPlaying) {
        SetSpeedTips();
    }
}

void CPageReplayCtrl::OnPause() {
    panel_->Pause(true);
    state = kPaused;
    UpdateButtons();
}

void CPageReplayCtrl::OnStop() {
    panel_->StopFromBar();
    state = kStopped;
    UpdateButtons();
    // Posted rather than sent, so the panel handles it from its queue after this handler, with
    // state already kStopped.
    ui::PostMessage(panel_->PanelWindow(), WM_BUFFER_EMPTY, 0, 0);
}

void CPageReplayCtrl::OnSlow() {
    // Without a video port there is nothing to slow down and the click is ignored; OnFast works
    // the same way.
    if (PlayerPort* port = panel_->VideoPort()) {
        OLV_Player_Slow(port);
    }
}

void CPageReplayCtrl::OnFast() {
    if (PlayerPort* port = panel_->VideoPort()) {
        OLV_Player_Fast(port);
    }
}

intptr_t CPageReplayCtrl::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case ui::kWmSize: {
            intptr_t result = Dialog::WindowProc(message, wparam, lparam);
            Rect client = ui::GetClientRect(handle());
            Layout(client.Width(), client.Height());
            return result;
        }
        case ui::kWmCtlColorStatic:
        case ui::kWmCtlColorBtn:
        case ui::kWmCtlColorDlg: {
            auto* dc = reinterpret_cast<gdi::DrawContext*>(wparam);
            uint32_t id = ui::GetDlgCtrlId(ui::HandleFromParam(uintptr_t(lparam)));
            // Only the two texts get white on a transparent ground; other controls just receive
            // the brush.
            if (dc && (id == kIdStatusText || id == kIdSecondText)) {
                dc->SetBkMode(gdi::BackgroundMode::kTransparent);
                dc->SetTextColor(gdi::Rgb(255, 255, 255));
            }
            // The brush is a member because it is still used for painting after this call has
            // returned.
            return reinterpret_cast<intptr_t>(&background_);
        }
        case ui::kWmCommand:
            // The low word is the control id; the notification code in the high word is not looked
            // at.
            switch (uint32_t(wparam & 0xFFFF)) {
                case kIdReplayPlay:
                    OnPlay();
                    return 0;
                case kIdReplayPause:
                    OnPause();
                    return 0;
                case kIdReplayStop:
                    OnStop();
                    return 0;
                case kIdReplaySlow:
                    OnSlow();
                    return 0;
                case kIdReplayFast:
                    OnFast();
                    return 0;
                default:
                    break;
            }
            break;
        case ui::kWmTimer:
            OnTimer(wparam);
            return 0;
        case WM_LINK_CLICKED:
            OnLinkClicked();
            return 0;
        case kWmPostedStatus: {
            // Holding the lock here is fine because SetStatusText does not take it; a thread that
            // posts meanwhile waits. status_posted_ stays set, so showing the text does not permit
            // another post.
            std::lock_guard<std::mutex> hold(posted_lock_);
            SetStatusText(posted_text_);
            return 0;
        }
        case ui::kWmDestroy:
            ui::KillTimer(handle(), kDownloadDoneTimer);
            // The child windows still exist during the parent's destroy message, so the buttons
            // can be disabled here.
            state = kDestroyed;
            UpdateButtons();
            break;
        default:
            break;
    }
    return Dialog::WindowProc(message, wparam, lparam);
}
