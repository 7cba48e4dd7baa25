/*
 * Copies the fields of an engine frame record into a plain parameter struct and passes that to the
 * registered callback before returning to the source.
 */
#include "player/audio/audio_listener.h"

#include "player/engine/input_frame_info.h"

void AudioListener::setCallback(void* user, Callback callback, void* user2) {
    user_ = user;
    callback_ = callback;
    user2_ = user2;
}

void AudioListener::onAudioFrame(const InputFrameInfo& frame) {
    if (!callback_) {
        return;
    }
    // Lives only until this function returns, so a callback that wants the record later must copy
    // it.
    InputFrameParams record;
    record.kind = frame.getKind();
    record.mediaType = frame.getMediaType();
    record.codecType = frame.getCodecType();
    record.aux1 = frame.getAux1();
    record.frameNumber = static_cast<uint32_t>(frame.getFrameNumber());
    record.frameType = frame.getFrameType();
    record.timestamp = frame.getTimestamp();
    record.data = frame.getData();
    record.dataLength = frame.getDataLength();
    record.rate = frame.getRate();
    record.bitsPerSample = frame.getBitsPerSample();
    record.aux2 = frame.getAux2();
    record.aux3 = frame.getAux3();
    // The frame's capacity travels in reserved8, converted to a signed 32-bit value.
    record.reserved8 = static_cast<int32_t>(frame.getCapacity());
    callback_(user_, &record, user2_);
}
