// InputFrameInfo: the frame record the public input path fills before each
// frame: its MediaFrameInfo, which the live player hands on whole, and the
// caller's payload. Owns its buffer only when allocData made it. Used by one
// thread at a time.
#pragma once

#include <cstdint>

#include "player/engine/media_frame_info.h"

class InputFrameInfo : public MediaFrameFields<InputFrameInfo> {
public:
    // A new record's codec is 0 (a new MediaFrame's is none, 255).
    InputFrameInfo() { info_.codecType = 0; }
    ~InputFrameInfo();
    InputFrameInfo(const InputFrameInfo&) = delete;
    InputFrameInfo& operator=(const InputFrameInfo&) = delete;

    const uint8_t* getData() const { return data_; }
    uint32_t getDataLength() const { return dataLength_; }
    uint32_t getCapacity() const { return capacity_; }
    bool getOwnsData() const { return ownsData_; }

    // Borrows the caller's bytes (an owned buffer is released first).
    void setDataRef(const uint8_t* data, uint32_t length);
    // False while any data pointer is present or memory runs out.
    bool allocData(uint32_t n);
    // False without a buffer or for more than its capacity.
    bool copyData(const uint8_t* source, uint32_t length);

private:
    void release();

    uint8_t* data_ = nullptr;
    uint32_t dataLength_ = 0;
    uint32_t capacity_ = 0;
    bool ownsData_ = false;
};
