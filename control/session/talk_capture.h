// Microphone capture for talk: 8000 Hz, 16-bit mono from the default capture
// device, turned chunk by chunk (320 bytes, 20 ms) into one talk packet: a
// DeviceFrameHeader (marker 0x727a, audio, frame number from 1, millisecond
// time stamp from the tick count and then +30 per packet, seconds since
// 1970, codec 3 G.711 A-law, 1 channel, 16 bits, 8000 Hz) and one A-law byte
// per sample.
//
// Threading: used by one thread at a time (the talk sender while it runs).
#pragma once

#include <cstdint>
#include <memory>

#include "netsdk/wire/frame_header.h"
#include "platform/audio/capture_device.h"

// ITU-T G.711 A-law of a 16-bit linear sample.
uint8_t G711EncodeALaw(int16_t sample);

class CTalkCapture {
public:
    static constexpr int kChunkSize = 320;
    static constexpr int kPacketBufferSize = 2048;
    static constexpr int kHeaderSize = int(device_frame::kHeaderSize);
    static constexpr uint32_t kStampStepMs = 30;

    CTalkCapture();
    virtual ~CTalkCapture();
    CTalkCapture(const CTalkCapture&) = delete;
    CTalkCapture& operator=(const CTalkCapture&) = delete;

    // Opens and starts the capture device; false when it cannot deliver
    // 8000 Hz 16-bit mono (nothing is left open then).
    bool Open();
    void Close();
    bool IsOpen() const { return device_ != nullptr; }
    // The next packet when a whole chunk has been recorded, else null. The
    // packet stays valid until the next call.
    const uint8_t* ReadPacket(int* length);
    // Encodes a chunk of 16-bit samples into the packet's payload; false (and
    // nothing done) unless bytes is positive, even and fits the packet.
    bool EncodeChunk(const uint8_t* bytes, int length);

private:
    std::unique_ptr<platform::audio::CaptureDevice> device_;
    std::unique_ptr<uint8_t[]> packet_;
    bool first_packet_ = true;
    uint32_t time_stamp_ = 0;
    uint32_t frame_number_ = 1;
    int sample_count_ = 0;
};
