// InputFrameInfo: the frame record the public input path fills before each
// frame and the live player turns into a MediaFrame. Owns its buffer only
// when allocData made it. Used by one thread at a time.
#pragma once

#include <cstdint>

class InputFrameInfo {
public:
    InputFrameInfo() = default;
    ~InputFrameInfo();
    InputFrameInfo(const InputFrameInfo&) = delete;
    InputFrameInfo& operator=(const InputFrameInfo&) = delete;

    bool setName(const char* name);  // the MediaFrame rule
    const char* getName() const { return name_; }

    InputFrameInfo& setKind(int v) {
        kind_ = v;
        return *this;
    }
    InputFrameInfo& setMediaType(int v) {
        mediaType_ = v;
        return *this;
    }
    InputFrameInfo& setCodecType(int v) {
        codecType_ = v;
        return *this;
    }
    InputFrameInfo& setAux1(int v) {
        aux1_ = v;
        return *this;
    }
    InputFrameInfo& setFrameNumber(int v) {
        frameNumber_ = v;
        return *this;
    }
    InputFrameInfo& setFrameType(int v) {
        frameType_ = v;
        return *this;
    }
    InputFrameInfo& setTimestamp(int64_t v) {
        timestamp_ = v;
        return *this;
    }
    InputFrameInfo& setRate(int v) {
        rate_ = v;
        return *this;
    }
    InputFrameInfo& setBitsPerSample(int v) {
        bitsPerSample_ = v;
        return *this;
    }
    InputFrameInfo& setAux2(int v) {
        aux2_ = v;
        return *this;
    }
    InputFrameInfo& setWidth(int v) {
        width_ = v;
        return *this;
    }
    InputFrameInfo& setHeight(int v) {
        height_ = v;
        return *this;
    }
    InputFrameInfo& setAux3(int v) {
        aux3_ = v;
        return *this;
    }
    InputFrameInfo& setAux4(int v) {
        aux4_ = v;
        return *this;
    }
    InputFrameInfo& setAux5(int v) {
        aux5_ = v;
        return *this;
    }
    InputFrameInfo& setAux6(int v) {
        aux6_ = v;
        return *this;
    }

    int getKind() const { return kind_; }
    int getMediaType() const { return mediaType_; }
    int getCodecType() const { return codecType_; }
    int getAux1() const { return aux1_; }
    int getFrameNumber() const { return frameNumber_; }
    int getFrameType() const { return frameType_; }
    int64_t getTimestamp() const { return timestamp_; }
    const uint8_t* getData() const { return data_; }
    uint32_t getDataLength() const { return dataLength_; }
    int getRate() const { return rate_; }
    int getBitsPerSample() const { return bitsPerSample_; }
    int getAux2() const { return aux2_; }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int getAux3() const { return aux3_; }
    uint32_t getCapacity() const { return capacity_; }
    int getAux4() const { return aux4_; }
    int getAux5() const { return aux5_; }
    int getAux6() const { return aux6_; }
    bool getOwnsData() const { return ownsData_; }

    // Borrows the caller's bytes (an owned buffer is released first).
    void setDataRef(const uint8_t* data, uint32_t length);
    // False while any data pointer is present or memory runs out.
    bool allocData(uint32_t n);
    // False without a buffer or for more than its capacity.
    bool copyData(const uint8_t* source, uint32_t length);

private:
    void release();

    char name_[33] = {};
    int kind_ = 0;
    int mediaType_ = 0;
    int codecType_ = 0;
    int aux1_ = 0;
    int frameNumber_ = 0;
    int frameType_ = 0;
    int64_t timestamp_ = 0;
    uint8_t* data_ = nullptr;
    uint32_t dataLength_ = 0;
    int rate_ = 0;
    int bitsPerSample_ = 0;
    int aux2_ = 1;
    int width_ = 0;
    int height_ = 0;
    int aux3_ = 1;
    uint32_t capacity_ = 0;
    int aux4_ = 0;
    int aux5_ = 0;
    int aux6_ = 0;
    bool ownsData_ = false;
};
