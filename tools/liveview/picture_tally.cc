#include "tools/liveview/picture_tally.h"

#include <cstdio>
#include <cstring>

#include "netsdk/olvnetsdk.h"

namespace liveview {
namespace {

constexpr int kAudioFrame = 0;
constexpr int kMotionData = 8;
constexpr int kRecordBlock = 9;

std::string CodecName(int codec) {
    switch (codec) {
        case 1:
            return "H.264";
        case 2:
            return "MJPEG";
        case 6:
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
    DeviceFrameHeader header;
    if (!block || length < static_cast<int32_t>(sizeof header)) {
        return;
    }
    std::memcpy(&header, block, sizeof header);
    const int type = header.frame_type & 0x7F;
    if (type != kAudioFrame && type != kMotionData && type != kRecordBlock) {
        codec_ = header.codec;
    }
}

void PictureTally::OnPicture(int width, int height) {
    width_ = width;
    height_ = height;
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
