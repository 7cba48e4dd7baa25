// The renderer's results, and its one way of putting a picture into a
// window: through the window's presenter, which clips to what is visible.
#pragma once

#include "platform/display/presenter.h"
#include "player/decode/video_output.h"

namespace render_result {
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
}  // namespace render_result

inline platform::Rect toRect(const PictureRect& r) {
    return platform::Rect{r.left, r.top, r.right, r.bottom};
}

// source in picture pixels, destination in the client area. A window hidden,
// covered or clipped away is no failure: nothing was to be shown.
inline int presentPicture(platform::display::Presenter& presenter,
                          const platform::display::Surface& picture, const PictureRect& source,
                          const PictureRect& destination) {
    using platform::display::PresentResult;
    switch (presenter.Present(picture, toRect(source), toRect(destination),
                              platform::display::ScaleFilter::kBilinear)) {
        case PresentResult::kPresented:
        case PresentResult::kNothingVisible:
            return render_result::kOk;
        case PresentResult::kNoTarget:
        case PresentResult::kInvalidArguments:
            break;
    }
    return render_result::kFailed;
}
