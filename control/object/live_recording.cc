#include "control/object/live_recording.h"

#include <chrono>
#include <map>
#include <mutex>

#include "control/base/olv_player_app.h"
#include "control/object/property_text.h"
#include "control/record/record_file_name.h"
#include "control/session/device_obj.h"
#include "netsdk/wire/frame_header.h"

namespace {

constexpr int kMaxSameSecondFiles = 100;

// The names this process has handed to recordings: one device has one
// address for all its channels and streams, so that its controls would
// otherwise make the same name within a second. A name is kept while its
// recording runs, and after its stop until its writer has finished with its
// files (which may be long after the stop where the file system does not
// answer) and the clock has passed its second. The lock guards the names
// alone: nothing under it waits on a file system.
constexpr std::chrono::seconds kKeptAfterStop{2};
using SteadyClock = std::chrono::steady_clock;
struct GivenName {
    SteadyClock::time_point kept_until = SteadyClock::time_point::max();
    std::shared_ptr<const record::WriterEnd> writer;  // null while recording
};
std::mutex names_lock;
std::map<std::string, GivenName> names_given;

void ForgetPastNames() {
    const SteadyClock::time_point now = SteadyClock::now();
    std::erase_if(names_given, [now](const auto& name) {
        const GivenName& given = name.second;
        return given.kept_until < now && (!given.writer || given.writer->Finished());
    });
}

// The recording's base name, "<folder>/<address>_<time>.<extension>", kept
// for it. A recording started within the same second as an earlier one of
// this process gets "_1", "_2", ... after the time. The file system is not
// asked (a share may not answer): where a file has the name already, the
// writer takes the next free number after it.
std::string GiveRecordFileName(const std::string& folder, const std::string& address, bool mp4) {
    const std::string stem = folder + "/" + record::FileNameAddress(address) + "_" +
                             record::TimeStampText(platform::LocalTimeNow());
    const std::string extension = mp4 ? ".mp4" : ".avi";
    std::lock_guard<std::mutex> guard(names_lock);
    ForgetPastNames();
    std::string base = stem + extension;
    for (int n = 1; n < kMaxSameSecondFiles && names_given.count(base) != 0; ++n) {
        base = stem + "_" + std::to_string(n) + extension;
    }
    // Past them all, the recorder's files still go to free numbers.
    names_given[base] = GivenName();
    return base;
}

void StoppedWith(const std::string& name, std::shared_ptr<const record::WriterEnd> writer) {
    std::lock_guard<std::mutex> guard(names_lock);
    const auto given = names_given.find(name);
    if (given != names_given.end()) {
        given->second = {SteadyClock::now() + kKeptAfterStop, std::move(writer)};
    }
}

}  // namespace

LiveRecording::~LiveRecording() {
    StopRecorders();
}

std::optional<std::string> LiveRecording::Start(CDeviceObj& session, const std::string& address,
                                                int32_t channel, int32_t stream) {
    std::lock_guard<std::mutex> hold(lock_);
    recording_ = false;
    StopRecorders();
    const SysSettings settings = COlvPlayerV4App::Instance().Settings().Get();
    const bool mp4 = settings.record_format == 0;
    name_ = GiveRecordFileName(settings.record_path, address, mp4);
    if (mp4) {
        StartMp4(session, channel, stream);
    }
    record::QueuedRecorder& recorder =
        mp4 ? static_cast<record::QueuedRecorder&>(mp4_recorder_) : avi_recorder_;
    recorder.SetFileName(Wide(name_));
    if (!recorder.Start()) {
        StoppedWith(name_, nullptr);
        name_.clear();
        return std::nullopt;
    }
    recorder_ = &recorder;
    recording_ = true;
    return name_;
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
    StoppedWith(name_, recorder_.load()->LastWriter());
    name_.clear();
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
