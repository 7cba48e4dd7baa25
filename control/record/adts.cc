/*
 * Parses ADTS headers and steps through a buffer of consecutive AAC frames. AdtsReader::Next
 * relies on ReadAdtsHeader for both validation and the distance to the next frame, and
 * AudioSpecificConfig repacks the parsed fields for a container.
 */
#include "control/record/adts.h"

namespace record {

namespace {

constexpr uint32_t kSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                       22050, 16000, 12000, 11025, 8000,  7350};

}  // namespace

bool ReadAdtsHeader(const uint8_t* data, size_t size, AdtsHeader* header) {
    // The mask demands the sync bits and a zero layer but ignores the version bit, so MPEG-2 and
    // MPEG-4 headers both pass.
    if (data == nullptr || size < 7 || data[0] != 0xFF || (data[1] & 0xF6) != 0xF0) {
        return false;
    }
    const bool has_crc = (data[1] & 0x01) == 0;
    const uint8_t index = (data[2] >> 2) & 0x0F;
    // The 13-bit length is spread over three bytes as 2, 8 and 3 bits.
    const size_t frame_size =
        (static_cast<size_t>(data[3] & 0x03) << 11) | (size_t{data[4]} << 3) | (data[5] >> 5);
    const size_t header_size = has_crc ? 9 : 7;
    const int raw_blocks = data[6] & 0x03;
    if (index >= 13 || frame_size <= header_size || frame_size > size || raw_blocks != 0) {
        return false;
    }
    header->object_type = static_cast<uint8_t>((data[2] >> 6) + 1);
    header->frequency_index = index;
    header->channel_config = static_cast<uint8_t>(((data[2] & 0x01) << 2) | (data[3] >> 6));
    header->sample_rate = kSampleRates[index];
    header->header_size = header_size;
    header->frame_size = frame_size;
    return true;
}

std::array<uint8_t, 2> AudioSpecificConfig(const AdtsHeader& header) {
    // Packs five bits of object type, four of frequency index and four of channels: type 2, index
    // 4 and 2 channels give 0x12 0x10.
    return {static_cast<uint8_t>(header.object_type << 3 | header.frequency_index >> 1),
            static_cast<uint8_t>((header.frequency_index & 1) << 7 | header.channel_config << 3)};
}

bool AdtsReader::Next(AacFrame* frame, AdtsHeader* header) {
    if (!ReadAdtsHeader(data_ + at_, size_ - at_, header)) {
        return false;
    }
    // The frame points into the caller's buffer, which must outlive it. The position moves only on
    // success, so after a failure further calls fail too.
    frame->data = data_ + at_ + header->header_size;
    frame->size = header->frame_size - header->header_size;
    at_ += header->frame_size;
    return true;
}

}  // namespace record
