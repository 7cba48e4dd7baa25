// G7231Coder: one G.723.1 coder in one role, chosen once by init: the
// encoder codes 240 samples (480 bytes) into one 24-octet 6.3 kbit/s frame;
// the decoder turns one frame of any type (24-octet 6.3 kbit/s, 20-octet
// 5.3 kbit/s, 4-octet SID, 1-octet untransmitted) into 240 samples, with
// concealment of damaged frames and comfort noise. Built on libavcodec's
// g723_1 codec; every object has its own state.
//
// Used by one thread at a time.
#pragma once

#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class G7231Coder {
public:
    enum Role : int32_t { kEncoder = 1, kDecoder = 2 };
    static constexpr int32_t kBlockBytes = 480;
    static constexpr int32_t kEncoderOutputBytes = 48;

    G7231Coder() = default;
    ~G7231Coder() { release(); }
    G7231Coder(const G7231Coder&) = delete;
    G7231Coder& operator=(const G7231Coder&) = delete;

    // True when the coder is ready for its role.
    bool init(int32_t role);
    // Encoder: codes the 480 bytes at data. Decoder: decodes the frame at
    // data, reading only the octets its type announces. False for null data,
    // before init, or when the codec refuses the input.
    bool processFrame(const uint8_t* data);
    const uint8_t* outputData() const { return output_; }
    // Encoder: the coded frame's size by its type; decoder: 480; else 0.
    int32_t outputSize() const;
    void release();

    // Octets of a frame by the type in the low two bits of its first octet.
    static int32_t frameSize(uint8_t firstOctet);

private:
    bool openCodec(int32_t role);
    bool encodeBlock(const uint8_t* data);
    bool decodeFrame(const uint8_t* data);

    uint8_t* output_ = nullptr;
    int32_t role_ = kDecoder;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    // One decoder input frame and libavcodec's input padding (64 octets).
    uint8_t packetBytes_[24 + 64] = {};
};
