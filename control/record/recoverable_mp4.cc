#include "control/record/recoverable_mp4.h"

#include <algorithm>
#include <climits>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

namespace record {

namespace {

// Each stream's first fragment "discontinuous": it starts at the stream's
// first time stamp, not at 0 with its first sample stretched back to there.
constexpr const char* kFragmentFlags =
    "+empty_moov+default_base_moof+frag_custom+skip_trailer+frag_discont";
// Far above what the header or a fragment's index box takes.
constexpr uint32_t kMaxIndexBox = 16 << 20;

// Opens the muxer with a copy of the options and, when given, its movflags.
bool OpenMuxer(AvMuxer* muxer, const char* format, AVIOContext* io,
               const std::vector<StreamSpec>& specs, const AVDictionary* options,
               const char* movflags) {
    AVDictionary* own = nullptr;
    av_dict_copy(&own, options, 0);
    if (movflags != nullptr) {
        av_dict_set(&own, "movflags", movflags, 0);
    }
    const bool opened = muxer->Open(format, io, specs, &own);
    av_dict_free(&own);
    return opened;
}

}  // namespace

bool RecoverableMp4::Open(FileOutput* file, const char* format,
                          const std::vector<StreamSpec>& specs, const AVDictionary* options) {
    Close();
    file_ = file;
    specs_ = specs;
    first_dts_.assign(specs.size(), INT64_MIN);
    // The head is gathered in memory and goes to the file in one write, so
    // that the file never holds a part of it. The muxer takes a
    // discontinuous start at its time stamp only in its edit-list mode,
    // which it is set to once the empty index is written (that index can
    // hold no edit list, and the muxer would warn so).
    IndexOutput head;
    const bool gathered =
        head.Open(kMaxIndexBox) &&
        OpenMuxer(&fragments_, format, head.io(), specs, options, kFragmentFlags) &&
        fragments_.SetOption("use_editlist", 1);
    head.Flush();
    fragments_.SetOutput(file->io());
    if (!gathered || static_cast<int64_t>(head.head().size()) != head.Position() ||
        !WriteHead(head.head())) {
        return false;
    }
    end_ = file->Position();
    synced_end_ = end_;
    indexed_ = OpenPlain(format, options, head.head());
    return true;
}

bool RecoverableMp4::WriteHead(const std::vector<uint8_t>& head) {
    avio_write(file_->io(), head.data(), static_cast<int>(head.size()));
    return file_->Flush() && file_->Sync();
}

bool RecoverableMp4::OpenPlain(const char* format, const AVDictionary* options,
                               const std::vector<uint8_t>& head) {
    std::vector<std::vector<uint8_t>> configs;
    if (!ReadCodecConfigs(head.data(), head.size(), &configs) || configs.size() != specs_.size()) {
        return false;
    }
    // H.264 and H.265 given their sample entry's configuration take their
    // samples as they are, not as Annex B to convert.
    std::vector<StreamSpec> specs = specs_;
    for (size_t i = 0; i < specs.size(); ++i) {
        if (specs[i].codec == StreamCodec::kH264 || specs[i].codec == StreamCodec::kH265) {
            if (configs[i].empty()) {
                return false;
            }
            specs[i].extradata = configs[i];
        }
    }
    // The plain head must fit where the fragmented one lies.
    return plain_output_.Open(static_cast<int64_t>(head.size())) &&
           OpenMuxer(&plain_, format, plain_output_.io(), specs, options, nullptr);
}

bool RecoverableMp4::Write(int stream, const uint8_t* data, size_t size, int64_t dts,
                           int64_t duration, bool key) {
    if (broken_ || stream < 0 || stream >= static_cast<int>(specs_.size())) {
        return false;
    }
    if (samples_ > 0 && StartsFragment(stream, dts, key) && !EndFragment()) {
        return false;
    }
    if (!fragments_.Write(stream, data, size, dts, duration, key)) {
        return Break();
    }
    if (samples_ == 0) {
        fragment_ms_ = MsOf(stream, dts);
    }
    ++samples_;
    fragment_bytes_ += size;
    if (first_dts_[stream] == INT64_MIN) {
        first_dts_[stream] = dts;
    }
    if (indexed_) {
        held_.push_back({stream, dts, duration, key});
    }
    const bool written = every_stream_written_ || !HasEveryStream() || EndFragment();
    return written && (fragment_bytes_ < kFragmentBytes || EndFragment());
}

bool RecoverableMp4::StartsFragment(int stream, int64_t dts, bool key) const {
    const StreamSpec& spec = specs_[stream];
    if (key && !IsAudio(spec.codec)) {
        return true;
    }
    const int64_t first = first_dts_[stream];
    return first != INT64_MIN && MsOf(stream, dts - first) >= kFragmentMs;
}

bool RecoverableMp4::HasEveryStream() const {
    return std::find(first_dts_.begin(), first_dts_.end(), INT64_MIN) == first_dts_.end();
}

int64_t RecoverableMp4::MsOf(int stream, int64_t ticks) const {
    const StreamSpec& spec = specs_[stream];
    return av_rescale(ticks, int64_t{spec.time_base_num} * 1000, spec.time_base_den);
}

bool RecoverableMp4::WriteWhole(bool (AvMuxer::*write)()) {
    file_->HideHead(end_, kSkippedBoxHead);
    return (fragments_.*write)() && file_->Flush() && file_->RevealHead();
}

bool RecoverableMp4::EndFragment() {
    if (!WriteWhole(&AvMuxer::Flush)) {
        return Break();
    }
    const int64_t start = end_;
    end_ = file_->Position();
    every_stream_written_ = every_stream_written_ || HasEveryStream();
    if (synced_ms_ == INT64_MIN || fragment_ms_ - synced_ms_ >= kSyncMs) {
        // A file system that writes behind tells here what it could not take.
        if (!file_->Sync()) {
            return CutToSynced();
        }
        synced_ms_ = fragment_ms_;
        synced_end_ = end_;
    }
    indexed_ = indexed_ && IndexFragment(start, end_);
    std::fill(first_dts_.begin(), first_dts_.end(), INT64_MIN);
    samples_ = 0;
    fragment_bytes_ = 0;
    held_.clear();
    return true;
}

bool RecoverableMp4::IndexFragment(int64_t start, int64_t end) {
    uint8_t head[8];
    if (!file_->ReadAt(start, head, sizeof head)) {
        return false;
    }
    const uint32_t size = BoxSize32(head);
    if (size < sizeof head || size > kMaxIndexBox || size > end - start) {
        return false;
    }
    box_.resize(size);
    if (!file_->ReadAt(start, box_.data(), size) ||
        !ReadFragmentRuns(box_.data(), size, start, held_.size(), &runs_)) {
        return false;
    }
    std::sort(runs_.begin(), runs_.end(), [](const FragmentRun& a, const FragmentRun& b) {
        return a.data_offset < b.data_offset;
    });
    size_t indexed = 0;
    for (size_t i = 0; i < runs_.size(); ++i) {
        if (!IndexRun(runs_[i], i + 1 < runs_.size() ? runs_[i + 1].data_offset : end)) {
            return false;
        }
        indexed += runs_[i].sizes.size();
    }
    return indexed == held_.size();
}

// The fragment's samples of the run's stream, which it put one after the
// other from the run's offset to end: given to the plain muxer there.
bool RecoverableMp4::IndexRun(const FragmentRun& run, int64_t end) {
    const int stream = static_cast<int>(run.track_id) - 1;
    if (stream < 0 || stream >= static_cast<int>(specs_.size()) || run.sizes.empty() ||
        !plain_output_.MoveTo(run.data_offset)) {
        return false;
    }
    const uint8_t* stand_in = stand_in_.Get(*std::max_element(run.sizes.begin(), run.sizes.end()));
    if (stand_in == nullptr) {
        return false;
    }
    size_t given = 0;
    for (const HeldSample& s : held_) {
        if (s.stream != stream) {
            continue;
        }
        if (given == run.sizes.size() ||
            !plain_.Write(stream, stand_in, run.sizes[given], s.dts, s.duration, s.key)) {
            return false;
        }
        ++given;
    }
    return given == run.sizes.size() && plain_output_.Position() == end;
}

bool RecoverableMp4::WriteFragment() {
    return !broken_ && (samples_ == 0 || EndFragment());
}

bool RecoverableMp4::Finish() {
    const bool whole = WriteFragment() && FinishFragments();
    // After a failure too: the fragments written whole get their plain index.
    const bool indexed = !indexed_ || WritePlainIndex();
    return whole && indexed;
}

bool RecoverableMp4::FinishFragments() {
    if (!WriteWhole(&AvMuxer::Finish)) {
        return Break();
    }
    end_ = file_->Position();
    // Durable before the index goes after them: an index that does not fit
    // then takes nothing with it.
    if (!file_->Sync()) {
        return CutToSynced();
    }
    synced_end_ = end_;
    return true;
}

bool RecoverableMp4::Break() {
    // A write failed: what a sync still makes durable stays.
    if (!broken_ && synced_end_ < end_ && file_->Sync()) {
        synced_end_ = end_;
    }
    return CutToSynced();
}

bool RecoverableMp4::CutToSynced() {
    broken_ = true;
    // What was written since the last good sync may not have reached the
    // disk: a network mount answers writes before its server took them, and
    // tells of the loss only at a sync.
    if (synced_end_ < end_) {
        end_ = synced_end_;
        indexed_ = false;  // the plain index would name samples cut off
    }
    // Cut, never lengthened.
    if (file_->Size() > end_) {
        file_->Truncate(end_);
    }
    return false;
}

bool RecoverableMp4::WritePlainIndex() {
    std::vector<uint8_t> head = plain_output_.head();
    plain_output_.KeepFrom(end_);
    if (!plain_output_.MoveTo(end_) || !plain_.Finish() || !SetMediaDataEnd(&head, end_) ||
        plain_output_.kept().empty()) {
        return true;  // the file stays fragmented
    }
    const std::vector<uint8_t>& index = plain_output_.kept();
    // The head may name the index only once the index is on the disk; an
    // index that does not fit is cut off again.
    if (!file_->WriteAt(end_, index.data(), index.size()) || !file_->Sync()) {
        return Break();
    }
    return WritePlainHead(head);
}

bool RecoverableMp4::WritePlainHead(const std::vector<uint8_t>& head) {
    std::vector<uint8_t> old(head.size());
    if (!file_->ReadAt(0, old.data(), old.size())) {
        return Break();
    }
    if (!file_->WriteAt(0, head.data(), head.size())) {
        // Fragmented again, as before the index.
        file_->WriteAt(0, old.data(), old.size());
        return Break();
    }
    return file_->Sync();
}

void RecoverableMp4::Close() {
    fragments_.Close();
    plain_.Close();
    plain_output_.Close();
    indexed_ = false;
    end_ = 0;
    broken_ = false;
    every_stream_written_ = false;
    synced_ms_ = INT64_MIN;
    synced_end_ = 0;
    samples_ = 0;
    fragment_bytes_ = 0;
    held_.clear();
}

}  // namespace record
