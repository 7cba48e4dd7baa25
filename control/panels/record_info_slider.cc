/*
 * Draws recordings as coloured spans on a time bar and turns mouse drags over them into selected
 * pieces. The records, guarded by mark_lock_, are what a drag is cut against: the result is
 * rebuilt in drag_selection_ on each move and appended to selection_ on release. The shared
 * TimeLineState converts between times and time-line pixels; view_offset_ is the distance from
 * those to window pixels, so it is added to a mouse position and subtracted for drawing. Mouse
 * events are passed on to the parent window synchronously. Create comes first, and the tooltip
 * stays out of use until SetupToolTip.
 */
#include "control/panels/record_info_slider.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "control/resources/resources.h"
#include "platform/base/clock.h"
#include "platform/ui/constants.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/messaging.h"
#include "platform/ui/painting.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using platform::Point;
using platform::Rect;

namespace {

// A drag begins only when the mouse is more than this many pixels from the press: 2 is still a
// click, 3 is a drag.
constexpr int32_t kDragThreshold = 2;
constexpr int32_t kTipInset = 3;
constexpr int32_t kDragInset = 8;
constexpr uint32_t kHoverMs = 10;
// Shortest time between two hover notices to the parent.
constexpr uint32_t kHoverNoticeMs = 80;
constexpr int32_t kCursorHeight = 20;

// A missing or undecodable picture gives a plain grey brush, so the bar can still be painted.
gdi::Brush TileBrush(uint32_t id) {
    std::span<const uint8_t> png = FindPngResource(id);
    std::shared_ptr<gdi::Bitmap> bitmap =
        png.empty() ? nullptr : gdi::Bitmap::FromPng(png.data(), png.size());
    return bitmap ? gdi::Brush::Pattern(bitmap) : gdi::Brush::Solid(gdi::Rgb(99, 102, 109));
}

// The class is shared by all bars, so it is registered only once. Its double-click style is needed
// for the window to receive kWmLButtonDblClk.
void RegisterBarClass() {
    if (!ui::IsClassRegistered(kRecordBarClass)) {
        ui::RegisterWindowClass(
            {kRecordBarClass, ui::kCsDblClks, ui::DefWindowProc, ui::kIdcArrow});
    }
}

}  // namespace

void CRecordInfoSlider::PlayCursor::DrawItem(const ui::DrawItemStruct& item) {
    if (item.dc) {
        item.dc->FillSolidRect(item.rect, gdi::Rgb(255, 255, 255));
    }
}

CRecordInfoSlider::CRecordInfoSlider(TimeLineState* line) : line_(line) {}

CRecordInfoSlider::~CRecordInfoSlider() = default;

// Returns false when either the bar or its cursor window cannot be created. The brushes are loaded
// in between, before the first use by Paint.
bool CRecordInfoSlider::Create(uint32_t style, const Rect& rect, ui::WindowHandle parent,
                               uint32_t id) {
    RegisterBarClass();
    ui::CreateParams p;
    p.class_name = kRecordBarClass;
    p.style = style | ui::kWsChild;
    p.rect = rect;
    p.parent = parent;
    p.id = id;
    if (!Window::Create(p)) {
        return false;
    }
    background_ = TileBrush(kIdBitmapRecordBackground);
    kind0_ = TileBrush(kIdBitmapRecordKind0);
    selected_ = TileBrush(kIdBitmapRecordSelection);
    kind1_ = TileBrush(kIdBitmapRecordKind1);
    drag_rect_.style = ui::RectTracker::kDottedLine | ui::RectTracker::kResizeOutside;
    drag_rect_.rect = {};
    ui::CreateParams c;
    c.class_name = ui::kButtonClass;
    // Created without the visible style: the cursor stays hidden until SetPlayCursor gives it a
    // time.
    c.style = ui::kWsChild | ui::kBsOwnerDraw;
    c.rect = {0, 0, 1, kCursorHeight};
    c.parent = handle();
    c.id = kIdPlayCursor;
    return play_cursor_.Create(c);
}

