/*
 * Draws lines, boxes, text and pixel copies into a surface through one Cairo context, cr_, which
 * Attach makes anew when the target changes. Pen, brush, colours and modes wait in state_ until a
 * drawing call hands them to Cairo; font and clip are handed over at once, so a new cr_ or a
 * restored state has to pass through ApplyState. Between calls cr_ is shifted by origin_ and
 * nothing else, while clips are kept in surface pixels. Code that scales or narrows the clip for
 * one drawing brackets it with cairo_save and cairo_restore.
 */
#include "platform/gdi/draw_context.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/gdi/text_layout.h"

namespace platform::gdi {
namespace {

// Dash lengths of the one-pixel dotted and dashed pens.
constexpr double kDot[] = {1.0, 1.0};
constexpr double kDash[] = {18.0, 6.0};

double Channel(uint8_t value) {
    return value / 255.0;
}

// Odd widths are centred on pixel centres, even ones on pixel edges, so that
// a line covers whole pixels on both sides alike.
double PenOffset(int32_t width) {
    // Widths of 0 and below count as 1 and get 0.5: a one-pixel line at y = 3 is stroked around
    // 3.5 and so covers row 3.
    return (std::max(width, 1) % 2) ? 0.5 : 0.0;
}

cairo_filter_t FilterFor(StretchMode mode) {
    return mode == StretchMode::kHalftone ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST;
}

}  // namespace

// Attaching to nothing still creates cr_, on the scratch surface, which is what lets text be
// measured before a bitmap is selected.
DrawContext::DrawContext() {
    Attach(nullptr);
}

DrawContext::DrawContext(display::Surface& surface, Point origin, const Region* clip)
    : origin_(origin), has_base_clip_(clip != nullptr), base_clip_(clip ? *clip : Region()) {
    // A null surface is treated as no target: text can be measured, but the drawing calls return
    // early.
    Attach(surface.IsNull() ? nullptr : &surface);
}

DrawContext::~DrawContext() {
    cairo_destroy(cr_);
}

// Replaces cr_ with one for surface, or for the scratch surface when it is null. A new Cairo
// context starts from Cairo's defaults, so anti-aliasing, font options, font and clip are all set
// again here; state_ itself carries over from the old target.
void DrawContext::Attach(display::Surface* surface) {
    if (cr_) {
        cairo_destroy(cr_);
    }
    surface_ = surface;
    if (!surface_ && scratch_.IsNull()) {
        scratch_ = display::Surface(Size{1, 1});
    }
    cr_ = cairo_create(surface_ ? surface_->native() : scratch_.native());
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    // cairo_set_antialias does not reach text, whose smoothing is set through the font options.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
    ApplyState();
}

std::shared_ptr<Bitmap> DrawContext::SelectBitmap(std::shared_ptr<Bitmap> bitmap) {
    // Held until the function returns, so the old bitmap outlives the Cairo context that Attach
    // destroys. bitmap_ in turn keeps alive the surface that surface_ points to.
    std::shared_ptr<Bitmap> previous = std::move(bitmap_);
    bitmap_ = std::move(bitmap);
    Attach(bitmap_ ? &bitmap_->surface() : nullptr);
    return previous;
}

// Hands Cairo the parts of state_ that it keeps for itself, and refreshes the metrics so that they
// belong to the font now set in cr_.
void DrawContext::ApplyState() {
    state_.metrics = ApplyFont(cr_, state_.font);
    ApplyClip();
}

// The base clip, or the whole surface when there is none, cut by the state's own clip. The result
// is in surface pixels.
Region DrawContext::EffectiveClip() const {
    Region clip = has_base_clip_ ? base_clip_ : Region(surface_ ? surface_->bounds() : Rect{});
    if (state_.has_clip) {
        clip.Intersect(state_.clip);
    }
    return clip;
}

void DrawContext::ApplyClip() {
    // The clip rectangles are surface pixels, so they are added under the identity matrix and the
    // shift to origin_ comes last. The reset is needed because cairo_clip can only narrow the clip
    // in force.
    cairo_identity_matrix(cr_);
    cairo_reset_clip(cr_);
    if (has_base_clip_ || state_.has_clip) {
        Region clip = EffectiveClip();
        for (size_t i = 0; i < clip.RectCount(); ++i) {
            Rect r = clip.RectAt(i);
            cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
        }
        // With no rectangles the path is empty, and clipping to it shuts out all drawing, as an
        // empty clip should.
        cairo_clip(cr_);
    }
    cairo_translate(cr_, origin_.x, origin_.y);
}

int DrawContext::Save() {
    saved_.push_back(state_);
    return int(saved_.size());
}

bool DrawContext::Restore(int level) {
    int depth = int(saved_.size());
    // Levels count from 1. With three saved states, -1 gives 3 and -3 gives 1, while 0 and -4 end
    // up below 1 and are refused.
    int target = level < 0 ? depth + level + 1 : level;
    if (target < 1 || target > depth) {
        return false;
    }
    state_ = std::move(saved_[target - 1]);
    // Drops the restored state together with those saved after it, so each can be restored once.
    saved_.resize(target - 1);
    ApplyState();
    return true;
}

// Like the setters below, answers the previous value so that the caller can put it back. Cairo
// learns of the pen in StrokeWithPen.
Pen DrawContext::SelectPen(const Pen& pen) {
    return std::exchange(state_.pen, pen);
}

Brush DrawContext::SelectBrush(const Brush& brush) {
    return std::exchange(state_.brush, brush);
}

Font DrawContext::SelectFont(const Font& font) {
    Font previous = std::exchange(state_.font, font);
    // Applied at once, since MeasureWidth reads the font from cr_ and the line height comes from
    // the metrics.
    state_.metrics = ApplyFont(cr_, state_.font);
    return previous;
}

Color DrawContext::SetTextColor(Color color) {
    return std::exchange(state_.text_color, color);
}

Color DrawContext::SetBkColor(Color color) {
    return std::exchange(state_.bk_color, color);
}

BackgroundMode DrawContext::SetBkMode(BackgroundMode mode) {
    return std::exchange(state_.bk_mode, mode);
}

uint32_t DrawContext::SetTextAlign(uint32_t align) {
    return std::exchange(state_.text_align, align);
}

Point DrawContext::SetBrushOrigin(Point origin) {
    return std::exchange(state_.brush_origin, origin);
}

StretchMode DrawContext::SetStretchMode(StretchMode mode) {
    return std::exchange(state_.stretch_mode, mode);
}

void DrawContext::SetSourceColor(Color color, double alpha) {
    cairo_set_source_rgba(cr_, Channel(RedOf(color)), Channel(GreenOf(color)),
                          Channel(BlueOf(color)), alpha);
}

// Makes brush the source of the next fill. False means there is nothing to paint with, a null
// brush or a pattern without pixels, and the callers then skip the fill.
bool DrawContext::SetSourceBrush(const Brush& brush) {
    switch (brush.kind) {
        case BrushKind::kNull:
            return false;
        case BrushKind::kSolid:
            SetSourceColor(brush.color);
            return true;
        case BrushKind::kPattern:
            break;
    }
    if (!brush.pattern || brush.pattern->surface().IsNull()) {
        return false;
    }
    brush.pattern->surface().MarkDirty();
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(brush.pattern->surface().native());
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_matrix_t matrix;
    // The matrix leads from context coordinates to the tile, hence the minus signs: with a brush
    // origin of x = 3, column 3 shows tile column 0 and column 2 shows the tile's last one.
    cairo_matrix_init_translate(&matrix, -state_.brush_origin.x, -state_.brush_origin.y);
    cairo_pattern_set_matrix(pattern, &matrix);
    cairo_set_source(cr_, pattern);
    // cr_ holds its own reference to the pattern.
    cairo_pattern_destroy(pattern);
    return true;
}

Point DrawContext::MoveTo(Point p) {
    return std::exchange(state_.position, p);
}

void DrawContext::LineTo(Point p) {
    // The position moves even when no line is drawn, so a chain of calls stays connected.
    Point from = std::exchange(state_.position, p);
    if (!surface_ || state_.pen.style == PenStyle::kNull) {
        return;
    }
    double offset = PenOffset(state_.pen.width);
    cairo_move_to(cr_, from.x + offset, from.y + offset);
    cairo_line_to(cr_, p.x + offset, p.y + offset);
    StrokeWithPen(false);
}

// Strokes the current path with the pen: one-pixel lines leave out their
// last pixel; wide pens have round ends and joins (rectangles keep square
// corners); dashes start half a pixel early so that their ends fall between
// pixels.
void DrawContext::StrokeWithPen(bool square_corners) {
    const Pen& pen = state_.pen;
    int32_t width = std::max(pen.width, 1);
    double offset = PenOffset(width);
    cairo_set_line_width(cr_, width);
    cairo_set_line_cap(cr_, width == 1 ? CAIRO_LINE_CAP_BUTT : CAIRO_LINE_CAP_ROUND);
    // Cairo drops the dashes of aliased lines with round joins.
    cairo_set_line_join(
        cr_, width == 1 || square_corners ? CAIRO_LINE_JOIN_MITER : CAIRO_LINE_JOIN_ROUND);
    if (pen.style == PenStyle::kDot) {
        cairo_set_dash(cr_, kDot, 2, offset);
    } else if (pen.style == PenStyle::kDash) {
        cairo_set_dash(cr_, kDash, 2, offset);
    }
    SetSourceColor(pen.color);
    cairo_stroke(cr_);
    // Dashes stay set in cr_, and a solid pen sets none of its own, so they have to be cleared
    // here.
    cairo_set_dash(cr_, nullptr, 0, 0);
}

// Paints with whatever source is set in cr_, so the caller sets a colour or brush first. Swapped
// edges are put in order, which Draw3dRect relies on.
void DrawContext::FillBox(const Rect& rect) {
    Rect r = rect.Normalized();
    cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
    cairo_fill(cr_);
}

void DrawContext::Rectangle(const Rect& rect) {
    if (!surface_) {
        return;
    }
    Rect r = rect.Normalized();
    const Pen& pen = state_.pen;
    if (pen.style == PenStyle::kNull) {
        // Without a pen the system fills one pixel less to the right and bottom.
        if (SetSourceBrush(state_.brush)) {
            FillBox({r.left, r.top, r.right - 1, r.bottom - 1});
        }
        return;
    }
    if (SetSourceBrush(state_.brush)) {
        FillBox(r);
    }
    double offset = PenOffset(pen.width);
    // The fill comes first and the outline goes over its edge. For a box from 0 to 10 a one-pixel
    // pen runs from 0.5 to 9.5 and covers columns 0 and 9; a three-pixel pen reaches one pixel
    // outside the box.
    cairo_rectangle(cr_, r.left + offset, r.top + offset, r.Width() - 1, r.Height() - 1);
    StrokeWithPen(true);
}

void DrawContext::FillRect(const Rect& rect, const Brush& brush) {
    if (surface_ && SetSourceBrush(brush)) {
        FillBox(rect);
    }
}

void DrawContext::FillSolidRect(const Rect& rect, Color color) {
    if (surface_) {
        SetSourceColor(color);
        FillBox(rect);
    }
}

void DrawContext::FillRegion(const Region& region, const Brush& brush) {
    if (!surface_ || !SetSourceBrush(brush)) {
        return;
    }
    // The rectangles are gathered into one path and filled together; an empty region paints
    // nothing.
    for (size_t i = 0; i < region.RectCount(); ++i) {
        Rect r = region.RectAt(i);
        cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
    }
    cairo_fill(cr_);
}

void DrawContext::Draw3dRect(const Rect& rect, Color top_left, Color bottom_right) {
    int32_t x = rect.left;
    int32_t y = rect.top;
    int32_t cx = rect.Width();
    int32_t cy = rect.Height();
    FillSolidRect({x, y, x + cx - 1, y + 1}, top_left);
    FillSolidRect({x, y, x + 1, y + cy - 1}, top_left);
    // The edges are given swapped and FillBox orders them: for a box from 0 to 10, left 10 and
    // right 9 become column 9. The top-right and bottom-left corners go to this colour, because
    // the first two strips stop one pixel short.
    FillSolidRect({x + cx, y, x + cx - 1, y + cy}, bottom_right);
    FillSolidRect({x, y + cy, x + cx, y + cy - 1}, bottom_right);
}

void DrawContext::BlendSolidRect(const Rect& rect, Color color, uint8_t alpha) {
    if (surface_) {
        // Blending relies on Cairo's default operator being in force; PaintFrom changes it only
        // between its save and restore.
        SetSourceColor(color, alpha / 255.0);
        FillBox(rect);
    }
}

void DrawContext::ExcludeClipRect(const Rect& rect) {
    // Starts from the effective clip, so a first call without a selected clip cuts from the whole
    // visible area. The rectangle is shifted by origin_ because clips are kept in surface pixels.
    Region clip = EffectiveClip();
    clip.Subtract(rect.Normalized().Offset(origin_.x, origin_.y));
    state_.clip = std::move(clip);
    state_.has_clip = true;
    ApplyClip();
}

void DrawContext::IntersectClipRect(const Rect& rect) {
    // The result can only shrink; widening the clip again takes SelectClipRegion or Restore.
    Region clip = EffectiveClip();
    clip.Intersect(rect.Normalized().Offset(origin_.x, origin_.y));
    state_.clip = std::move(clip);
    state_.has_clip = true;
    ApplyClip();
}

void DrawContext::SelectClipRegion(const Region* region) {
    // The base clip is untouched and EffectiveClip still cuts by it, so neither a larger region
    // nor null opens up more than the area the context was given.
    state_.has_clip = region != nullptr;
    state_.clip = region ? *region : Region();
    state_.clip.Offset(origin_.x, origin_.y);
    ApplyClip();
}

Rect DrawContext::ClipBox() const {
    return EffectiveClip().Bounds().Offset(-origin_.x, -origin_.y);
}

int32_t DrawContext::MeasureWidth(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    std::string copy(text);  // Cairo wants a terminated string
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, copy.c_str(), &extents);
    // The advance, unlike the inked extents, counts trailing spaces. It is rounded up, 10.2 to 11,
    // so that the cell holds the whole text.
    return int32_t(std::ceil(extents.x_advance));
}

