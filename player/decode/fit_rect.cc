#include "player/decode/fit_rect.h"

PictureRect fitRectInside(const PictureRect& outer, double ratio) {
    const int w = outer.width();
    const int h = outer.height();
    int fittedWidth = w;
    int fittedHeight = static_cast<int>(w * ratio);
    if (fittedHeight > h) {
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
