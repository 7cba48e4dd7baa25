// MediaFrame: the engine's one frame object. Its payload is either borrowed
// (setDataRef; the caller keeps it alive) or owned (allocData; freed by
// freeData and the destructor). The private-info block is always borrowed.
// A value record used by one thread at a time.
#pragma once

#include <cstdint>

class MediaFrame {
public:
    static constexpr int kMaxName = 32;

    MediaFrame() = default;
    ~MediaFrame();
    MediaFrame(const MediaFrame&) = delete;
    MediaFrame& operator=(const MediaFrame&) = delete;

    // False for null or more than 32 characters (the name is kept).
    bool setName(const char* name);
    const char* getName() const { return name_; }

    MediaFrame& setKind(int v) {
        kind_ = v;
        return *this;
    }
    MediaFrame& setMediaType(int v) {
        mediaType_ = v;
        return *this;
    }
    MediaFrame& setCodecType(int v) {
        codecType_ = v;
        return *this;
    }
    MediaFrame& setAux1(int v) {
        aux1_ = v;
        return *this;
    }
    MediaFrame& setFrameNumber(int v) {
        frameNumber_ = v;
        return *this;
    }
    MediaFrame& setFrameType(int v) {
        frameType_ = v;
        return *this;
    }
    MediaFrame& setTimestamp(int64_t v) {
        timestamp_ = v;
        return *this;
    }
    MediaFrame& setAux64(int64_t v) {
        aux64_ = v;
        return *this;
    }
    MediaFrame& setBitsPerSample(int v) {
        bitsPerSample_ = v;
        return *this;
    }
    MediaFrame& setAux2(int v) {
        aux2_ = v;
        return *this;
    }
    MediaFrame& setWidth(int v) {
        width_ = v;
        return *this;
    }
    MediaFrame& setHeight(int v) {
        height_ = v;
        return *this;
    }
    MediaFrame& setAux3(int v) {
        aux3_ = v;
        return *this;
    }
    MediaFrame& setRate(int v) {
        rate_ = v;
        return *this;
    }
    MediaFrame& setDiscontinuity(bool v) {
        discontinuity_ = v;
        return *this;
    }
    MediaFrame& setAux4(int v) {
        aux4_ = v;
        return *this;
    }
    MediaFrame& setAux5(int v) {
        aux5_ = v;
        return *this;
    }
    MediaFrame& setAux6(int v) {
        aux6_ = v;
        return *this;
    }
    // The length is kept as an unsigned byte.
    MediaFrame& setPrivateInfo(const uint8_t* info, int length);

    int getKind() const { return kind_; }
    int getMediaType() const { return mediaType_; }
    int getCodecType() const { return codecType_; }
    int getAux1() const { return aux1_; }
    int getFrameNumber() const { return frameNumber_; }
    int getFrameType() const { return frameType_; }
    int64_t getTimestamp() const { return timestamp_; }
    int64_t getAux64() const { return aux64_; }
    int getBitsPerSample() const { return bitsPerSample_; }
    int getAux2() const { return aux2_; }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int getAux3() const { return aux3_; }
    int getRate() const { return rate_; }
    bool getDiscontinuity() const { return discontinuity_; }
    int getAux4() const { return aux4_; }
    int getAux5() const { return aux5_; }
    int getAux6() const { return aux6_; }
    const uint8_t* getData() const { return data_; }
    uint8_t* getData() { return data_; }
    uint32_t getDataLength() const { return dataLength_; }
    uint32_t getCapacity() const { return capacity_; }
    const uint8_t* getPrivateInfo() const { return privateInfo_; }
    int getPrivateInfoLength() const { return privateInfoLength_; }

    bool isVideo() const { return mediaType_ == 1; }
    bool isKeyVideo() const { return mediaType_ == 1 && frameType_ == 1; }

    // False when the frame owns a buffer already or memory runs out.
    bool allocData(uint32_t n);
    void freeData();
    // False for null; only for frames that own no buffer.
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

    char name_[kMaxName + 1] = {};
    int kind_ = 0;
    int mediaType_ = 0;
    int codecType_ = 255;
    int aux1_ = 0;
    int frameNumber_ = 0;
    int frameType_ = 0;
    int64_t timestamp_ = 0;
    int64_t aux64_ = 0;
    int bitsPerSample_ = 0;
    int aux2_ = 1;
    int width_ = 0;
    int height_ = 0;
    int aux3_ = 1;
    int rate_ = 0;
    bool discontinuity_ = false;
    uint8_t* data_ = nullptr;
    uint32_t dataLength_ = 0;
    uint32_t capacity_ = 0;
    int privateInfoLength_ = 0;
    const uint8_t* privateInfo_ = nullptr;
    int aux4_ = 0;
    int aux5_ = 0;
    int aux6_ = 0;
};
