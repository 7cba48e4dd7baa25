// The drawing objects of the system's code as values: colours, pens, brushes
// and fonts. Constants keep the system's values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform::gdi {

class Bitmap;

// 0x00BBGGRR, the system's colour value.
using Color = uint32_t;

constexpr Color Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return Color(r) | (Color(g) << 8) | (Color(b) << 16);
}
constexpr uint8_t RedOf(Color c) {
    return uint8_t(c);
}
constexpr uint8_t GreenOf(Color c) {
    return uint8_t(c >> 8);
}
constexpr uint8_t BlueOf(Color c) {
    return uint8_t(c >> 16);
}
// The pixel value of a Surface (0x00RRGGBB) for a colour, and back.
constexpr uint32_t PixelOf(Color c) {
    return (uint32_t(RedOf(c)) << 16) | (uint32_t(GreenOf(c)) << 8) | BlueOf(c);
}
constexpr Color ColorOfPixel(uint32_t pixel) {
    return Rgb(uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel));
}

enum class PenStyle : int32_t { kSolid = 0, kDash = 1, kDot = 2, kNull = 5 };

// Width 0 or 1 draws one-pixel lines that leave out their last pixel; wider
// pens have round ends, as the system's geometric pens do.
struct Pen {
    PenStyle style = PenStyle::kSolid;
    int32_t width = 1;
    Color color = 0;
};

enum class BrushKind { kSolid, kNull, kPattern };

// A pattern brush tiles its bitmap from the brush origin.
struct Brush {
    BrushKind kind = BrushKind::kSolid;
    Color color = Rgb(255, 255, 255);
    std::shared_ptr<const Bitmap> pattern;

    static Brush Solid(Color color) { return {BrushKind::kSolid, color, nullptr}; }
    static Brush Null() { return {BrushKind::kNull, 0, nullptr}; }
    static Brush Pattern(std::shared_ptr<const Bitmap> bitmap) {
        return {BrushKind::kPattern, 0, std::move(bitmap)};
    }
};

inline constexpr int32_t kFontWeightNormal = 400;
inline constexpr int32_t kFontWeightBold = 700;

// A logical font. A negative height is the character height, a positive one
// the cell height (ascent plus descent), 0 the default. Faces of the system
// ("Arial", "MS Shell Dlg", ...) are drawn with metric-compatible fonts.
struct Font {
    std::string face = "MS Shell Dlg";
    int32_t height = 0;
    int32_t width = 0;  // average character width; 0 keeps the face's proportions
    int32_t weight = kFontWeightNormal;
    bool italic = false;
    bool underline = false;
    uint8_t charset = 1;  // DEFAULT_CHARSET; kept, not needed to pick glyphs
};

enum class BackgroundMode : int32_t { kTransparent = 1, kOpaque = 2 };

// Text alignment of TextOut, the system's TA_* values.
enum TextAlign : uint32_t {
    kAlignLeft = 0,
    kAlignTop = 0,
    kAlignRight = 2,
    kAlignCenter = 6,
    kAlignBottom = 8,
    kAlignBaseline = 24,
};

// DrawText flags, the system's DT_* values.
enum DrawTextFlags : uint32_t {
    kDtTop = 0x0,
    kDtLeft = 0x0,
    kDtCenter = 0x1,
    kDtRight = 0x2,
    kDtVCenter = 0x4,
    kDtBottom = 0x8,
    kDtWordBreak = 0x10,
    kDtSingleLine = 0x20,
    kDtNoClip = 0x100,
    kDtCalcRect = 0x400,
    kDtNoPrefix = 0x800,
    kDtEditControl = 0x2000,
    kDtPathEllipsis = 0x4000,
    kDtEndEllipsis = 0x8000,
    kDtWordEllipsis = 0x40000,
};

enum class StretchMode : int32_t { kColorOnColor = 3, kHalftone = 4 };

}  // namespace platform::gdi