// May be called again: the tooltip is created once, and later calls only reset the last mouse
// position.
void CRecordInfoSlider::SetupToolTip() {
    if (!tooltip_.IsCreated()) {
        tooltip_.Create(handle(), ui::kTtsAlwaysTip | ui::kTtsNoPrefix);
        tooltip_.Activate(true);
        tooltip_.SetDelayTime(ui::kTtdtAutomatic, 700);
        tooltip_.SetMaxTipWidth(300);
        tooltip_.SetTipBkColor(gdi::Rgb(255, 255, 255));
        tooltip_.AddTool(handle(), "", {}, 0);
    }
    last_mouse_ = {0, 0};
}

// Records keep the order in which they are added. GetPlayRange and FindNextMark take the first
// match in that order, so they find the earliest record only if records are added in time order.
void CRecordInfoSlider::AddMark(uint32_t begin, uint32_t end, int32_t kind) {
    std::lock_guard<std::mutex> hold(mark_lock_);
    records_.push_back(CMark{kind, begin, end, {0, 0, 0}});
}

size_t CRecordInfoSlider::MarkCount() const {
    std::lock_guard<std::mutex> hold(mark_lock_);
    return records_.size();
}

// Returns a copy, so the caller can go through the marks without holding the lock.
std::vector<CMark> CRecordInfoSlider::Marks() const {
    std::lock_guard<std::mutex> hold(mark_lock_);
    return {records_.begin(), records_.end()};
}

// A playback from b: b moves to the begin of the first record that ends after
// it when it lies before that record (b of all bits set: the first record);
// e becomes the latest of e and every record's end.
void CRecordInfoSlider::GetPlayRange(uint32_t* begin, uint32_t* end) {
    std::lock_guard<std::mutex> hold(mark_lock_);
    if (records_.empty()) {
        *begin = 0;
        *end = 0;
        return;
    }
    // With records 100-200 and 300-400 and an incoming end of 0, begin 250 gives 300 to 400, and
    // begin 150 stays 150 with end 400. A begin of 450 matches no record and is left as it is.
    bool matched = false;
    for (const CMark& m : records_) {
        if (!matched) {
            if (*begin == UINT32_MAX) {
                *begin = m.begin;
                *end = m.end;
                // Here the incoming end is dropped and replaced by the first record's end; later
                // records can still extend it.
                matched = true;
            } else if (*begin < m.begin) {
                *begin = m.begin;
                matched = true;
            } else if (*begin < m.end) {
                // The begin lies inside this record, so playback starts partway through it.
                matched = true;
            }
        }
        if (m.end >= *end) {
            *end = m.end;
        }
    }
}

// Looks at all records because the one added last need not end last. Without records the result is
// 0.
void CRecordInfoSlider::UpdateLastRecordEnd() {
    std::lock_guard<std::mutex> hold(mark_lock_);
    uint32_t latest = 0;
    for (const CMark& m : records_) {
        latest = std::max(latest, m.end);
    }
    line_->last_record_end = latest;
}

// Fails without touching begin when no cursor has been set or no record starts at or after it. A
// record the cursor is already inside does not count, but one starting exactly at the cursor does.
bool CRecordInfoSlider::FindNextMark(uint32_t* begin) {
    if (!cursor_shown_) {
        return false;
    }
    std::lock_guard<std::mutex> hold(mark_lock_);
    for (const CMark& m : records_) {
        if (m.begin >= cursor_position_) {
            *begin = m.begin;
            return true;
        }
    }
    return false;
}

void CRecordInfoSlider::SetPlayCursor(uint32_t t) {
    cursor_position_ = t;
    cursor_shown_ = true;
    if (!ui::IsWindowVisible(play_cursor_.handle())) {
        ui::ShowWindow(play_cursor_.handle(), ui::kSwShow);
    }
    // Time-line pixel 1200 with an offset of 1000 lands at window pixel 200. SetOffset does not
    // move the cursor window, so after scrolling it needs another SetPlayCursor call.
    int64_t x = line_->PixelOf(t) - view_offset_;
    ui::SetWindowPos(play_cursor_.handle(), ui::kNoWindow,
                     {int32_t(x), 0, int32_t(x) + 1, kCursorHeight},
                     ui::kSwpNoSize | ui::kSwpNoZOrder);
}