Size DrawContext::TextExtent(std::string_view text) {
    return {MeasureWidth(text), state_.metrics.height};
}

// One line of text whose cell's top-left corner is left_top.
void DrawContext::ShowLine(Point left_top, std::string_view text, int32_t width) {
    const FontMetrics& m = state_.metrics;
    if (state_.bk_mode == BackgroundMode::kOpaque) {
        // The background is filled before the glyphs, over the full cell height and the width the
        // caller measured.
        FillSolidRect(Rect::FromOriginSize(left_top, {width, m.height}), state_.bk_color);
    }
    if (text.empty()) {
        return;
    }
    std::string copy(text);
    SetSourceColor(state_.text_color);
    // Cairo places text by its baseline, so the ascent is added to the cell's top.
    cairo_move_to(cr_, left_top.x, left_top.y + m.ascent);
    cairo_show_text(cr_, copy.c_str());
    // cairo_show_text leaves a current point behind the text; clearing it keeps it out of the next
    // path.
    cairo_new_path(cr_);
    if (state_.font.underline) {
        // Both values are at least one pixel. With height 40, ascent 32 and descent 8 the line is
        // 3 thick and centred 4 below the baseline, so it starts at 32 + 4 - 1 = 35 from the
        // cell's top.
        int32_t thickness = std::max(1, int32_t(std::lround(m.height / 16.0)));
        int32_t below = std::max(1, int32_t(std::lround(m.descent / 2.0)));
        FillSolidRect(
            Rect::FromOriginSize({left_top.x, left_top.y + m.ascent + below - thickness / 2},
                                 {width, thickness}),
            state_.text_color);
    }
}

