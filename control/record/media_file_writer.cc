#include "control/record/media_file_writer.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "control/record/av_muxer.h"
#include "control/record/file_output.h"
#include "control/record/recoverable_mp4.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

namespace record {

namespace {

struct HeldPacket {
    int stream = 0;
    std::vector<uint8_t> data;
    int64_t dts = 0;
    int64_t duration = 0;
    bool key = false;
};

}  // namespace

struct MediaFileWriter::State {
    std::string path;
    // Apart, so that an MP4 file written anew can take their place.
    std::unique_ptr<FileOutput> file = std::make_unique<FileOutput>();
    std::unique_ptr<RecoverableMp4> mp4 = std::make_unique<RecoverableMp4>();
    // While the file written anew moves over it: the old file and its muxer.
    std::unique_ptr<FileOutput> replaced_file;
    std::unique_ptr<RecoverableMp4> replaced_mp4;
    AvMuxer avi;
    std::vector<StreamSpec> specs;
    std::vector<HeldPacket> held;
    std::vector<int64_t> held_first_dts;  // per stream; INT64_MIN while none is held
    size_t held_bytes = 0;
    bool settled = false;  // no stream can be added
    bool header_written = false;
    bool failed = false;
};

MediaFileWriter::MediaFileWriter(Container container)
    : container_(container), state_(std::make_unique<State>()) {}

MediaFileWriter::~MediaFileWriter() {
    Close();
}

bool MediaFileWriter::Open(const std::string& path) {
    Close();
    // The MP4 muxer gathers each fragment itself; the AVI muxer writes in
    // small pieces, which the context gathers.
    const Buffering buffering =
        container_ == Container::kMp4 ? Buffering::kDirect : Buffering::kBuffered;
    if (!state_->file->Open(path, buffering)) {
        return false;
    }
    if (container_ == Container::kMp4) {
        state_->file->SweepStaleCopies();
    }
    state_->path = path;
    return true;
}

bool MediaFileWriter::IsOpen() const {
    return state_->file->IsOpen();
}

bool MediaFileWriter::HasFailed() const {
    return state_->failed;
}

int MediaFileWriter::AddStream(const StreamSpec& spec) {
    State& s = *state_;
    if (!s.file->IsOpen() || s.settled || s.failed) {
        return -1;
    }
    s.specs.push_back(spec);
    s.held_first_dts.push_back(INT64_MIN);
    const int index = static_cast<int>(s.specs.size()) - 1;
    if (s.header_written && !Rewrite()) {
        return -1;
    }
    // Audio is always declared last.
    if (IsAudio(spec.codec) && !Settle()) {
        return -1;
    }
    return index;
}

bool MediaFileWriter::Write(int stream, const uint8_t* data, size_t size, int64_t dts,
                            int64_t duration, bool key) {
    State& s = *state_;
    if (!s.file->IsOpen() || s.failed || stream < 0 || stream >= static_cast<int>(s.specs.size()) ||
        size > INT_MAX || !EndMove(Wait::kNo)) {
        return false;
    }
    if (s.settled) {
        return MuxPacket(stream, data, size, dts, duration, key);
    }
    const bool hold_ends = HoldPacket(stream, data, size, dts, duration, key);
    if (container_ == Container::kMp4) {
        const bool written =
            s.header_written ? MuxPacket(stream, data, size, dts, duration, key) : WriteHeader();
        if (!written) {
            return false;
        }
    }
    return !hold_ends || Settle();
}

bool MediaFileWriter::HoldPacket(int stream, const uint8_t* data, size_t size, int64_t dts,
                                 int64_t duration, bool key) {
    State& s = *state_;
    s.held.push_back({stream, std::vector<uint8_t>(data, data + size), dts, duration, key});
    s.held_bytes += size;
    int64_t& first = s.held_first_dts[stream];
    if (first == INT64_MIN) {
        first = dts;
    }
    const StreamSpec& spec = s.specs[stream];
    const int64_t span_ms =
        av_rescale(dts + duration - first, int64_t{spec.time_base_num} * 1000, spec.time_base_den);
    return span_ms >= kHoldMs || s.held_bytes >= kHoldBytes;
}

bool MediaFileWriter::Settle() {
    State& s = *state_;
    if (!s.header_written && !WriteHeader()) {
        return false;
    }
    s.settled = true;
    s.held.clear();
    s.held_bytes = 0;
    return true;
}

bool MediaFileWriter::Rewrite() {
    State& s = *state_;
    if (!EndMove(Wait::kYes)) {
        return false;
    }
    // The new file is written beside the old and replaces it once it holds
    // all the old one holds: a recording killed meanwhile keeps the old one.
    std::unique_ptr<FileOutput> old_file = std::exchange(s.file, std::make_unique<FileOutput>());
    std::unique_ptr<RecoverableMp4> old_mp4 =
        std::exchange(s.mp4, std::make_unique<RecoverableMp4>());
    if (s.file->OpenBeside(s.path, Buffering::kDirect) && WriteHeader() && s.mp4->WriteFragment()) {
        // Synced and moved over the old one off this thread.
        s.file->MoveOver(s.path, old_file.get());
        s.replaced_file = std::move(old_file);
        s.replaced_mp4 = std::move(old_mp4);
        return EndMove(Wait::kNo);
    }
    // The old file goes on as it was, whole up to its last fragment; the new
    // one is removed.
    s.mp4 = std::move(old_mp4);
    s.file = std::move(old_file);
    s.failed = true;
    return false;
}

bool MediaFileWriter::EndMove(Wait wait) {
    State& s = *state_;
    if (!s.replaced_file) {
        return true;
    }
    const Move move = wait == Wait::kYes ? s.file->WaitForMove() : s.file->MoveState();
    if (move == Move::kPending) {
        return true;
    }
    if (move == Move::kDone) {
        s.replaced_mp4.reset();
        s.replaced_file.reset();
        return true;
    }
    // As when the new file could not be written: the old one goes on.
    s.mp4 = std::move(s.replaced_mp4);
    s.file = std::move(s.replaced_file);
    s.failed = true;
    return false;
}

bool MediaFileWriter::MuxPacket(int stream, const uint8_t* data, size_t size, int64_t dts,
                                int64_t duration, bool key) {
    State& s = *state_;
    const bool written = container_ == Container::kMp4
                             ? s.mp4->Write(stream, data, size, dts, duration, key)
                             : s.avi.Write(stream, data, size, dts, duration, key);
    if (!written) {
        s.failed = true;
    }
    return written;
}

bool MediaFileWriter::WriteHeader() {
    State& s = *state_;
    bool opened = false;
    if (container_ == Container::kAvi) {
        opened = s.avi.Open("avi", s.file->io(), s.specs, nullptr);
    } else {
        const bool g711 = std::any_of(s.specs.begin(), s.specs.end(),
                                      [](const StreamSpec& spec) { return IsG711(spec.codec); });
        AVDictionary* options = nullptr;
        if (g711) {
            av_dict_set(&options, "brand", "isom", 0);
        }
        opened = s.mp4->Open(s.file.get(), g711 ? "mov" : "mp4", s.specs, options);
        av_dict_free(&options);
    }
    if (!opened) {
        s.failed = true;
        return false;
    }
    s.header_written = true;
    for (const HeldPacket& p : s.held) {
        if (!MuxPacket(p.stream, p.data.data(), p.data.size(), p.dts, p.duration, p.key)) {
            return false;
        }
    }
    return true;
}

bool MediaFileWriter::Close() {
    State& s = *state_;
    if (!s.file->IsOpen()) {
        return true;
    }
    EndMove(Wait::kYes);
    if (!s.specs.empty() && !s.settled && !s.failed) {
        Settle();
    }
    // An MP4 file that failed still gets the index of what it holds whole.
    if (s.header_written &&
        !(container_ == Container::kMp4 ? s.mp4->Finish() : !s.failed && s.avi.Finish())) {
        s.failed = true;
    }
    if (!s.file->Flush()) {
        s.failed = true;
    }
    // Without a header nothing of the media reached the file.
    const bool keep = s.header_written;
    const std::string path = s.path;
    const bool ok = !s.failed;
    Release();
    if (!keep) {
        unlink(path.c_str());
    }
    return ok;
}

void MediaFileWriter::Release() {
    State& s = *state_;
    s.mp4->Close();
    s.avi.Close();
    s.file->Close();
    s.path.clear();
    s.specs.clear();
    s.held.clear();
    s.held_first_dts.clear();
    s.held_bytes = 0;
    s.settled = false;
    s.header_written = false;
    s.failed = false;
}

}  // namespace record
