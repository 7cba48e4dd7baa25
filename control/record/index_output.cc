/*
 * Takes the place of a file beneath libavformat: WritePacket copies the wanted parts of what the
 * context hands it and advances position_, while Seek only moves position_. Both callbacks reach
 * the object through opaque, so it must not move while the context is open. Open resets all state,
 * so KeepFrom and KeepWrites must follow it.
 */
#include "control/record/index_output.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include "control/record/write_context.h"

namespace record {

namespace {

constexpr int kBufferSize = 4096;

}  // namespace

IndexOutput::~IndexOutput() {
    Close();
}

bool IndexOutput::Open(int64_t head_limit) {
    Close();
    head_limit_ = head_limit;
    io_ = NewWriteContext(kBufferSize, this, &IndexOutput::WritePacket, &IndexOutput::Seek);
    if (io_ == nullptr) {
        return false;
    }
    // The samples are passed on as they come, not copied only to be dropped.
    io_->direct = 1;
    return true;
}

bool IndexOutput::MoveTo(int64_t position) {
    // A failed seek returns a negative error, which never equals a valid position.
    return io_ != nullptr && avio_seek(io_, position, SEEK_SET) == position;
}

int64_t IndexOutput::Position() const {
    return io_ != nullptr ? avio_tell(io_) : -1;
}

void IndexOutput::Flush() {
    if (io_ != nullptr) {
        avio_flush(io_);
    }
}

void IndexOutput::KeepFrom(int64_t position) {
    keep_from_ = position;
    // Offset 0 of kept_ stands for position, so bytes gathered from an earlier mark would be
    // misplaced.
    kept_.clear();
}

void IndexOutput::KeepWrites() {
    if (io_ != nullptr) {
        avio_flush(io_);
    }
    keep_writes_ = true;
    writes_.clear();
}

void IndexOutput::Close() {
    FreeWriteContext(&io_);
    position_ = 0;
    end_ = 0;
    head_limit_ = 0;
    // No write can end beyond this, so nothing goes to kept_ until KeepFrom sets a mark.
    keep_from_ = INT64_MAX;
    head_.clear();
    kept_.clear();
    keep_writes_ = false;
    writes_.clear();
}

int IndexOutput::WritePacket(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<IndexOutput*>(opaque);
    const int64_t at = self->position_;
    const int64_t end = at + size;
    if (at < self->head_limit_) {
        Keep(&self->head_, at, data, std::min(end, self->head_limit_) - at);
    }
    if (end > self->keep_from_) {
        // With a mark of 100, 20 bytes written at 90 lose their first 10; the rest go to offset 0
        // of kept_.
        const int64_t from = std::max(at, self->keep_from_);
        Keep(&self->kept_, from - self->keep_from_, data + (from - at), end - from);
    }
    if (self->keep_writes_) {
        self->writes_.push_back({at, std::vector<uint8_t>(data, data + size)});
    }
    self->position_ = end;
    // Rewriting earlier bytes must not shrink the size that Seek reports.
    self->end_ = std::max(self->end_, end);
    return size;
}

int64_t IndexOutput::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<IndexOutput*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += self->position_;
            break;
        case SEEK_END:
            offset += self->end_;
            break;
        case AVSEEK_SIZE:
            return self->end_;
        default:
            return AVERROR(EINVAL);
    }
    if (offset < 0) {
        return AVERROR(EINVAL);
    }
    self->position_ = offset;
    return offset;
}

void IndexOutput::Keep(std::vector<uint8_t>* into, int64_t at, const uint8_t* data, int64_t size) {
    const size_t end = static_cast<size_t>(at + size);
    // Grows only, so a rewrite further back keeps the later bytes; a skipped gap reads as zeros.
    if (into->size() < end) {
        into->resize(end);
    }
    std::memcpy(into->data() + at, data, static_cast<size_t>(size));
}

}  // namespace record