void DrawContext::TextOut(Point p, std::string_view text) {
    if (!surface_) {
        return;
    }
    int32_t width = MeasureWidth(text);
    uint32_t align = state_.text_align;
    int32_t x = p.x;
    // The whole mask is compared, and before the right-alignment test, so that a value with only
    // some of its bits is not taken for centred. The baseline test below works the same way.
    if ((align & kAlignCenter) == kAlignCenter) {
        x -= width / 2;
    } else if (align & kAlignRight) {
        x -= width;
    }
    int32_t y = p.y;
    if ((align & kAlignBaseline) == kAlignBaseline) {
        y -= state_.metrics.ascent;
    } else if (align & kAlignBottom) {
        y -= state_.metrics.height;
    }
    ShowLine({x, y}, text, width);
}

int32_t DrawContext::DrawText(std::string_view text, Rect& rect, uint32_t flags) {
    // The layout measures through MeasureWidth and so uses the selected font; this works without a
    // surface too, which lets the size be calculated before a bitmap is selected.
    std::vector<TextLine> lines = LayoutText(
        text, rect.Width(), flags, [this](std::string_view t) { return MeasureWidth(t); });
    int32_t line_height = state_.metrics.height;
    int32_t total = line_height * int32_t(lines.size());
    if (flags & kDtCalcRect) {
        int32_t widest = 0;
        for (const TextLine& line : lines) {
            widest = std::max(widest, line.width);
        }
        rect.right = rect.left + widest;
        rect.bottom = rect.top + total;
        return total;
    }
    if (!surface_) {
        return total;
    }
    int32_t y = rect.top;
    // Vertical alignment applies to single-line text alone. Centring a 16-pixel line in a height
    // of 20 moves it down by 2; other text starts at the top.
    if (flags & kDtSingleLine) {
        if (flags & kDtBottom) {
            y = rect.bottom - line_height;
        } else if (flags & kDtVCenter) {
            y = rect.top + (rect.Height() - line_height) / 2;
        }
    }
    // Confines the clip to this call; cairo_restore brings back the one set by ApplyClip.
    cairo_save(cr_);
    if (!(flags & kDtNoClip)) {
        Rect r = rect.Normalized();
        cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
        cairo_clip(cr_);
    }
    for (size_t i = 0; i < lines.size(); ++i, y += line_height) {
        // Like an edit control, a partly visible last line is left out.
        if ((flags & kDtEditControl) && i > 0 && y + line_height > rect.bottom) {
            // The first line does not get here and is shown even when it does not fit. The height
            // answered still counts the lines left out.
            break;
        }
        int32_t x = rect.left;
        if (flags & kDtCenter) {
            x = rect.left + (rect.Width() - lines[i].width) / 2;
        } else if (flags & kDtRight) {
            x = rect.right - lines[i].width;
        }
        ShowLine({x, y}, lines[i].text, lines[i].width);
    }
    cairo_restore(cr_);
    return total;
}

