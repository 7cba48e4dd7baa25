// The drawing context of the system's code (its HDC): draws with a selected
// pen, brush and font into a Surface through Cairo. Coordinates are the
// context's own: (0, 0) is the top-left corner of the area it was made for
// (a window's client area, a video picture, a memory bitmap), and drawing is
// clipped to that area's visible part.
//
// Shapes are drawn without anti-aliasing, as the system's drawing does; text
// is smoothed. A context for a window's frame is used while the window's frame
// lock is held; the window layer's contexts take care of that.
//
// Not synchronised: one thread uses a context at a time.
#pragma once

#include "platform/base/export.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/display/region.h"
#include "platform/display/surface.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/font_metrics.h"
#include "platform/gdi/image.h"
#include "platform/gdi/objects.h"

typedef struct _cairo cairo_t;

namespace platform::gdi {

class PLATFORM_EXPORT DrawContext {
public:
    // A memory context: it measures text but draws nothing until a bitmap is selected.
    DrawContext();
    // Draws into surface, which must outlive the context. origin is where the
    // context's (0, 0) lies in the surface; clip (surface pixels) limits every
    // drawing, null for the whole surface.
    explicit DrawContext(display::Surface& surface, Point origin = {},
                         const Region* clip = nullptr);
    ~DrawContext();
    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;

    bool HasSurface() const { return surface_ != nullptr; }
    Point origin() const { return origin_; }

    // Memory contexts: the bitmap drawn into from now on (null: none); answers the previous one.
    std::shared_ptr<Bitmap> SelectBitmap(std::shared_ptr<Bitmap> bitmap);

    // Saves the drawing state (objects, colours, modes, position, clip); answers the new depth.
    int Save();
    // Back to the state saved at depth level (a negative level counts back
    // from the latest); false when there is no such state.
    bool Restore(int level);

    Pen SelectPen(const Pen& pen);
    Brush SelectBrush(const Brush& brush);
    Font SelectFont(const Font& font);
    Color SetTextColor(Color color);
    Color SetBkColor(Color color);
    BackgroundMode SetBkMode(BackgroundMode mode);
    uint32_t SetTextAlign(uint32_t align);
    Point SetBrushOrigin(Point origin);
    StretchMode SetStretchMode(StretchMode mode);

    // Lines with the pen from the current position; the position moves to the end.
    Point MoveTo(Point p);
    void LineTo(Point p);
    Point position() const { return state_.position; }

    // Filled with the brush, outlined with the pen.
    void Rectangle(const Rect& rect);
    void FillRect(const Rect& rect, const Brush& brush);
    void FillSolidRect(const Rect& rect, Color color);
    void FillRegion(const Region& region, const Brush& brush);
    // A one-pixel frame inside rect: top and left edges in one colour, bottom and right in the
    // other.
    void Draw3dRect(const Rect& rect, Color top_left, Color bottom_right);
    // A solid box blended over what is there, alpha 0 (nothing) to 255 (opaque).
    void BlendSolidRect(const Rect& rect, Color color, uint8_t alpha);

    void ExcludeClipRect(const Rect& rect);
    void IntersectClipRect(const Rect& rect);
    // Replaces the clip with region (context coordinates); null removes it.
    void SelectClipRegion(const Region* region);
    // Bounds of what may be drawn, in context coordinates.
    Rect ClipBox() const;

    const FontMetrics& TextMetrics() const { return state_.metrics; }
    Size TextExtent(std::string_view text);
    // Text at p, aligned by the text alignment.
    void TextOut(Point p, std::string_view text);
    // Text laid out in rect by flags (DT_* values); answers the text's height.
    // With DT_CALCRECT, rect's right and bottom become the text's extent and nothing is drawn.
    int32_t DrawText(std::string_view text, Rect& rect, uint32_t flags);

    // Copies from another context's pixels (source_point and source_rect in
    // its coordinates); false when either context has no surface.
    bool BitBlt(const Rect& dest, const DrawContext& source, Point source_point);
    bool StretchBlt(const Rect& dest, const DrawContext& source, const Rect& source_rect);
    // As StretchBlt, blended with a constant alpha (0 to 255).
    bool AlphaBlend(const Rect& dest, const DrawContext& source, const Rect& source_rect,
                    uint8_t constant_alpha);
    // Draws source_rect of image into dest, blending with the image's alpha.
    void DrawImage(const Image& image, const Rect& dest, const Rect& source);

private:
    struct State {
        Pen pen;
        Brush brush;
        Font font;
        FontMetrics metrics;
        Color text_color = 0;
        Color bk_color = Rgb(255, 255, 255);
        BackgroundMode bk_mode = BackgroundMode::kOpaque;
        uint32_t text_align = 0;
        Point position;
        Point brush_origin;
        StretchMode stretch_mode = StretchMode::kColorOnColor;
        bool has_clip = false;
        Region clip;  // surface pixels, when has_clip
    };

    void Attach(display::Surface* surface);
    void ApplyState();
    void ApplyClip();
    Region EffectiveClip() const;
    void SetSourceColor(Color color, double alpha = 1.0);
    bool SetSourceBrush(const Brush& brush);
    void FillBox(const Rect& rect);
    void StrokeWithPen(bool square_corners);
    int32_t MeasureWidth(std::string_view text);
    void ShowLine(Point left_top, std::string_view text, int32_t width);
    bool PaintFrom(const Rect& dest, const DrawContext& source, const Rect& source_rect,
                   double alpha);

    display::Surface* surface_ = nullptr;
    std::shared_ptr<Bitmap> bitmap_;  // a memory context's selected bitmap
    display::Surface scratch_;        // a 1 × 1 surface for measuring without a target
    Point origin_;
    bool has_base_clip_ = false;
    Region base_clip_;  // surface pixels
    cairo_t* cr_ = nullptr;
    State state_;
    std::vector<State> saved_;
};

}  // namespace platform::gdi
