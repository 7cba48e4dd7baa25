/*
 * Converts the file header, chunk heads and index entries between structs and fixed byte offsets.
 * Encoders and decoders mirror each other, so an offset changed in one must change in the other or
 * existing files misread. Callers supply buffers of the full record size; only the file header is
 * checked on decoding, by its magic.
 */
#include "control/record/va_file_format.h"

#include <cstring>

#include "control/record/byte_order.h"

namespace record {

void EncodeVAHeader(const VAFileHeader& header, uint8_t out[kVAHeaderSize]) {
    // Clearing first gives the bytes no field covers, such as those between the magic and offset
    // 20, a fixed value.
    std::memset(out, 0, kVAHeaderSize);
    std::memcpy(out, kVAMagic, sizeof kVAMagic);
    StoreU32(out + 20, header.tick);
    StoreF64(out + 24, header.created);
    StoreU32(out + 32, header.first_frame_offset);
    StoreU32(out + 36, header.index_offset);
    StoreU32(out + 40, header.first_video_ms);
    StoreU32(out + 44, header.last_video_ms);
    StoreU32(out + 48, header.first_video_number);
    StoreU32(out + 52, header.video_frames);
    StoreU32(out + 56, header.key_frames);
}

bool DecodeVAHeader(const uint8_t in[kVAHeaderSize], VAFileHeader* header) {
    // Checked before any field is stored, so a mismatch leaves the caller's struct unchanged.
    if (std::memcmp(in, kVAMagic, sizeof kVAMagic) != 0) {
        return false;
    }
    header->tick = LoadU32(in + 20);
    header->created = LoadF64(in + 24);
    header->first_frame_offset = LoadU32(in + 32);
    header->index_offset = LoadU32(in + 36);
    header->first_video_ms = LoadU32(in + 40);
    header->last_video_ms = LoadU32(in + 44);
    header->first_video_number = LoadU32(in + 48);
    header->video_frames = LoadU32(in + 52);
    header->key_frames = LoadU32(in + 56);
    return true;
}

void EncodeVAChunkHead(const VAChunkHead& head, uint8_t out[kVAChunkHeadSize]) {
    std::memset(out, 0, kVAChunkHeadSize);
    StoreU32(out, head.marker);
    out[4] = head.type;
    StoreU32(out + 8, head.length);
}

VAChunkHead DecodeVAChunkHead(const uint8_t in[kVAChunkHeadSize]) {
    // Filled by position, so this relies on the struct's member order. The marker is returned
    // unchecked for the caller to judge.
    return {LoadU32(in), in[4], LoadU32(in + 8)};
}

void EncodeVAIndexEntry(const VAIndexEntry& entry, uint8_t out[kVAIndexEntrySize]) {
    StoreU32(out, entry.timestamp_ms);
    StoreU32(out + 4, entry.offset);
    StoreU32(out + 8, entry.frame_number);
}

VAIndexEntry DecodeVAIndexEntry(const uint8_t in[kVAIndexEntrySize]) {
    return {LoadU32(in), LoadU32(in + 4), LoadU32(in + 8)};
}

}  // namespace record
