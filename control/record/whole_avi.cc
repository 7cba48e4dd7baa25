#include "control/record/whole_avi.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "control/record/byte_order.h"

namespace record {

namespace {

// The muxer refuses an H.264 packet that does not start with one.
constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

constexpr char kRiff[] = "RIFF";
constexpr char kList[] = "LIST";
constexpr char kMovi[] = "movi";

}  // namespace

bool WholeAvi::Open(FileOutput* file, const std::vector<StreamSpec>& specs) {
    Close();
    file_ = file;
    specs_ = specs;
    if (!muxer_.Open("avi", file->io(), specs, nullptr) || !file->Flush() || !file->Sync()) {
        return false;
    }
    end_ = file->Position();
    synced_end_ = end_;
    describes_ = described_output_.Open(0) &&
                 described_.Open("avi", described_output_.io(), specs, nullptr) &&
                 described_output_.Position() == end_;
    return true;
}

bool WholeAvi::Write(int stream, const uint8_t* data, size_t size, int64_t dts, int64_t duration,
                     bool key) {
    if (broken_ || stream < 0 || stream >= static_cast<int>(specs_.size())) {
        return false;
    }
    if (end_ < kFirstRiffBytes) {
        HideChunk(size);
    }
    if (!muxer_.Write(stream, data, size, dts, duration, key) || !file_->Flush() ||
        !file_->RevealHead()) {
        return Break();
    }
    end_ = file_->Position();
    unsynced_.push_back({stream, size, dts, duration, key});
    const int64_t ms = MsOf(stream, dts);
    if (synced_ms_ != INT64_MIN && ms - synced_ms_ < kSyncMs) {
        return true;
    }
    synced_ms_ = ms;
    return SyncPackets();
}

void WholeAvi::HideChunk(size_t size) {
    uint8_t junk[8] = {'J', 'U', 'N', 'K'};
    StoreU32(junk + 4, static_cast<uint32_t>(size));
    file_->HideHead(end_, junk);
}

int64_t WholeAvi::MsOf(int stream, int64_t ticks) const {
    const StreamSpec& spec = specs_[stream];
    return av_rescale(ticks, int64_t{spec.time_base_num} * 1000, spec.time_base_den);
}

bool WholeAvi::SyncPackets() {
    // A file system that writes behind tells here what it could not take.
    if (!file_->Sync()) {
        return CutToSynced();
    }
    synced_end_ = end_;
    Describe();
    return true;
}

void WholeAvi::Describe() {
    for (const Packet& p : unsynced_) {
        const uint8_t* bytes = StandIn(p.size);
        describes_ = describes_ && bytes != nullptr &&
                     described_.Write(p.stream, bytes, p.size, p.dts, p.duration, p.key);
    }
    unsynced_.clear();
    describes_ = describes_ && described_output_.Position() == synced_end_;
}

// The second muxer reads no more than a start code of a packet, and its
// output keeps none of it: a large stand-in takes address space, not memory,
// as calloc's large blocks are mapped as they are touched.
const uint8_t* WholeAvi::StandIn(size_t size) {
    if (stand_in_ == nullptr || size > stand_in_size_) {
        stand_in_size_ = std::max(size, sizeof kStartCode);
        stand_in_.reset(static_cast<uint8_t*>(std::calloc(stand_in_size_, 1)));
        if (stand_in_ == nullptr) {
            stand_in_size_ = 0;
            return nullptr;
        }
        std::memcpy(stand_in_.get(), kStartCode, sizeof kStartCode);
    }
    return stand_in_.get();
}

bool WholeAvi::Finish() {
    // The packets are durable before the index goes after them: an index
    // that does not fit then takes nothing with it.
    if (!broken_ && (unsynced_.empty() || SyncPackets())) {
        if (muxer_.Finish() && file_->Flush() && file_->Sync()) {
            return true;
        }
        CutToSynced();
    }
    muxer_.Close();
    WriteDescribedTrailer();
    return false;
}

bool WholeAvi::Break() {
    // A write failed: what a sync still makes durable stays.
    if (synced_end_ < end_ && file_->Sync()) {
        synced_end_ = end_;
        Describe();
    }
    return CutToSynced();
}

bool WholeAvi::CutToSynced() {
    broken_ = true;
    unsynced_.clear();
    // What was written since the last good sync may not have reached the
    // disk: a network mount answers writes before its server took them, and
    // tells of the loss only at a sync.
    end_ = synced_end_;
    // Cut, never lengthened.
    if (file_->Size() > end_) {
        file_->Truncate(end_);
    }
    return false;
}

void WholeAvi::WriteDescribedTrailer() {
    described_output_.KeepWrites();
    if (!describes_ || !described_.Finish()) {
        return;  // the file ends on its last whole packet, its head as it was
    }
    const std::vector<IndexOutput::Write>& writes = described_output_.writes();
    const auto past_end = [this](const IndexOutput::Write& w) {
        return w.at + static_cast<int64_t>(w.bytes.size()) > end_;
    };
    // The index, after the last whole packet, is durable before the lists
    // name it.
    bool indexed = true;
    for (const IndexOutput::Write& w : writes) {
        indexed = indexed && (!past_end(w) || file_->WriteAt(w.at, w.bytes.data(), w.bytes.size()));
    }
    indexed = indexed && file_->Sync();
    if (!indexed && file_->Size() > end_) {
        file_->Truncate(end_);
    }
    for (const IndexOutput::Write& w : writes) {
        if (!past_end(w)) {
            file_->WriteAt(w.at, w.bytes.data(), w.bytes.size());
        }
    }
    if (!indexed) {
        EndListsAtEnd();
    }
    file_->Sync();
}

bool WholeAvi::EndListsAtEnd() {
    uint8_t head[12];
    const int64_t riff = ChunkHoldingEnd(0, head);
    if (riff < 0 || std::memcmp(head, kRiff, 4) != 0) {
        return false;
    }
    const int64_t movi = ChunkHoldingEnd(riff + 12, head);
    return movi >= 0 && std::memcmp(head, kList, 4) == 0 && std::memcmp(head + 8, kMovi, 4) == 0 &&
           WriteSize(riff) && WriteSize(movi);
}

int64_t WholeAvi::ChunkHoldingEnd(int64_t from, uint8_t (&head)[12]) const {
    for (int64_t at = from; at + 8 <= end_;) {
        if (!file_->ReadAt(at, head, sizeof head)) {
            return -1;
        }
        const uint32_t size = LoadU32(head + 4);
        const int64_t next = at + 8 + size + (size & 1);
        if (next >= end_) {
            return at;
        }
        at = next;
    }
    return -1;
}

bool WholeAvi::WriteSize(int64_t list) {
    uint8_t size[4];
    StoreU32(size, static_cast<uint32_t>(end_ - list - 8));
    return file_->WriteAt(list + 4, size, sizeof size);
}

void WholeAvi::Close() {
    muxer_.Close();
    described_.Close();
    described_output_.Close();
    file_ = nullptr;
    specs_.clear();
    describes_ = false;
    broken_ = false;
    end_ = 0;
    synced_end_ = 0;
    synced_ms_ = INT64_MIN;
    unsynced_.clear();
}

}  // namespace record