// Removes the records only; the selection, the drag pieces and the cursor stay until they are
// changed separately.
void CRecordInfoSlider::ClearMarks() {
    std::lock_guard<std::mutex> hold(mark_lock_);
    records_.clear();
}

// Each column takes the brush of the last piece drawn over it; runs of one
// brush are filled at once, so a paint costs at most one fill a column
// however many recordings the bar holds.
void CRecordInfoSlider::MarkPiece(const CMark& mark, uint8_t brush, int32_t width) {
    int32_t x1 = 0;
    int32_t x2 = 0;
    // The fill has no bounds check: x1 and x2 must lie within 0 to width, the size Paint gave
    // columns_. Column x2 itself is not filled.
    if (PieceSpan(*line_, view_offset_, width, mark.begin, mark.end, &x1, &x2)) {
        std::fill(columns_.begin() + x1, columns_.begin() + x2, brush);
    }
}

// Later pieces overwrite earlier ones in columns_: records first, then the pieces of a running
// drag, then the finished selection. The lock is held only while the records are read, not during
// the drawing.
void CRecordInfoSlider::Paint(gdi::DrawContext& dc, const Rect& client) {
    int32_t width = std::max(client.right, 0);
    columns_.assign(size_t(width), kBackgroundColumn);
    {
        std::lock_guard<std::mutex> hold(mark_lock_);
        for (const CMark& m : records_) {
            if (m.kind == CMark::kRecord || m.kind == CMark::kOtherRecord) {
                MarkPiece(m, m.kind == CMark::kRecord ? kKind0Column : kKind1Column, width);
            }
        }
    }
    auto pieces = [&](const std::list<CMark>& list) {
        for (const CMark& m : list) {
            if (m.kind <= CMark::kSelected) {
                MarkPiece(m, kSelectedColumn, width);
            }
        }
    };
    if (selecting_) {
        pieces(drag_selection_);
    }
    pieces(selection_);
    // The order must match the Column values, which index this array: background 0, kind0 1, kind1
    // 2, selected 3.
    const gdi::Brush* brushes[] = {&background_, &kind0_, &kind1_, &selected_};
    // Columns 0 0 1 1 1 give two fills, 0 to 2 and 2 to 5. A run is at least one column wide, so
    // the loop always advances.
    for (int32_t x = 0; x < width;) {
        int32_t run = x + 1;
        while (run < width && columns_[size_t(run)] == columns_[size_t(x)]) {
            ++run;
        }
        dc.FillRect({x, client.top, run, client.bottom}, *brushes[columns_[size_t(x)]]);
        x = run;
    }
    if (selecting_) {
        drag_rect_.Draw(dc);
    }
}

// The parent gets the address of a local variable. This works only because SendMessage returns
// after the message is handled; the message must not be posted, nor the pointer kept by the
// receiver.
intptr_t CRecordInfoSlider::SendToPage(uint32_t message, uintptr_t wparam, Point client) {
    Point screen = ui::ClientToScreen(handle(), client);
    return ui::SendMessage(ui::GetParent(handle()), message, wparam,
                           reinterpret_cast<intptr_t>(&screen));
}

bool CRecordInfoSlider::RecordUnder(int32_t x) {
    std::lock_guard<std::mutex> hold(mark_lock_);
    int64_t at = int64_t{x} + view_offset_;
    // Both ends count as hits, so a record narrower than one pixel can still be found under the
    // mouse.
    return std::any_of(records_.begin(), records_.end(), [&](const CMark& m) {
        return line_->PixelOf(m.begin) <= at && at <= line_->PixelOf(m.end);
    });
}

