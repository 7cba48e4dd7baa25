// ADTS framing of AAC audio as devices send it: the header fields the
// containers need, the AudioSpecificConfig built from them, and a reader
// that walks the ADTS frames of a payload and yields their raw data.
//
// Stateless apart from the reader, which one thread uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace record {

constexpr uint32_t kAacFrameSamples = 1024;

struct AdtsHeader {
    uint8_t object_type = 0;  // MPEG-4 audio object type (profile + 1)
    uint8_t frequency_index = 0;
    uint8_t channel_config = 0;
    uint32_t sample_rate = 0;
    size_t header_size = 0;  // 7, or 9 with a CRC
    size_t frame_size = 0;   // header included
};

// Reads the ADTS header at data; false when the bytes are not one (no
// sync word, a reserved frequency, a frame longer than size, or a frame
// that carries more than one raw data block).
bool ReadAdtsHeader(const uint8_t* data, size_t size, AdtsHeader* header);

// The two-byte AudioSpecificConfig of the stream the header belongs to.
std::array<uint8_t, 2> AudioSpecificConfig(const AdtsHeader& header);

struct AacFrame {
    const uint8_t* data = nullptr;  // raw data, ADTS header stripped
    size_t size = 0;
};

class AdtsReader {
public:
    AdtsReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}
    // The next whole ADTS frame; false at the end or at bytes that are not one.
    bool Next(AacFrame* frame, AdtsHeader* header);

private:
    const uint8_t* const data_;
    const size_t size_;
    size_t at_ = 0;
};

}  // namespace record
