// Drawing of the skinned bars from the skin's 16 x 16 cells.
#include <algorithm>

#include "control/skin/skin_scroll_bar.h"
#include "control/skin/skin_scroll_geometry.h"
#include "platform/gdi/draw_context.h"
#include "platform/ui/constants.h"
#include "platform/ui/painting.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using platform::Point;
using platform::Rect;

namespace {

// The skin is a grid of cells. Row 0 serves the vertical bar, row 1 the horizontal one and row 2
// the size box. A state number is added to the base column: columns 0 to 3 hold the first arrow, 4
// to 7 the second, 8 to 10 the thumb and 11 to 13 its grip. The last two have no disabled column
// because a disabled bar draws no thumb.
constexpr int32_t kCell = 16;
constexpr int32_t kThumbEnd = 4;
constexpr int32_t kThumbBody = 8;
constexpr int32_t kGripAbove = 24;
constexpr int32_t kColumnSecondArrow = 4;
constexpr int32_t kColumnThumb = 8;
constexpr int32_t kColumnGrip = 11;
constexpr int32_t kColumnTrack = 14;
constexpr int32_t kRowSizeBox = 2;
constexpr int32_t kStateDisabled = 3;

Rect Cell(int32_t column, int32_t row) {
    return {column * kCell, row * kCell, (column + 1) * kCell, (row + 1) * kCell};
}

// A span along the bar as a rectangle across its whole width.
Rect Span(const Rect& bar, bool vertical, int32_t from, int32_t to) {
    return vertical ? Rect{bar.left, from, bar.right, to} : Rect{from, bar.top, to, bar.bottom};
}

// Holds references only, so the state and both contexts must outlive the painter.
class BarPainter {
public:
    BarPainter(SkinScrollBarState& state, gdi::DrawContext& dc, gdi::DrawContext& skin)
        : s_(state), dc_(dc), skin_(skin) {}

    void Bar(const Rect& bar, bool vertical) {
        // A bar whose style is absent has an empty rectangle and is skipped here.
        if (bar.IsEmpty()) {
            return;
        }
        const ui::ScrollInfo& info = vertical ? s_.vertical : s_.horizontal;
        bool disabled = skin_scroll::DisabledBits(s_, vertical) != 0;
        BarLayout l = LayOutBar(bar, vertical, info);
        int32_t row = vertical ? 0 : 1;
        uint32_t flag = vertical ? kVerticalPart : 0;
        int saved = dc_.Save();
        // The minimum thumb size can exceed a very short track; the thumb is then left out instead
        // of covering the arrows.
        if (l.has_thumb && !disabled && l.track_length() >= l.thumb_size) {
            Rect thumb = Span(bar, vertical, l.thumb_start, l.thumb_end());
            Thumb(thumb, vertical, row, StateOf(kPartThumb | flag, disabled));
            // The thumb is painted first and then cut out of the clip region, so stretching the
            // track over the full length does not paint over it.
            dc_.ExcludeClipRect(thumb);
        }
        dc_.SetStretchMode(gdi::StretchMode::kHalftone);
        dc_.StretchBlt(Span(bar, vertical, l.first_end, l.second_start), skin_,
                       Cell(kColumnTrack, row));
        // Ends the exclusion before the arrows are drawn, so that it does not carry over to the
        // next bar either.
        dc_.Restore(saved);
        dc_.BitBlt(Span(bar, vertical, l.start, l.first_end), skin_,
                   Cell(StateOf(kPartFirstArrow | flag, disabled), row).Origin());
        dc_.BitBlt(
            Span(bar, vertical, l.second_start, l.end), skin_,
            Cell(kColumnSecondArrow + StateOf(kPartSecondArrow | flag, disabled), row).Origin());
    }

    void SizeBox(const Rect& box) {
        if (!box.IsEmpty()) {
            dc_.BitBlt(box, skin_, Cell(s_.left_layout ? 1 : 0, kRowSizeBox).Origin());
        }
    }

private:
    int32_t StateOf(uint32_t part, bool disabled) const {
        if (disabled) {
            return kStateDisabled;
        }
        if (s_.hot_part != part) {
            return 0;
        }
        // A pressed part looks pressed only while it is also hot. When the pointer slides off a
        // held arrow, the arrow falls back to state 0.
        return s_.pressed_part == part ? 2 : 1;
    }

