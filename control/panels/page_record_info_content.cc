/*
 * Shows a zoomable time line of recordings as two stacked child windows, a ruler and a bar of
 * marks, which share one horizontal offset. Wheel and scroll bar input goes to view_, which works
 * out the new offset; SetViewOffset then passes it to the scroll bar, the ruler and the record bar
 * so that the three stay in step. The view and both children hold the same TimeLineState pointer,
 * so that object must outlive the page. The children exist only from OnInitDialog until the
 * destroy message, hence the null checks. Playing and downloading are handed to the panel.
 */
#include "control/panels/page_record_info_content.h"

#include <cstdio>

#include "control/base/olv_player_app.h"
#include "control/panels/i_replay_panel.h"
#include "control/resources/resources.h"
#include "platform/ui/constants.h"
#include "platform/ui/input.h"
#include "platform/ui/messaging.h"
#include "platform/ui/painting.h"
#include "platform/ui/prompts.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;
using platform::Point;
using platform::Rect;

ui::DialogTemplate TimeLinePageTemplate() {
    ui::DialogTemplate t;
    // The horizontal scroll bar belongs to the page window itself; that is why the code below
    // addresses it through handle() and kSbHorz.
    t.style = ui::kWsChild | ui::kWsHScroll;
    t.units = {0, 0, 431, 73};
    return t;
}

// Only stores the pointers: the children need this window's handle as parent and wait for
// OnInitDialog. A null panel is allowed, but line is dereferenced without a check.
CPageRecordInfoContent::CPageRecordInfoContent(IReplayPanel* panel, TimeLineState* line)
    : Dialog(TimeLinePageTemplate()), panel_(panel), line_(line) {
    view_.line = line;
}

CPageRecordInfoContent::~CPageRecordInfoContent() = default;

void CPageRecordInfoContent::AttachSkin() {
    // Once a skin is held, further calls do nothing; a failed load attaches nothing and leaves the
    // plain scroll bar.
    if (!skin_.skin() && skin_.LoadSkin(kIdBitmapScrollSkin)) {
        SkinScrollBar_Attach(handle(), skin_.skin());
    }
}

bool CPageRecordInfoContent::OnInitDialog() {
    // With attach_at_creation set, the create message has already attached the skin, so the flag
    // has to be set before the window is created.
    if (!attach_at_creation) {
        AttachSkin();
    }
    ruler_ = std::make_unique<CSheetRecTimeLabel>(line_);
    // The object is kept even if its window could not be created, so a non-null ruler_ does not
    // prove that there is a window.
    if (ruler_->CreateDialog(handle())) {
        ui::ShowWindow(ruler_->handle(), ui::kSwShow);
    }
    record_bar_ = std::make_unique<CRecordInfoSlider>(line_);
    if (record_bar_->Create(0, {}, handle(), kIdRecordBar)) {
        record_bar_->SetupToolTip();
        ui::ShowWindow(record_bar_->handle(), ui::kSwShow);
    }
    return true;
}

void CPageRecordInfoContent::ResetView() {
    // The zoom is reset to the width the ruler really has; the page's own client width stands in
    // while there is no ruler.
    int32_t width =
        ruler_ ? ui::GetClientRect(ruler_->handle()).Width() : ui::GetClientRect(handle()).Width();
    view_.Reset(width);
    if (ruler_) {
        ruler_->SetOffset(0);
        ruler_->DrawScale();
    }
    ui::SetScrollPos(handle(), ui::kSbHorz, 0, true);
    if (record_bar_) {
        record_bar_->SetOffset(0);
        ui::InvalidateRect(record_bar_->handle(), nullptr, false);
    }
    UpdateScrollBars(0);
}

// The end comes before the begin in this parameter list, while AddMark takes the begin first;
// swapping them compiles silently because both are uint32_t.
void CPageRecordInfoContent::AddRecord(int32_t kind, uint32_t end, uint32_t begin) {
    if (record_bar_) {
        record_bar_->AddMark(begin, end, kind);
    }
}

void CPageRecordInfoContent::UpdateScrollBars(int64_t position) {
    Rect client = ui::GetClientRect(handle());
    view_.page_width = client.Width();
    ui::ScrollInfo info;
    info.mask = ui::kSifRange | ui::kSifPage | ui::kSifPos;
    info.min = 0;
    info.max = static_cast<int32_t>(static_cast<uint32_t>(line_->total_width));
    info.page = static_cast<uint32_t>(client.Width());
    info.pos = static_cast<int32_t>(position);
    ui::SetScrollInfo(handle(), ui::kSbHorz, &info, true);
}

