/*
 * Hands open and close to the wrapped renderer, keeping opened_ true only while the latest open
 * succeeded and no close followed.
 */
#include "player/decode/video_render_holder.h"

int VideoRenderHolder::open(VideoWindow* window, int width, int height, bool yuvMode,
                            int pictureFormat) {
    const int result = render_.open(window, width, height, yuvMode, pictureFormat);
    opened_ = result == render_result::kOk;
    return result;
}

int VideoRenderHolder::close() {
    opened_ = false;
    render_.close();
    return 0;
}