// Paints source_rect of source into dest (both in their contexts' coordinates).
bool DrawContext::PaintFrom(const Rect& dest, const DrawContext& source, const Rect& source_rect,
                            double alpha) {
    // Refusing empty rectangles also keeps the scale below from dividing by zero.
    if (!surface_ || !source.surface_ || dest.IsEmpty() || source_rect.IsEmpty()) {
        return false;
    }
    Rect src = source_rect.Offset(source.origin_.x, source.origin_.y);
    // Copying within one surface goes through a copy of the source part.
    display::Surface copy;
    cairo_surface_t* pixels = source.surface_->native();
    if (source.surface_ == surface_) {
        copy = display::Surface(src.GetSize());
        copy.CopyRect(*source.surface_, src, {});
        pixels = copy.native();
        // The copy holds just the source part, so from here on the source starts at (0, 0).
        src = Rect::FromSize(src.GetSize());
    }
    source.surface_->MarkDirty();
    cairo_save(cr_);
    // The paint calls below fill everything the clip lets through, so this rectangle is what
    // bounds the copy.
    cairo_rectangle(cr_, dest.left, dest.top, dest.Width(), dest.Height());
    cairo_clip(cr_);
    cairo_translate(cr_, dest.left, dest.top);
    // Scaling after the shift keeps the source's corner at dest's corner: a source 10 wide and a
    // dest 20 wide give a factor of 2.
    cairo_scale(cr_, double(dest.Width()) / src.Width(), double(dest.Height()) / src.Height());
    // Smoothing samples only the source rectangle, as when it stood alone:
    // a cell of a larger bitmap takes nothing from its neighbours.
    cairo_surface_t* part =
        cairo_surface_create_for_rectangle(pixels, src.left, src.top, src.Width(), src.Height());
    cairo_set_source_surface(cr_, part, 0, 0);
    // The source pattern in cr_ keeps part alive until it is replaced or restored away.
    cairo_surface_destroy(part);
    // Filter and extend belong to the pattern that cairo_set_source_surface has just made, so they
    // are set after it each time.
    cairo_pattern_set_filter(cairo_get_source(cr_), FilterFor(state_.stretch_mode));
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    if (alpha >= 1.0) {
        // At full alpha the source replaces what is there; below that it is blended over it.
        cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr_);
    } else {
        cairo_paint_with_alpha(cr_, alpha);
    }
    cairo_restore(cr_);
    return true;
}