// Moves everything that depends on the offset. The value is not range checked here, so callers
// pass offsets that view_ has worked out.
void CPageRecordInfoContent::SetViewOffset(int64_t offset) {
    view_.view_offset = offset;
    ui::SetScrollPos(handle(), ui::kSbHorz, static_cast<int32_t>(offset), true);
    if (ruler_) {
        ruler_->SetOffset(offset);
        ruler_->DrawScale();
    }
    if (record_bar_) {
        record_bar_->SetOffset(offset);
        ui::InvalidateRect(record_bar_->handle(), nullptr, false);
        // Paints the bar at once instead of waiting for the queue, so that it does not lag behind
        // the ruler, whose scale was drawn just above.
        ui::UpdateWindow(record_bar_->handle());
    }
}

void CPageRecordInfoContent::OnSize(int32_t width) {
    // When Resize returns false, the children and the scroll bar stay as they are.
    if (!view_.Resize(width)) {
        return;
    }
    if (ruler_) {
        ui::MoveWindow(ruler_->handle(), {0, 0, width, kRulerHeight}, true);
    }
    if (record_bar_) {
        // The bar sits directly below the ruler, from y 40 to y 58.
        ui::MoveWindow(record_bar_->handle(),
                       {0, kRulerHeight, width, kRulerHeight + kRecordBarHeight}, true);
    }
    // The offset is read back from view_ after Resize, so a change made there reaches the children
    // and the scroll bar too.
    SetViewOffset(view_.view_offset);
    UpdateScrollBars(view_.view_offset);
}

void CPageRecordInfoContent::OnMouseWheel(int32_t delta, Point screen) {
    // Wheel messages carry screen coordinates, while the zoom needs an x within the page to centre
    // on.
    Point p = ui::ScreenToClient(handle(), screen);
    if (delta > 0) {
        if (view_.ZoomIn(p.x)) {
            if (view_.scroll_base >= 0) {
                SetViewOffset(view_.scroll_base);
            }
            UpdateScrollBars(view_.scroll_base);
        }
        return;
    }
    view_.ZoomOut(p.x);
    SetViewOffset(view_.scroll_base);
    UpdateScrollBars(view_.scroll_base);
}

void CPageRecordInfoContent::OnHScroll(uint32_t code) {
    ui::ScrollInfo info;
    // Asks for the 32-bit track position, because the scroll message itself has room for only 16
    // bits and would wrap on lines wider than 65535 pixels.
    info.mask = ui::kSifTrackPos;
    ui::GetScrollInfo(handle(), ui::kSbHorz, &info);
    int32_t client_width = ui::GetClientRect(handle()).Width();
    // A result of 0 means the view did not move, which saves a redraw.
    if (view_.Scroll(code, client_width, info.track_pos) != 0) {
        SetViewOffset(view_.view_offset);
    }
}

void CPageRecordInfoContent::PlayAt(int32_t x) {
    if (!record_bar_) {
        return;
    }
    uint32_t t = view_.TimeAt(x);  // the span's begin before the first reset
    uint32_t e = line_->end;
    // Both values are passed by pointer: they go in as the clicked time and the end of the line,
    // and the bar may replace them with the range to play.
    record_bar_->GetPlayRange(&t, &e);
    record_bar_->UpdateLastRecordEnd();
    // An empty or reversed range, such as t equal to e, plays nothing.
    if (t < e && panel_) {
        panel_->PlayRange(t, e);
    }
}

void CPageRecordInfoContent::OnDoubleClick(Point screen) {
    // Kept in a member because PlayAt runs later, from the timer, when the click's own coordinates
    // are gone.
    clicked_ = ui::ScreenToClient(handle(), screen);
    if (!panel_) {
        return;
    }
    // A refused double click leaves the playback alone.
    if (panel_->downloading()) {
        ui::MessageBox(handle(), GetLanguageText(language, "Downloading, please try again later!"),
                       GetLanguageText(language, "Download"), ui::kMbOk | ui::kMbIconQuestion);
        return;
    }
    panel_->StopRemote();
    // Playback starts from a timer message, so this handler returns to the message loop between
    // stopping the old playback and starting the new one.
    ui::SetTimer(handle(), kPlayAtTimer, 1);
}

void CPageRecordInfoContent::OnContextMenu(Point screen) {
    ui::PopupMenu menu;
    menu.AppendItem(ui::kMfString, kIdDownloadCommand,
                    panel_ ? GetLanguageText(language, "Download") : "");
    menu.Track(ui::kTpmRightButton, screen, handle());
}

