/*
 * Draws a strip of ticks with date and time labels along a time line. Paint does the drawing for
 * both routes: WindowProc calls it on the window's own paint context, while DrawScale renders into
 * a memory bitmap and copies the finished picture to the window. Tick positions, lengths and times
 * come from RulerTicks, computed afresh at each drawing from the shared line state and the view
 * offset.
 */
#include "control/panels/sheet_rec_time_label.h"

#include <cstdio>

#include "platform/gdi/bitmap.h"
#include "platform/ui/constants.h"
#include "platform/ui/painting.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using platform::Rect;

namespace {

// Labels are bottom-aligned, so these are the lower edges of the two text rows, measured down from
// the top of the client area.
constexpr int32_t kDateBottom = 12;
constexpr int32_t kTimeBottom = 22;

void Label(gdi::DrawContext& dc, int32_t x, int32_t y, const char* format, int a, int b, int c) {
    char text[32];
    std::snprintf(text, sizeof text, format, a, b, c);
    dc.TextOut({x, y}, text);
}

}  // namespace

ui::DialogTemplate RulerTemplate() {
    ui::DialogTemplate t;
    t.style = ui::kWsChild;
    t.units = {0, 0, 431, 27};
    return t;
}

CSheetRecTimeLabel::CSheetRecTimeLabel(const TimeLineState* line)
    : Dialog(RulerTemplate()), line_(line) {}

void CSheetRecTimeLabel::Paint(gdi::DrawContext& dc, const Rect& client) {
    dc.FillRect(client, gdi::Brush::Solid(kBackground));
    dc.SelectPen({gdi::PenStyle::kSolid, 2, kTickColour});
    dc.SetBkMode(gdi::BackgroundMode::kTransparent);
    dc.SetTextColor(kLabelColour);
    dc.SelectFont(font_);
    dc.SetTextAlign(gdi::kAlignCenter | gdi::kAlignBottom);
    // The line is dereferenced here without a check, so it must be set and outlive this panel.
    for (const RulerTick& tick : RulerTicks(*line_, view_offset_, client.Width())) {
        dc.MoveTo({tick.x, client.bottom});
        dc.LineTo({tick.x, client.bottom - tick.length});
        if (tick.labelled) {
            DateParts d = PartsOf(tick.time);
            Label(dc, tick.label_x, client.top + kDateBottom, "%04d-%02d-%02d", d.year, d.month,
                  d.day);
            Label(dc, tick.label_x, client.top + kTimeBottom, "%02d:%02d:%02d", d.hour, d.minute,
                  d.second);
        }
    }
}

void CSheetRecTimeLabel::DrawScale() {
    Rect client = ui::GetClientRect(handle());
    // Below 120 pixels a tick gets less than one whole pixel, so the window is left as it is;
    // WindowProc applies the same limit.
    if (client.Width() <= 0 || client.Width() / kTicksAcross == 0) {
        return;
    }
    std::lock_guard<std::mutex> hold(draw_lock_);
    std::shared_ptr<gdi::Bitmap> memory = gdi::Bitmap::Create({client.Width(), client.Height()});
    if (!memory) {
        return;
    }
    gdi::DrawContext back(memory->surface());
    Paint(back, client);
    ui::WindowContext window(handle(), ui::DrawArea::kClient);
    window.dc().BitBlt(client, back, {0, 0});
}

intptr_t CSheetRecTimeLabel::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        // Reporting the background as erased avoids a flash, since Paint fills the whole client
        // area itself.
        case ui::kWmEraseBkgnd:
            return 1;
        case ui::kWmPaint: {
            ui::PaintContext paint(handle());
            Rect client = ui::GetClientRect(handle());
            if (client.Width() / kTicksAcross > 0) {
                Paint(paint.dc(), client);
            }
            return 0;
        }
        default:
            return Dialog::WindowProc(message, wparam, lparam);
    }
}