void CRecordInfoSlider::RemoveSelectedPieceAt(int32_t x) {
    int64_t at = int64_t{x} + view_offset_;
    // The ends do not count here: a piece from pixel 40 to 50 is hit from 41 to 49. Only the first
    // piece hit is removed.
    auto it = std::find_if(selection_.begin(), selection_.end(), [&](const CMark& m) {
        return line_->PixelOf(m.begin) < at && at < line_->PixelOf(m.end);
    });
    if (it != selection_.end()) {
        selection_.erase(it);
    }
}

// Cuts the dragged span to the recordings. A drag from 150 to 350 over records 100-200 and 300-400
// gives the pieces 150-200 and 300-350, leaving out the gap. Records that only touch the span give
// no piece.
void CRecordInfoSlider::RebuildDragSelection() {
    drag_selection_.clear();
    uint32_t t1 = line_->TimeOf(drag_rect_.rect.left + view_offset_);
    uint32_t t2 = line_->TimeOf(drag_rect_.rect.right + view_offset_);
    std::lock_guard<std::mutex> hold(mark_lock_);
    for (const CMark& m : records_) {
        uint32_t b = std::max(m.begin, t1);
        uint32_t e = std::min(m.end, t2);
        if (b < e) {
            drag_selection_.push_back(CMark{CMark::kDragPiece, b, e, {0, 0, 0}});
        }
    }
}

void CRecordInfoSlider::OnLButtonDown(uintptr_t keys, Point p) {
    // Capture keeps the moves and the button release coming here when the mouse leaves the bar
    // during a drag.
    ui::SetCapture(handle());
    button_down_point_ = p;
    button_down_ = true;
    // Cleared on the next press, not on release, so a right click after a drag can still report it
    // to the page.
    dragged_ = false;
    if (keys & ui::kMkShift) {
        RemoveSelectedPieceAt(p.x);
        ui::InvalidateRect(handle(), nullptr, false);
    }
    SendToPage(WM_REC_LBUTTONDOWN, keys, p);
}

void CRecordInfoSlider::OnMouseMove(Point p) {
    Rect inner = ui::GetClientRect(handle());
    inner.top += kTipInset;
    inner.bottom -= kTipInset;
    if (!selecting_ && button_down_ && std::abs(p.x - button_down_point_.x) > kDragThreshold) {
        selecting_ = true;
    }
    // Once begun, the drag lasts until the button is released, even if the mouse returns to where
    // it started.
    if (selecting_) {
        // OnLButtonUp appends the new pieces without looking for overlaps, so selected pieces met
        // by the mouse are taken out here.
        RemoveSelectedPieceAt(p.x);
        drag_rect_.rect = {std::min(button_down_point_.x, p.x), inner.top + kDragInset,
                           std::max(button_down_point_.x, p.x), inner.bottom - kDragInset};
        // On a low bar the two insets cross: with a height of 20, top is 11 and bottom is 9, so
        // they are swapped.
        if (drag_rect_.rect.top > drag_rect_.rect.bottom) {
            std::swap(drag_rect_.rect.top, drag_rect_.rect.bottom);
        }
        RebuildDragSelection();
        dragged_ = true;
        ui::InvalidateRect(handle(), nullptr, false);
    }
    UpdateToolTip(p, inner);
}

void CRecordInfoSlider::UpdateToolTip(Point p, const Rect& inner) {
    // The text depends on the horizontal position, so a purely vertical move keeps the old one. A
    // point outside the inner area gives an empty text.
    if (p.x != last_mouse_.x) {
        std::string text;
        if (inner.Contains(p)) {
            DateParts d = PartsOf(line_->TimeOf(int64_t{p.x} + view_offset_));
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d\r\n %02d:%02d:%02d", d.year,
                          d.month, d.day, d.hour, d.minute, d.second);
            text = buffer;
        }
        tooltip_text_ = text;
        if (tooltip_.IsCreated()) {
            tooltip_.UpdateTipText(text, handle(), 0);
        }
    }
    last_mouse_ = p;
    if (tooltip_.IsCreated() && ui::IsWindow(handle())) {
        tooltip_.RelayEvent(ui::Message{handle(), ui::kWmMouseMove, 0, ui::PointParam(p), 0,
                                        ui::ClientToScreen(handle(), p)});
        // A tracking request ends once its hover or leave message has been delivered, so it is
        // renewed on each move.
        ui::TrackMouseEvent({ui::kTmeLeave | ui::kTmeHover, handle(), kHoverMs});
    }
}