// Asks the panel for one continuous span over the whole selection, gaps included: marks 100 to 200
// and 300 to 400 give 100 to 400.
void CPageRecordInfoContent::OnDownload() {
    if (!panel_ || !record_bar_) {
        return;
    }
    const std::string caption = GetLanguageText(language, "Download");
    const std::list<CMark>& selection = record_bar_->selection();
    if (selection.empty()) {
        ui::MessageBox(handle(),
                       GetLanguageText(language, "The video to download is not selected!"), caption,
                       ui::kMbOk | ui::kMbIconQuestion);
        return;
    }
    // Takes the first mark's begin as the earliest, which relies on the selection being ordered by
    // begin. The ends are compared one by one, since a long early mark can end after a later one.
    uint32_t begin = selection.front().begin;
    uint32_t end = 0;
    for (const CMark& m : selection) {
        end = std::max(end, m.end);
    }
    DateParts b = PartsOf(begin);
    DateParts e = PartsOf(end);
    char line[128];
    std::snprintf(line, sizeof line,
                  "%d-%02d-%02d %02d:%02d:%02d -- %d-%02d-%02d %02d:%02d:%02d\r\n", b.year, b.month,
                  b.day, b.hour, b.minute, b.second, e.year, e.month, e.day, e.hour, e.minute,
                  e.second);
    std::string text =
        GetLanguageText(language, "Whether to download the following video?") + "\r\n" + line;
    // Nothing is queued on Cancel, and the queue is started only when AddDownload reports success
    // with 0.
    if (ui::MessageBox(handle(), text, caption, ui::kMbOkCancel) == ui::kIdOk &&
        panel_->AddDownload(begin, end) == 0) {
        panel_->StartNextDownload();
    }
}

intptr_t CPageRecordInfoContent::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case ui::kWmCreate:
            if (attach_at_creation) {
                AttachSkin();
            }
            break;
        case ui::kWmSize:
            if (play_type == 64) {
                // The base class handles the size first; the layout then uses the resulting client
                // width. Other play types get no layout here.
                intptr_t result = Dialog::WindowProc(message, wparam, lparam);
                OnSize(ui::GetClientRect(handle()).Width());
                return result;
            }
            break;
        case ui::kWmEraseBkgnd:
            // Claims the background as erased, which avoids flicker behind the two children that
            // cover it.
            return 1;
        case ui::kWmPaint: {
            ui::PaintContext paint(handle());  // the ruler and the record bar paint themselves
            return 0;
        }
        case ui::kWmMouseWheel:
            // The high word is a signed distance: 0xFF88 has to become -120, not 65416, or zooming
            // out would look like zooming in.
            OnMouseWheel(int16_t(uint16_t(wparam >> 16)), ui::PointFromParam(lparam));
            break;
        case ui::kWmHScroll:
            OnHScroll(uint32_t(wparam & 0xFFFF));
            break;
        case ui::kWmTimer:
            if (wparam == kPlayAtTimer) {
                PlayAt(clicked_.x);
                // A window timer repeats until it is killed; this makes it fire once per double
                // click.
                ui::KillTimer(handle(), kPlayAtTimer);
            }
            break;
        case WM_REC_LBUTTONDOWN:
            // A plain click drops the old selection; with Ctrl held it is kept so that it can be
            // extended.
            if (!(wparam & ui::kMkControl) && record_bar_) {
                record_bar_->ClearSelection();
                ui::InvalidateRect(record_bar_->handle(), nullptr, false);
            }
            ui::SetFocus(handle());
            return 0;
        case WM_REC_LBUTTONDBLCLK:
            // The WM_REC_ mouse messages pass a pointer to a Point in screen coordinates, so the
            // sender must keep that Point alive until the handler returns.
            OnDoubleClick(*reinterpret_cast<const Point*>(lparam));
            return 0;
        case WM_REC_RBUTTONUP:
            OnContextMenu(*reinterpret_cast<const Point*>(lparam));
            return 0;
        case WM_REC_LBUTTONUP:
        case WM_REC_RBUTTONDOWN:
        case WM_REC_HOVER:
        case WM_REC_LEAVE:
            return 0;
        case ui::kWmCommand:
            if ((wparam & 0xFFFF) == kIdDownloadCommand) {
                OnDownload();
                return 0;
            }
            break;
        case ui::kWmDestroy:
            // Releases the children while the page's own window still exists; later calls such as
            // AddRecord then find null pointers and do nothing.
            record_bar_.reset();
            ruler_.reset();
            break;
        default:
            break;
    }
    return Dialog::WindowProc(message, wparam, lparam);
}
