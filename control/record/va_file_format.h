// The layout of the control's own recording file (.dat), all integers little
// endian: a 64-byte header (magic "VLAV"), typed chunks from offset 64 up to
// the first frame (each behind a 12-byte head with the marker 0x5F58F548),
// then the device frames as they arrived (28-byte header with the marker
// 0x727a, then the payload), optionally followed by an index of the key
// frames in 12-byte entries.
//
// Stateless; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace record {

constexpr size_t kVAHeaderSize = 64;
constexpr uint8_t kVAMagic[4] = {'V', 'L', 'A', 'V'};
constexpr uint32_t kVAChunkMarker = 0x5F58F548;
constexpr size_t kVAChunkHeadSize = 12;
constexpr uint8_t kVAMediaInfoChunk = 1;
constexpr size_t kVAMediaInfoSize = 68;
constexpr size_t kVAMediaTextSize = 64;
constexpr uint8_t kVAExtraChunk = 2;
constexpr size_t kVAExtraPrefixSize = 8;
constexpr size_t kVAIndexEntrySize = 12;
// The first frame without and with an extra chunk (plus its data length).
constexpr uint32_t kVAFirstFrameOffset = kVAHeaderSize + kVAChunkHeadSize + kVAMediaInfoSize;
constexpr uint32_t kVAFirstFrameOffsetWithExtra =
    kVAFirstFrameOffset + kVAChunkHeadSize + kVAExtraPrefixSize;

struct VAFileHeader {
    uint32_t tick = 0;     // system tick when the file was made
    double created = 0.0;  // local time as an automation date
    uint32_t first_frame_offset = 0;
    uint32_t index_offset = 0;  // 0: no index
    uint32_t first_video_ms = 0;
    uint32_t last_video_ms = 0;
    uint32_t first_video_number = 0;
    uint32_t video_frames = 0;
    uint32_t key_frames = 0;
};

// One key frame: its time stamp, the file offset of its header, its number.
struct VAIndexEntry {
    uint32_t timestamp_ms = 0;
    uint32_t offset = 0;
    uint32_t frame_number = 0;
};

struct VAChunkHead {
    uint32_t marker = 0;
    uint8_t type = 0;
    uint32_t length = 0;  // of the data that follows the head
};

void EncodeVAHeader(const VAFileHeader& header, uint8_t out[kVAHeaderSize]);
// False when the magic is not "VLAV".
bool DecodeVAHeader(const uint8_t in[kVAHeaderSize], VAFileHeader* header);

void EncodeVAChunkHead(const VAChunkHead& head, uint8_t out[kVAChunkHeadSize]);
VAChunkHead DecodeVAChunkHead(const uint8_t in[kVAChunkHeadSize]);

void EncodeVAIndexEntry(const VAIndexEntry& entry, uint8_t out[kVAIndexEntrySize]);
VAIndexEntry DecodeVAIndexEntry(const uint8_t in[kVAIndexEntrySize]);

}  // namespace record
