#include "player/audio/aac_codec.h"

#include <neaacdec.h>

#include "player/engine/audio_format_info.h"

namespace {

constexpr int32_t kAdtsHeaderBytes = 7;
// FAAD2's error for a sample buffer too small for the frame.
constexpr unsigned char kOutputTooSmall = 27;

uint8_t* mutableBytes(const uint8_t* p) {
    // FAAD2 only reads its input but declares it non-const.
    return const_cast<uint8_t*>(p);
}

}  // namespace

AacCodec::AacCodec() : decoder_(NeAACDecOpen()) {}

AacCodec::~AacCodec() {
    closeDecoder();
}

void AacCodec::closeDecoder() {
    if (decoder_) {
        NeAACDecClose(decoder_);
        decoder_ = nullptr;
    }
}

bool AacCodec::encode(const uint8_t*, int32_t, uint8_t*, int32_t*) {
    return false;
}

bool AacCodec::reset() {
    // A fresh handle: initialising the same handle twice would keep the old
    // decoder's filter bank and carry its state into the new stream.
    closeDecoder();
    decoder_ = NeAACDecOpen();
    configured_ = false;
    return true;
}

bool AacCodec::findAdtsFrame(const uint8_t* in, int32_t length, int32_t* offset, int32_t* size) {
    for (int32_t at = 0; length - at >= kAdtsHeaderBytes; ++at) {
        const uint8_t* h = in + at;
        if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0) {
            continue;
        }
        const int32_t frameLength = ((h[3] & 0x03) << 11) | (h[4] << 3) | (h[5] >> 5);
        if (frameLength < kAdtsHeaderBytes) {
            continue;  // not a frame: a length that cannot hold its own header
        }
        if (frameLength > length - at) {
            return false;
        }
        *offset = at;
        *size = frameLength;
        return true;
    }
    return false;
}

bool AacCodec::configure(const uint8_t* frame, int32_t size) {
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(decoder_);
    config->defObjectType = LC;
    config->outputFormat = FAAD_FMT_16BIT;
    config->dontUpSampleImplicitSBR = 1;
    NeAACDecSetConfiguration(decoder_, config);
    unsigned long rate = 0;
    unsigned char channels = 0;
    if (NeAACDecInit(decoder_, mutableBytes(frame), static_cast<unsigned long>(size), &rate,
                     &channels) < 0) {
        // A failed initialisation may keep what it allocated in the handle,
        // and the next one would leak it: the next try gets a fresh handle.
        reset();
        return false;
    }
    sampleRate_ = static_cast<uint32_t>(rate);
    channels_ = channels;
    configured_ = true;
    return true;
}

bool AacCodec::decode(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t* outLength) {
    if (!decoder_ || !in || !out || !outLength || inLength <= 0 || *outLength <= 0) {
        return false;
    }
    const int32_t capacity = *outLength;
    int32_t offset = 0;
    int32_t size = 0;
    if (!configured_ &&
        (!findAdtsFrame(in, inLength, &offset, &size) || !configure(in + offset, size))) {
        return false;
    }
    int32_t written = 0;
    for (int32_t at = 0; findAdtsFrame(in + at, inLength - at, &offset, &size);) {
        const uint8_t* frame = in + at + offset;
        at += offset + size;
        NeAACDecFrameInfo info{};
        void* samples = out + written;
        NeAACDecDecode2(decoder_, &info, mutableBytes(frame), static_cast<unsigned long>(size),
                        &samples, static_cast<unsigned long>(capacity - written));
        if (info.error == kOutputTooSmall) {
            break;
        }
        if (info.error == 0 && info.samples > 0) {
            written += static_cast<int32_t>(info.samples * 2);
            sampleRate_ = static_cast<uint32_t>(info.samplerate);
            channels_ = info.channels;
        }
    }
    *outLength = written;
    return true;
}

void AacCodec::getOutputFormat(AudioFormatInfo& format) {
    const uint16_t blockAlign = static_cast<uint16_t>(channels_ * 16 / 8);
    format.setFormatTag(1)
        .setChannels(channels_)
        .setSamplesPerSec(sampleRate_)
        .setBitsPerSample(16)
        .setAvgBytesPerSec(sampleRate_ * blockAlign)
        .setBlockAlign(blockAlign)
        .setExtraSize(0);
}

void AacCodec::setInputFormat(const AudioFormatInfo& format) {
    sampleRate_ = format.getSamplesPerSec();
    channels_ = static_cast<uint8_t>(format.getChannels());
}