// Turns the drag's pieces into selected ones. The page is told last, so when it handles
// WM_REC_LBUTTONUP the selection is complete and selecting() is already false.
void CRecordInfoSlider::OnLButtonUp(uintptr_t keys, Point p) {
    button_down_ = false;
    if (selecting_) {
        selecting_ = false;
        drag_rect_.rect = {};
        for (const CMark& m : drag_selection_) {
            selection_.push_back(CMark{CMark::kSelected, m.begin, m.end, {0, 0, 0}});
        }
        drag_selection_.clear();
        ui::InvalidateRect(handle(), nullptr, false);
    }
    ui::ReleaseCapture();
    SendToPage(WM_REC_LBUTTONUP, keys, p);
}

void CRecordInfoSlider::OnMouseHover(uintptr_t wparam, intptr_t lparam) {
    Point p = ui::PointFromParam(lparam);
    if (!RecordUnder(p.x)) {
        // Hover and leave pass on the packed client point as received, unlike SendToPage, whose
        // lparam is a pointer to a screen point.
        ui::SendMessage(ui::GetParent(handle()), WM_REC_LEAVE, wparam, lparam);
        return;
    }
    uint32_t now = platform::TickCount32();
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x50 is 96 ms,
    // enough for a new notice. hover_sent_ lets the first notice through at any tick value.
    if (!hover_sent_ || now - last_hover_tick_ >= kHoverNoticeMs) {
        hover_sent_ = true;
        last_hover_tick_ = now;
        ui::SendMessage(ui::GetParent(handle()), WM_REC_HOVER, wparam, lparam);
    }
}

bool CRecordInfoSlider::PreTranslateMessage(const ui::Message& message) {
    if (message.message == ui::kWmMouseMove && message.window == handle() && tooltip_.IsCreated()) {
        tooltip_.RelayEvent(message);
    }
    return Window::PreTranslateMessage(message);
}

// Messages that return here are finished; those that break also go to the base window after the
// page has been told.
intptr_t CRecordInfoSlider::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    Point p = ui::PointFromParam(lparam);
    switch (message) {
        case ui::kWmEraseBkgnd:
            // Reports the background as erased, since Paint fills each column itself; erasing
            // first would only add flicker.
            return 1;
        case ui::kWmPaint: {
            ui::PaintContext paint(handle());
            Paint(paint.dc(), ui::GetClientRect(handle()));
            return 0;
        }
        case ui::kWmLButtonDown:
            OnLButtonDown(wparam, p);
            return 0;
        case ui::kWmMouseMove:
            OnMouseMove(p);
            return 0;
        case ui::kWmLButtonUp:
            OnLButtonUp(wparam, p);
            break;
        case ui::kWmLButtonDblClk:
            SendToPage(WM_REC_LBUTTONDBLCLK, wparam, p);
            break;
        case ui::kWmRButtonDown:
            // Instead of the key state, wparam tells the page whether the last left press became a
            // drag.
            SendToPage(WM_REC_RBUTTONDOWN, dragged_ ? 1 : 0, p);
            break;
        case ui::kWmRButtonUp:
            SendToPage(WM_REC_RBUTTONUP, wparam, p);
            break;
        case ui::kWmMouseLeave:
            ui::SendMessage(ui::GetParent(handle()), WM_REC_LEAVE, wparam, lparam);
            return 0;
        case ui::kWmMouseHover:
            OnMouseHover(wparam, lparam);
            return 0;
        default:
            break;
    }
    return Window::WindowProc(message, wparam, lparam);
}
