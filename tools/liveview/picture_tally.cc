/*
 * Collects codec, picture size and count from two feeding threads in atomics, and builds the
 * printed lines from them on a third. What the line methods alone use, such as the time and count
 * of the last line, is plain data, so they must stay on one thread.
 */
#include "tools/liveview/picture_tally.h"

#include <cstdio>

#include "netsdk/wire/frame_header.h"

namespace liveview {
namespace {

std::string CodecName(int codec) {
    switch (codec) {
        case device_frame::kH264:
            return "H.264";
        case device_frame::kMjpeg:
            return "MJPEG";
        case device_frame::kH265:
            return "H.265";
        default:
            return "unknown codec " + std::to_string(codec);
    }
}

double Seconds(PictureTally::Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

PictureTally::PictureTally(Clock::time_point start) : start_(start), last_line_(start) {}

void PictureTally::OnBlock(const uint8_t* block, int32_t length) {
    if (!block || length < static_cast<int32_t>(device_frame::kHeaderSize)) {
        return;
    }
    const DeviceFrameHeader header = device_frame::Decode(block);
    const int type = device_frame::TypeOf(header);
    // Audio, motion and record blocks are passed over, so that codec_ keeps the value of the
    // video.
    if (type != device_frame::kAudio && type != device_frame::kMotion &&
        type != device_frame::kRecordBlock) {
        codec_ = header.codec;
    }
}

void PictureTally::OnPicture(int width, int height) {
    width_ = width;
    height_ = height;
    // Counted after the size is stored, so a reader that sees a total above 0 also finds a size.
    ++total_;
}

std::string PictureTally::TakeVideoLine() {
    if (announced_ || total_ == 0) {
        return "";
    }
    announced_ = true;
    char text[96];
    std::snprintf(text, sizeof text, "video %s, %dx%d", CodecName(codec_).c_str(), width_.load(),
                  height_.load());
    return text;
}

std::string PictureTally::TakeRateLine(Clock::time_point now) {
    const double seconds = Seconds(now - last_line_);
    if (seconds < 1.0) {
        return "";
    }
    // Read once, so that the rate and the printed total agree; a picture arriving meanwhile falls
    // into the next line. The division uses the time really passed: 25 pictures in 1.05 s print as
    // 23.8.
    const int total = total_;
    char text[96];
    std::snprintf(text, sizeof text, "%.1f pictures/s, %d in all",
                  (total - total_at_last_line_) / seconds, total);
    last_line_ = now;
    total_at_last_line_ = total;
    return text;
}

std::string PictureTally::SummaryLine(Clock::time_point now) const {
    char text[96];
    std::snprintf(text, sizeof text, "%d pictures in %.1f s", total_.load(), Seconds(now - start_));
    return text;
}

}  // namespace liveview
