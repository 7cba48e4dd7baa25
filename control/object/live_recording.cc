#include "control/object/live_recording.h"

#include <filesystem>

#include "control/base/olv_player_app.h"
#include "control/object/property_text.h"
#include "control/record/record_file_name.h"
#include "control/session/device_obj.h"
#include "netsdk/wire/frame_header.h"

namespace {

constexpr int kMaxSameSecondFiles = 100;

bool Exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// The recording's base name, "<folder>/<address>_<time>.<extension>". A
// recording started within the same second as an earlier one gets "_1",
// "_2", ... after the time, so the earlier file is kept.
std::string RecordFileName(const std::string& folder, const std::string& address, bool mp4) {
    const std::string stem = folder + "/" + record::FileNameAddress(address) + "_" +
                             record::TimeStampText(platform::LocalTimeNow());
    const std::string extension = mp4 ? ".mp4" : ".avi";
    for (int n = 0; n < kMaxSameSecondFiles; ++n) {
        std::string base = stem;
        if (n != 0) {
            base.append("_").append(std::to_string(n));
        }
        base += extension;
        const std::optional<std::u16string> first =
            mp4 ? record::NumberedFileName(Wide(base), u".mp4", u".MP4", 0) : Wide(base);
        const std::optional<std::string> path = first ? record::PathOf(*first) : std::nullopt;
        if (path && !Exists(*path)) {
            return base;
        }
    }
    return stem + extension;
}

}  // namespace

LiveRecording::~LiveRecording() {
    StopRecorders();
}

std::string LiveRecording::Start(CDeviceObj& session, const std::string& address, int32_t channel,
                                 int32_t stream) {
    std::lock_guard<std::mutex> hold(lock_);
    recording_ = false;
    StopRecorders();
    const SysSettings settings = COlvPlayerV4App::Instance().Settings().Get();
    const bool mp4 = settings.record_format == 0;
    const std::string name = RecordFileName(settings.record_path, address, mp4);
    if (mp4) {
        StartMp4(session, channel, stream);
    }
    ILocalRecorder& recorder = mp4 ? static_cast<ILocalRecorder&>(mp4_recorder_) : avi_recorder_;
    recorder.SetFileName(Wide(name));
    recorder.Start();
    recorder_ = &recorder;
    recording_ = true;
    return name;
}

void LiveRecording::StartMp4(CDeviceObj& session, int32_t channel, int32_t stream) {
    MediaInfo info;
    if (session.GetMediaInfo(channel, stream, &info) != 0) {
        info = MediaInfo{};  // the first key frame gives what is missing
    }
    mp4_recorder_.SetMediaInfo(info.width, info.height, info.frame_rate, info.first_block.data(),
                               info.first_block.size(), info.second_block.data(),
                               info.second_block.size());
}

void LiveRecording::Stop() {
    std::lock_guard<std::mutex> hold(lock_);
    recording_ = false;
    StopRecorders();
}

void LiveRecording::StopRecorders() {
    mp4_recorder_.Stop();
    avi_recorder_.Stop();
}

void LiveRecording::RecordFrame(const uint8_t* frame, int length, int extra) {
    if (!recording_) {
        return;
    }
    if (extra > 0) {
        // The block is the session's receive buffer, which other consumers
        // read too: the time stamp is changed in a copy.
        std::vector<uint8_t> block(frame, frame + length);
        DeviceFrameHeader header = device_frame::Decode(block.data());
        header.seconds = uint32_t(std::time(nullptr));
        device_frame::Encode(header, block.data());
        dat_writer_.Write(block.data(), uint32_t(block.size()));
        return;
    }
    DeviceFrameHeader header;
    if (!device_frame::Read(frame, size_t(length), &header)) {
        return;  // the header announces more payload than the block holds
    }
    recorder_.load()->InputFrame(header, frame + device_frame::kHeaderSize, header.payload_length);
}