bool DrawContext::BitBlt(const Rect& dest, const DrawContext& source, Point source_point) {
    return PaintFrom(dest, source, Rect::FromOriginSize(source_point, dest.GetSize()), 1.0);
}

bool DrawContext::StretchBlt(const Rect& dest, const DrawContext& source, const Rect& source_rect) {
    return PaintFrom(dest, source, source_rect, 1.0);
}

bool DrawContext::AlphaBlend(const Rect& dest, const DrawContext& source, const Rect& source_rect,
                             uint8_t constant_alpha) {
    // 255 gives exactly 1.0 and takes the plain copy path; 0 leaves the pixels as they are and
    // still answers true.
    return PaintFrom(dest, source, source_rect, constant_alpha / 255.0);
}

void DrawContext::DrawImage(const Image& image, const Rect& dest, const Rect& source) {
    // Only the part inside the image can be read. When it is not empty, source is not empty
    // either, so the divisions below are sound.
    Rect src = source.Intersect(Rect::FromSize(image.size()));
    if (!surface_ || dest.IsEmpty() || src.IsEmpty()) {
        return;
    }
    // A part of its own keeps neighbouring frames of a strip from bleeding in.
    cairo_surface_t* part = cairo_surface_create_for_rectangle(image.native(), src.left, src.top,
                                                               src.Width(), src.Height());
    cairo_save(cr_);
    cairo_rectangle(cr_, dest.left, dest.top, dest.Width(), dest.Height());
    cairo_clip(cr_);
    cairo_translate(cr_, dest.left, dest.top);
    // The scale comes from the full source, not the clipped part, so cutting at the image's edge
    // does not stretch the rest.
    cairo_scale(cr_, double(dest.Width()) / source.Width(),
                double(dest.Height()) / source.Height());
    // Puts the clipped part where it lay in source: if source starts at -2 and the image at 0, it
    // is set 2 source pixels in, which is 4 in dest at a scale of 2.
    cairo_set_source_surface(cr_, part, src.left - source.left, src.top - source.top);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(part);
}

}  // namespace platform::gdi