    // Built off screen on white: the body every 8 pixels, the two ends, and the
    // grip in the middle of a long thumb.
    void Thumb(const Rect& thumb, bool vertical, int32_t row, int32_t state) {
        int32_t length = vertical ? thumb.Height() : thumb.Width();
        std::shared_ptr<gdi::Bitmap> bitmap = gdi::Bitmap::Create(thumb.GetSize());
        if (!bitmap) {
            return;
        }
        gdi::DrawContext off;
        off.SelectBitmap(bitmap);
        off.FillSolidRect(Rect::FromSize(thumb.GetSize()), gdi::Rgb(255, 255, 255));
        Rect cell = Cell(kColumnThumb + state, row);
        auto piece = [&](int32_t at, int32_t from, int32_t size) {
            Rect dest = vertical ? Rect{0, at, kCell, at + size} : Rect{at, 0, at + size, kCell};
            Point source =
                vertical ? Point{cell.left, cell.top + from} : Point{cell.left + from, cell.top};
            off.BitBlt(dest, skin_, source);
        };
        // For a length of 30 the body pieces start at 4, 12 and 20, and the last is cut to 30 - 4
        // - 20 = 6 pixels so that it stops where the end piece begins.
        for (int32_t at = kThumbEnd; at < length - kThumbEnd; at += kThumbBody) {
            piece(at, kThumbEnd, std::min(kThumbBody, length - kThumbEnd - at));
        }
        piece(0, 0, kThumbEnd);
        piece(length - kThumbEnd, kCell - kThumbEnd, kThumbEnd);
        if (length > kGripAbove) {
            Rect grip = Cell(kColumnGrip + state, row);
            // Centres the 16-pixel grip over the body already drawn: a length of 40 puts it at 12.
            int32_t at = (length - kCell) / 2;
            Rect dest = vertical ? Rect{0, at, kCell, at + kCell} : Rect{at, 0, at + kCell, kCell};
            off.BitBlt(dest, skin_, grip.Origin());
        }
        // The window receives the finished thumb in one copy, so the white ground and the
        // half-built pieces do not show.
        dc_.BitBlt(thumb, off, {0, 0});
    }

    SkinScrollBarState& s_;
    gdi::DrawContext& dc_;
    gdi::DrawContext& skin_;
};

}  // namespace

namespace skin_scroll {

void DrawBars(SkinScrollBarState& state, int32_t bar) {
    ui::WindowHandle w = state.window;
    if (!ui::IsWindowVisible(w) || !state.skin) {
        return;
    }
    Rect window = ui::GetWindowRect(w);
    Point client_origin = ui::ClientToScreen(w, {0, 0});
    Rect client = Rect::FromOriginSize(client_origin, ui::GetClientRect(w).GetSize());
    // The whole-window context has its origin at the window's corner, not the screen's. A client
    // area at screen (108, 130) in a window at (100, 100) becomes (8, 30).
    ScrollBarFrame f =
        FrameOfBars(client.Offset(-window.left, -window.top), ui::GetStyle(w), state.left_layout);
    ui::WindowContext context(w, ui::DrawArea::kWholeWindow);
    gdi::DrawContext skin;
    skin.SelectBitmap(state.skin);
    BarPainter painter(state, context.dc(), skin);
    if (bar == ui::kSbVert || bar == ui::kSbBoth) {
        painter.Bar(f.vertical, true);
    }
    if (bar == ui::kSbHorz || bar == ui::kSbBoth) {
        painter.Bar(f.horizontal, false);
    }
    // The size box is drawn only on a full redraw, as it does not change with the scroll numbers
    // or the hot part.
    if (bar == ui::kSbBoth) {
        painter.SizeBox(f.size_box);
    }
}

}  // namespace skin_scroll
