/*
 * Both functions start from the full width, derive the height from the ratio and switch to the
 * full height if that does not fit the purpose; then they centre the result.
 */
#include "player/decode/fit_rect.h"

#include <algorithm>

PictureRect fitRectInside(const PictureRect& outer, double ratio) {
    const int w = outer.width();
    const int h = outer.height();
    int fittedWidth = w;
    int fittedHeight = static_cast<int>(w * ratio);
    // Compared before truncation: a height only a fraction too large is
    // limited by the height.
    if (w * ratio > h) {
        fittedHeight = h;
        fittedWidth = ratio > 0 ? static_cast<int>(h / ratio) : w;
    }
    PictureRect fitted;
    fitted.left = outer.left + (w - fittedWidth) / 2;
    fitted.top = outer.top + (h - fittedHeight) / 2;
    fitted.right = fitted.left + fittedWidth;
    fitted.bottom = fitted.top + fittedHeight;
    return fitted;
}

PictureRect fitRectAround(const PictureRect& inner, double ratio) {
    const int w = inner.width();
    const int h = inner.height();
    int fittedWidth = w;
    int fittedHeight = static_cast<int>(w * ratio);
    // For 100x100 and ratio 0.5 the height 50 is too small, so the result becomes 200x100.
    if (fittedHeight < h) {
        fittedHeight = h;
        fittedWidth = ratio > 0 ? static_cast<int>(h / ratio) : w;
    }
    PictureRect fitted;
    // The clamp shifts without shrinking: left 10, widened from 100 to 200, gives -40, so left is
    // 0 and right 200.
    fitted.left = std::max(0, inner.left - (fittedWidth - w) / 2);
    fitted.top = std::max(0, inner.top - (fittedHeight - h) / 2);
    fitted.right = fitted.left + fittedWidth;
    fitted.bottom = fitted.top + fittedHeight;
    return fitted;
}
