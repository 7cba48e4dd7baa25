/*
 * Records device frames to a file that is opened by the first video frame, not by setting the
 * path. The header goes out first with empty counts, then the chunks, then each block as it
 * arrives, while key frames are collected in index_. Close appends that index and writes the
 * header again with the final values. Media information and extra data must therefore be set
 * before the first video frame to reach the file, and each new file needs its path set again, as
 * Close clears it.
 */
#include "control/record/va_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "control/record/byte_order.h"
#include "netsdk/wire/frame_header.h"
#include "platform/base/clock.h"
#include "util/vdatetime.h"

using namespace record;

// The result is lost here; a caller who needs to know whether the file was completed calls Close
// first.
CVAWriter::~CVAWriter() {
    Close();
}

void CVAWriter::SetFilePath(const std::string& path) {
    // Called before the lock is taken, because Close locks the same non-recursive mutex.
    Close();
    std::lock_guard<std::mutex> guard(lock_);
    path_ = path;
    failed_ = false;
}

void CVAWriter::SetMediaInfo(const std::string& text, uint16_t value) {
    std::lock_guard<std::mutex> guard(lock_);
    // Leaves at least one zero byte in the 64-byte text field.
    media_text_ = text.substr(0, kVAMediaTextSize - 1);
    media_value_ = value;
}

void CVAWriter::SetExtraData(uint16_t value16, uint8_t value8, const uint8_t* data,
                             uint32_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    extra_value16_ = value16;
    extra_value8_ = value8;
    // Null data gives an empty range, and then no extra chunk is written.
    extra_.assign(data, data ? data + length : data);
}

void CVAWriter::Write(const uint8_t* block, uint32_t length) {
    DeviceFrameHeader header{};
    if (!device_frame::Read(block, length, &header) || device_frame::IsMetadata(header)) {
        return;
    }
    const uint64_t size = device_frame::kHeaderSize + uint64_t{header.payload_length};
    std::lock_guard<std::mutex> guard(lock_);
    if (!device_frame::IsAudio(header) && !file_.IsOpen() && !OpenFile(header)) {
        return;
    }
    if (!file_.IsOpen()) {
        return;  // audio before the first video frame
    }
    // Index entries and the header hold 32-bit offsets, so the recording ends before a block that
    // would pass that limit.
    if (position_ + size > UINT32_MAX) {
        EndAfterFailure();
        return;
    }
    if (!device_frame::IsAudio(header)) {
        ++header_.video_frames;
        header_.last_video_ms = header.timestamp_ms;
        if (device_frame::IsKeyFrame(header)) {
            // The position is noted before the block is written, so it points at the frame's
            // header.
            index_.push_back(
                {header.timestamp_ms, static_cast<uint32_t>(position_), header.frame_number});
            ++header_.key_frames;
        }
    }
    // Each block goes to the file at once: a process that dies loses none.
    if (!WriteBytes(block, size) || std::fflush(file_.Get()) != 0) {
        EndAfterFailure();
    }
}

bool CVAWriter::Close() {
    std::lock_guard<std::mutex> guard(lock_);
    // A failure during recording has already closed the file; it is reported here. Without any
    // file opened and without a failure the result is true.
    bool written = !failed_;
    if (file_.IsOpen()) {
        written = WriteIndexAndHeader() && std::fflush(file_.Get()) == 0 && written;
        file_.Close();
    }
    path_.clear();
    header_ = VAFileHeader{};
    index_.clear();
    return written;
}

bool CVAWriter::OpenFile(const DeviceFrameHeader& first) {
    // After a failure later frames must not open the same path again, since "wb" would empty the
    // file. SetFilePath lifts this.
    if (path_.empty() || failed_ || !file_.Open(path_.c_str(), "wb")) {
        return false;
    }
    header_ = VAFileHeader{};
    header_.tick = platform::TickCount32();
    header_.created = VELDRA::CVDateTime::GetCurrentTime().GetValue();
    // Must match what WriteChunks writes: 144 without extra data, 164 + 10 = 174 with 10 bytes of
    // it.
    header_.first_frame_offset =
        extra_.empty() ? kVAFirstFrameOffset
                       : kVAFirstFrameOffsetWithExtra + static_cast<uint32_t>(extra_.size());
    header_.first_video_ms = first.timestamp_ms;
    header_.first_video_number = first.frame_number;
    index_.clear();
    position_ = 0;
    uint8_t bytes[kVAHeaderSize];
    EncodeVAHeader(header_, bytes);
    if (!WriteBytes(bytes, sizeof bytes) || !WriteChunks()) {
        EndAfterFailure();
        return false;
    }
    return true;
}

bool CVAWriter::WriteChunks() {
    uint8_t head[kVAChunkHeadSize];
    uint8_t media[kVAMediaInfoSize] = {};
    EncodeVAChunkHead({kVAChunkMarker, kVAMediaInfoChunk, kVAMediaInfoSize}, head);
    std::memcpy(media, media_text_.data(), media_text_.size());
    // The low byte is followed by its sign extension: 2 is stored as 2 and 0, 0xFFFF as 0xFF and
    // 0xFF.
    media[64] = static_cast<uint8_t>(media_value_);
    media[65] = static_cast<int16_t>(media_value_) < 0 ? 0xFF : 0x00;
    if (!WriteBytes(head, sizeof head) || !WriteBytes(media, sizeof media)) {
        return false;
    }
    if (extra_.empty()) {
        return true;
    }
    uint8_t prefix[kVAExtraPrefixSize] = {};
    EncodeVAChunkHead(
        {kVAChunkMarker, kVAExtraChunk, static_cast<uint32_t>(kVAExtraPrefixSize + extra_.size())},
        head);
    StoreU16(prefix, extra_value16_);
    prefix[2] = extra_value8_;
    StoreU32(prefix + 4, static_cast<uint32_t>(extra_.size()));
    return WriteBytes(head, sizeof head) && WriteBytes(prefix, sizeof prefix) &&
           WriteBytes(extra_.data(), extra_.size());
}

bool CVAWriter::WriteIndexAndHeader() {
    if (failed_) {
        return false;
    }
    // When the index would pass the 32-bit limit it is left out and index_offset stays 0, which
    // makes the reader build it by a scan.
    if (!index_.empty() && position_ + index_.size() * kVAIndexEntrySize <= UINT32_MAX) {
        header_.index_offset = static_cast<uint32_t>(position_);
        for (const VAIndexEntry& entry : index_) {
            uint8_t bytes[kVAIndexEntrySize];
            EncodeVAIndexEntry(entry, bytes);
            if (!WriteBytes(bytes, sizeof bytes)) {
                return false;
            }
        }
    }
    uint8_t bytes[kVAHeaderSize];
    EncodeVAHeader(header_, bytes);
    return std::fseek(file_.Get(), 0, SEEK_SET) == 0 &&
           std::fwrite(bytes, 1, sizeof bytes, file_.Get()) == sizeof bytes;
}

// Counts the bytes appended since the file was opened, so position_ is the offset of the next
// block. The final header overwrites old bytes and is written without it.
bool CVAWriter::WriteBytes(const uint8_t* data, size_t size) {
    if (size > 0 && std::fwrite(data, 1, size, file_.Get()) != size) {
        return false;
    }
    position_ += size;
    return true;
}

// What was written stays on disk under the first header, whose index_offset is 0, so a reader can
// still scan the complete frames.
void CVAWriter::EndAfterFailure() {
    file_.Close();
    failed_ = true;
}
