#include "control/record/media_file_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

#include "control/record/copy_sweeper.h"
#include "control/record/file_output.h"
#include "control/record/record_file_name.h"
#include "control/record/recoverable_mp4.h"
#include "control/record/whole_avi.h"
#include "platform/base/files.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

namespace record {

namespace {

// What a packet costs a file beyond its data: its header in the file and
// its entries in the indexes, generously.
constexpr int64_t kPacketCost = 64;
// What a file's head and the fixed parts of its index take, generously.
constexpr int64_t kFileCost = 64 << 10;
// Names taken in a row before a recording gives up looking for a free one.
constexpr int kMaxTakenNames = 10000;

// Tries take(path), then take with the paths of the names next gives while
// a name is taken (errno EEXIST); false when take fails otherwise, or next
// gives no more.
bool TakeFirstFree(std::string path, const NextName& next,
                   const std::function<bool(const std::string&)>& take) {
    for (int taken = 0; taken < kMaxTakenNames; ++taken) {
        if (take(path)) {
            return true;
        }
        std::optional<std::u16string> other;
        std::optional<std::string> other_path;
        if (errno != EEXIST || !next || !(other = next()) || !(other_path = PathOf(*other))) {
            return false;
        }
        path = std::move(*other_path);
    }
    return false;
}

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
    NextName next;  // the names to try where path is taken when the file is named
    // Keeps the folder's sweep off while the file is open.
    std::unique_ptr<FolderWrites> writes;
    // Apart, so that an MP4 file written anew can take their place.
    std::unique_ptr<FileOutput> file = std::make_unique<FileOutput>();
    std::unique_ptr<RecoverableMp4> mp4 = std::make_unique<RecoverableMp4>();
    WholeAvi avi;
    std::vector<StreamSpec> specs;
    std::vector<HeldPacket> held;
    std::vector<int64_t> held_first_dts;  // per stream; INT64_MIN while none is held
    size_t held_bytes = 0;
    bool settled = false;  // no stream can be added
    bool header_written = false;
    bool failed = false;
    int error = 0;  // the errno of the failure
    // What the file will take, index included, as far as told so far.
    int64_t bytes = 0;
    int64_t group_bytes = 0;    // of the group of pictures in progress
    int64_t largest_group = 0;  // of those before it
    bool has_picture = false;
};

MediaFileWriter::MediaFileWriter(Container container)
    : container_(container), state_(std::make_unique<State>()) {}

MediaFileWriter::~MediaFileWriter() {
    Close();
}

bool MediaFileWriter::Open(const std::string& path) {
    Close();
    state_->error = 0;
    // The MP4 muxer gathers each fragment itself; the AVI muxer writes in
    // small pieces, which the context gathers.
    const Buffering buffering =
        container_ == Container::kMp4 ? Buffering::kDirect : Buffering::kBuffered;
    state_->writes = std::make_unique<FolderWrites>(path);
    if (!state_->file->CreateForName(path, buffering)) {
        return false;
    }
    state_->path = path;
    return true;
}

bool MediaFileWriter::OpenFirstFree(const std::u16string& name, const NextName& next) {
    const std::optional<std::string> path = PathOf(name);
    if (!path || !Open(*path)) {
        return false;
    }
    state_->next = next;
    return true;
}

bool MediaFileWriter::NameFile() {
    State& s = *state_;
    return TakeFirstFree(s.path, s.next, [&s](const std::string& path) {
        if (!s.file->Name(path)) {
            return false;
        }
        s.path = path;
        return true;
    });
}

bool MediaFileWriter::IsOpen() const {
    return state_->file->IsOpen();
}

bool MediaFileWriter::HasFailed() const {
    return state_->failed;
}

int MediaFileWriter::Error() const {
    return state_->error;
}

size_t MediaFileWriter::HeldBytes() const {
    const State& s = *state_;
    return s.held_bytes + (container_ == Container::kMp4 ? s.mp4->PendingBytes() : 0);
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
        size > INT_MAX) {
        return false;
    }
    Count(stream, size, key);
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

void MediaFileWriter::Count(int stream, size_t size, bool key) {
    State& s = *state_;
    if (key && !IsAudio(s.specs[stream].codec)) {
        s.largest_group = std::max(s.largest_group, s.group_bytes);
        s.group_bytes = 0;
        s.has_picture = true;
    }
    const int64_t cost = static_cast<int64_t>(size) + kPacketCost;
    s.bytes += cost;
    s.group_bytes += cost;
}

bool MediaFileWriter::NearItsLimit() const {
    const State& s = *state_;
    const int64_t group = std::max(s.largest_group, s.group_bytes);
    return s.has_picture && s.file->IsOpen() && s.bytes + kFileCost + 2 * group > s.file->limit();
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
    // The new file is written beside the old and replaces it once it holds
    // all the old one holds: a recording killed meanwhile keeps the old one.
    std::unique_ptr<FileOutput> old_file = std::exchange(s.file, std::make_unique<FileOutput>());
    std::unique_ptr<RecoverableMp4> old_mp4 =
        std::exchange(s.mp4, std::make_unique<RecoverableMp4>());
    if (s.file->OpenBeside(s.path, Buffering::kDirect) && WriteHeader() && s.mp4->WriteFragment() &&
        s.file->MoveOver(s.path, old_file.get())) {
        return true;
    }
    // The old file goes on as it was, whole up to its last fragment; the new
    // one is removed.
    const int error = s.file->error();
    s.mp4 = std::move(old_mp4);
    s.file = std::move(old_file);
    return Fail(error != 0 ? error : s.file->error());
}

bool MediaFileWriter::MuxPacket(int stream, const uint8_t* data, size_t size, int64_t dts,
                                int64_t duration, bool key) {
    State& s = *state_;
    if (container_ == Container::kMp4) {
        return s.mp4->Write(stream, data, size, dts, duration, key) || Fail(s.file->error());
    }
    return s.avi.Write(stream, data, size, dts, duration, key) || Fail(s.file->error());
}

bool MediaFileWriter::WriteHeader() {
    State& s = *state_;
    bool opened = false;
    if (container_ == Container::kAvi) {
        opened = s.avi.Open(s.file.get(), s.specs);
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
        return Fail(s.file->error());
    }
    const bool rewrite = s.header_written;
    s.header_written = true;
    for (const HeldPacket& p : s.held) {
        if (!MuxPacket(p.stream, p.data.data(), p.data.size(), p.dts, p.duration, p.key)) {
            return false;
        }
    }
    if (rewrite) {
        return true;
    }
    // The file takes its name once it holds its head and its first pictures
    // whole.
    if (container_ == Container::kMp4 && !s.mp4->WriteFragment()) {
        return Fail(s.file->error());
    }
    if (!NameFile()) {
        return Fail(errno);
    }
    SweepFolderOnce(s.path);  // of the copies writers killed there left
    return true;
}

bool MediaFileWriter::Close() {
    State& s = *state_;
    if (!s.file->IsOpen()) {
        s.writes.reset();
        return true;
    }
    if (!s.specs.empty() && !s.settled && !s.failed) {
        Settle();
    }
    // A file that failed still gets the index of what it holds whole.
    if (s.header_written && !(container_ == Container::kMp4 ? s.mp4->Finish() : s.avi.Finish())) {
        Fail(s.file->error());
    }
    if (!s.file->Flush()) {
        Fail(s.file->error());
    }
    // Without a header nothing of the media reached the file; one that has
    // not taken its name goes with its descriptor.
    const bool keep = s.header_written || s.file->AwaitsName();
    const std::string path = s.path;
    const bool ok = !s.failed;
    Release();
    if (!keep) {
        platform::RemoveFile(path);  // a share may refuse at first, just after the close
    }
    s.writes.reset();
    return ok;
}

bool MediaFileWriter::Fail(int error) {
    State& s = *state_;
    if (!s.failed) {
        s.failed = true;
        s.error = error != 0 ? error : EIO;
    }
    return false;
}

void MediaFileWriter::Release() {
    State& s = *state_;
    s.mp4->Close();
    s.avi.Close();
    s.file->Close();
    s.path.clear();
    s.next = nullptr;
    s.specs.clear();
    s.held.clear();
    s.held_first_dts.clear();
    s.held_bytes = 0;
    s.settled = false;
    s.header_written = false;
    s.failed = false;
    s.bytes = 0;
    s.group_bytes = 0;
    s.largest_group = 0;
    s.has_picture = false;
}

}  // namespace record
