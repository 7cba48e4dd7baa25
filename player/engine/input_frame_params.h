// InputFrameParams: a frame record in the flat layout that frame input and
// the audio listener's callback use. The data stays the caller's and, like
// the record, is valid only during the call that hands it over.
#pragma once

#include <cstdint>

struct InputFrameParams {
    int32_t kind = 0;
    int32_t mediaType = 0;
    int32_t codecType = 0;
    int32_t aux1 = 0;
    uint32_t frameNumber = 0;
    int32_t frameType = 0;
    int64_t timestamp = 0;
    const uint8_t* data = nullptr;
    uint32_t dataLength = 0;
    int32_t rate = 0;
    int32_t bitsPerSample = 0;
    int32_t aux2 = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t aux3 = 0;
    // The public record's two reserved values; the audio listener gives the
    // record's capacity in the first.
    int32_t reserved8 = 0;
    int32_t reserved10 = 0;
};
