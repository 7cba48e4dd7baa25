// MediaFrame: the engine's one frame object, its record (MediaFrameInfo) and
// its payload. The payload is either borrowed (setDataRef; the caller keeps
// it alive) or owned (allocData; freed by freeData and the destructor). The
// private-info block is always borrowed. Used by one thread at a time.
#pragma once

#include <cstdint>

#include "player/engine/codec_codes.h"
#include "player/engine/media_frame_info.h"

class MediaFrame : public MediaFrameFields<MediaFrame> {
public:
    MediaFrame() = default;
    ~MediaFrame();
    MediaFrame(const MediaFrame&) = delete;
    MediaFrame& operator=(const MediaFrame&) = delete;

    // Every field but the payload and the private-info block.
    MediaFrame& setInfo(const MediaFrameInfo& info) {
        info_ = info;
        return *this;
    }
    // The length is kept as an unsigned byte.
    MediaFrame& setPrivateInfo(const uint8_t* info, int length);

    const uint8_t* getData() const { return data_; }
    uint8_t* getData() { return data_; }
    uint32_t getDataLength() const { return dataLength_; }
    uint32_t getCapacity() const { return capacity_; }
    const uint8_t* getPrivateInfo() const { return privateInfo_; }
    int getPrivateInfoLength() const { return privateInfoLength_; }

    bool isVideo() const { return info_.mediaType == media::kVideo; }
    bool isKeyVideo() const { return isVideo() && info_.frameType == frame_type::kKey; }

    // False when the frame owns a buffer already or memory runs out.
    bool allocData(uint32_t n);
    void freeData();
    // False for null; an owned buffer is released first.
    bool setDataRef(const uint8_t* data, uint32_t length);
    // False for null, no owned buffer or more than its capacity.
    bool copyData(const uint8_t* source, uint32_t length);

    // Copies every field and borrows the other frame's payload.
    void assignShallow(const MediaFrame& other);
    // Copies every field and the payload into an owned buffer; false when the
    // buffer cannot be made.
    bool assignDeep(const MediaFrame& other);

private:
    void copyFields(const MediaFrame& other);
    bool ownsData() const { return data_ && capacity_ > 0; }

    uint8_t* data_ = nullptr;
    uint32_t dataLength_ = 0;
    uint32_t capacity_ = 0;
    int privateInfoLength_ = 0;
    const uint8_t* privateInfo_ = nullptr;
};
