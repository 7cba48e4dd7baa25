/*
 * Scripted answers for the fake renderer, and a frame builder. Each open or draw is first written
 * to the record and then answered from the front of its own script, or with 0 once that script is
 * empty. Refused calls are therefore recorded too.
 */
#include "tests/decode/player_fakes.h"

#include <algorithm>

namespace decode_test {

int FakeRender::open(VideoWindow*, int width, int height, bool yuv, int format) {
    opens.push_back({width, height, yuv, format});
    int answer = 0;
    if (!openAnswers.empty()) {
        answer = openAnswers.front();
        openAnswers.erase(openAnswers.begin());
    }
    // Only an answer of 0 counts as opened, while mode and format are taken over even from a
    // failed open.
    opened = answer == 0;
    yuvMode = yuv;
    pictureFormat = format;
    return answer;
}

int FakeRender::draw(const RenderPicture& picture, VideoWindow*, int width, int height,
                     const PictureRect& source, const PictureRect& destination) {
    Draw d{picture.yuv, picture.packed, width, height, source, destination, {}, drawEnabled};
    if (picture.packed) {
        // A 1 × 3 picture has just 12 bytes, so a fixed 16 would read past its end.
        const size_t n = std::min<size_t>(16, static_cast<size_t>(width) * height * 4);
        d.firstBytes.assign(picture.packed, picture.packed + n);
    }
    draws.push_back(d);
    int answer = 0;
    if (!drawAnswers.empty()) {
        answer = drawAnswers.front();
        drawAnswers.erase(drawAnswers.begin());
    }
    return answer;
}

MediaFrame& videoFrame(MediaFrame& f, const uint8_t* data, size_t size, int codec, bool key,
                       uint32_t number, int64_t stamp, int width, int height, int rate) {
    f.setDataRef(data, static_cast<uint32_t>(size));
    f.setKind(1)
        .setMediaType(1)
        .setCodecType(codec)
        .setFrameType(key ? 1 : 2)
        .setFrameNumber(static_cast<int>(number))
        .setTimestamp(stamp)
        .setWidth(width)
        .setHeight(height)
        .setRate(rate);
    return f;
}

}  // namespace decode_test
