/*
 * Turns recorded microphone sound into talk packets, one for each full chunk. After a successful
 * Open, ReadPacket takes a chunk from the device, lets EncodeChunk write the payload behind the
 * header area and fills in the header last. Header and payload share one buffer, which is used
 * again for the next packet. EncodeChunk also sets the sample count and time stamp that the header
 * needs.
 */
#include "control/session/talk_capture.h"

#include <ctime>

#include "platform/audio/backend.h"
#include "platform/base/clock.h"

// The code is a sign, a segment and four bits, XORed with the mask. For 1000, value is 125,
// segment 2 (above 63, not above 127), shift 2 and code 0x2F; 0x2F ^ 0xD5 gives 0xFA.
uint8_t G711EncodeALaw(int16_t sample) {
    static const int kSegmentEnds[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int value = sample >> 3;  // the 13 most significant bits
    uint8_t mask = 0xD5;
    if (value < 0) {
        mask = 0x55;
        // The extra -1 keeps the lowest sample inside the table: -32768 becomes -4096 and then
        // 4095, the end of the last segment.
        value = -value - 1;
    }
    int segment = 0;
    while (segment < 8 && value > kSegmentEnds[segment]) {
        ++segment;
    }
    if (segment >= 8) {
        return 0x7F ^ mask;
    }
    const int shift = segment < 2 ? 1 : segment;
    const int code = segment << 4 | ((value >> shift) & 0x0F);
    return static_cast<uint8_t>(code ^ mask);
}

// The buffer starts zeroed because the first ReadPacket decodes a header from it before setting
// the fields.
CTalkCapture::CTalkCapture() : packet_(new uint8_t[kPacketBufferSize]()) {}

CTalkCapture::~CTalkCapture() {
    Close();
}

bool CTalkCapture::Open() {
    Close();
    first_packet_ = true;
    frame_number_ = 1;
    const platform::audio::PcmFormat format{1, 16, 8000};
    device_ = platform::audio::OpenDefaultCapture(format);
    if (!device_ || !(device_->Format() == format) || !device_->Start()) {
        Close();
        return false;
    }
    return true;
}

void CTalkCapture::Close() {
    if (device_) {
        device_->Stop();
        device_.reset();
    }
}

const uint8_t* CTalkCapture::ReadPacket(int* length) {
    uint8_t chunk[kChunkSize];
    // Without a full chunk nothing below runs, so frame numbers count only the packets returned.
    if (!device_ || !device_->ReadFrame(chunk, kChunkSize) || !EncodeChunk(chunk, kChunkSize)) {
        return nullptr;
    }
    uint8_t* p = packet_.get();
    DeviceFrameHeader header = device_frame::Decode(p);  // bytes 3 and 17 are left as they are
    header.marker = device_frame::kMarker;
    header.frame_type &= 0x80;  // audio; bit 7 is left as it is
    header.frame_number = frame_number_++;
    header.timestamp_ms = time_stamp_;
    header.seconds = static_cast<uint32_t>(std::time(nullptr));
    header.codec = device_frame::kG711A;
    header.format.audio.channels = 1;
    header.format.audio.bits_per_sample = 16;
    header.size.sample_rate = 8000;
    header.frame_rate = 0;
    header.reserved23 = 0;
    header.payload_length = static_cast<uint32_t>(sample_count_);
    device_frame::Encode(header, p);
    *length = sample_count_ + kHeaderSize;
    return p;
}

bool CTalkCapture::EncodeChunk(const uint8_t* bytes, int length) {
    if (!bytes || length <= 0 || length % 2 != 0 || length / 2 > kPacketBufferSize - kHeaderSize) {
        return false;
    }
    uint8_t* payload = packet_.get() + kHeaderSize;
    for (int i = 0; i < length / 2; ++i) {
        // Low byte first; the cast restores the sign, so FF FF is 65535 and then -1.
        payload[i] = G711EncodeALaw(static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
    }
    if (first_packet_) {
        time_stamp_ = platform::TickCount32();
        first_packet_ = false;
    } else {
        time_stamp_ += kStampStepMs;
    }
    sample_count_ = length / 2;
    return true;
}
