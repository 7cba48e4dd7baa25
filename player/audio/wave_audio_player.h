// WaveAudioPlayer: decodes each audio frame with the codec of its codec code
// into PCM, gathers the PCM and hands it to a WaveOutWriter in blocks of just
// over 5,000 bytes.
//
// Thread-safe: inputFrame on the feeding thread, the rest from any thread.
// The PCM lock guards the gathered PCM, which goes to the writer under it;
// the codec and the decode buffer belong to the feeding thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "player/audio/i_audio_codec.h"
#include "player/audio/i_audio_player.h"
#include "player/audio/wave_out_writer.h"
#include "player/engine/audio_format_info.h"

class WaveAudioPlayer : public IAudioPlayer {
public:
    static constexpr int32_t kPcmCapacity = 200000;
    static constexpr int32_t kDecodeCapacity = 102400;
    static constexpr int32_t kBlockUnit = 1000;  // blocks go out above 5 units

    WaveAudioPlayer();
    ~WaveAudioPlayer() override;

    void setReservedAudioOption(bool) override {}
    void setAudioFormat(const AudioFormatInfo* format) override;
    void setReservedAudioValue(int32_t) override {}
    void setReservedAudioFlag(int32_t) override {}
    int open() override;
    void close() override;
    int resume() override;
    int pause() override;
    int stop() override;
    int setVolume(int volume) override;
    int getVolume(int* volume) override;
    void clear() override;
    int inputFrame(const MediaFrame* frame) override;
    bool isEmpty() override;
    bool isFull() override;

private:
    void selectCodec(int codecCode);
    void followDecodedFormat(const MediaFrame& frame);
    int gather(int32_t length);
    void discardQueued();

    bool isOpened();

    std::mutex stateLock_;
    AudioFormatInfo format_;  // guarded by stateLock_
    bool opened_ = false;     // guarded by stateLock_
    std::mutex pcmLock_;
    std::unique_ptr<uint8_t[]> pcm_;  // guarded by pcmLock_
    int32_t filled_ = 0;              // guarded by pcmLock_
    WaveOutWriter writer_;
    int codecCode_ = 101;
    std::unique_ptr<IAudioCodec> codec_;
    // The rate and bits of the previous frame for this codec (-1: none yet).
    int lastRate_ = -1;
    int lastBits_ = -1;
    std::unique_ptr<uint8_t[]> decoded_;
};
