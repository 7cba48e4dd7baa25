// MediaFrameInfo: everything the library knows of one compressed frame but
// its payload. The input path fills it once from the frame's header; the
// frame handed to the players, the video player's queued copy, the decoded
// picture and the decode callbacks all carry this one record, copied whole.
// A value type.
#pragma once

#include <cstdint>
#include <cstring>

#include "player/engine/codec_codes.h"

struct MediaFrameInfo {
    static constexpr int kMaxName = 32;

    // False for null or more than 32 characters (the name is kept).
    bool setName(const char* text) {
        if (!text || std::strlen(text) > kMaxName) {
            return false;
        }
        std::strcpy(name, text);
        return true;
    }

    char name[kMaxName + 1] = {};  // a label, copied, never interpreted
    int kind = 0;                  // frame_kind
    int mediaType = 0;             // media
    int codecType = codec::kNone;  // the internal codec code
    int aux1 = 0;
    int frameNumber = 0;
    int frameType = 0;      // frame_type; audio carries what the input gave
    int64_t timestamp = 0;  // microseconds
    int64_t aux64 = 0;
    int bitsPerSample = 0;
    int aux2 = 1;
    int width = 0;
    int height = 0;
    int aux3 = 1;
    int rate = 0;  // frames or samples per second
    bool discontinuity = false;
    int aux4 = 0;
    int aux5 = 0;
    int aux6 = 0;
};

// The named accessors of a frame record, for the classes that carry one
// (MediaFrame, InputFrameInfo). Setters return the carrier, so that calls
// chain.
template <class Self>
class MediaFrameFields {
public:
    // Every field as one record.
    const MediaFrameInfo& info() const { return info_; }

    // False for null or more than 32 characters (the name is kept).
    bool setName(const char* name) { return info_.setName(name); }
    const char* getName() const { return info_.name; }

    Self& setKind(int v) {
        info_.kind = v;
        return self();
    }
    Self& setMediaType(int v) {
        info_.mediaType = v;
        return self();
    }
    Self& setCodecType(int v) {
        info_.codecType = v;
        return self();
    }
    Self& setAux1(int v) {
        info_.aux1 = v;
        return self();
    }
    Self& setFrameNumber(int v) {
        info_.frameNumber = v;
        return self();
    }
    Self& setFrameType(int v) {
        info_.frameType = v;
        return self();
    }
    Self& setTimestamp(int64_t v) {
        info_.timestamp = v;
        return self();
    }
    Self& setAux64(int64_t v) {
        info_.aux64 = v;
        return self();
    }
    Self& setBitsPerSample(int v) {
        info_.bitsPerSample = v;
        return self();
    }
    Self& setAux2(int v) {
        info_.aux2 = v;
        return self();
    }
    Self& setWidth(int v) {
        info_.width = v;
        return self();
    }
    Self& setHeight(int v) {
        info_.height = v;
        return self();
    }
    Self& setAux3(int v) {
        info_.aux3 = v;
        return self();
    }
    Self& setRate(int v) {
        info_.rate = v;
        return self();
    }
    Self& setDiscontinuity(bool v) {
        info_.discontinuity = v;
        return self();
    }
    Self& setAux4(int v) {
        info_.aux4 = v;
        return self();
    }
    Self& setAux5(int v) {
        info_.aux5 = v;
        return self();
    }
    Self& setAux6(int v) {
        info_.aux6 = v;
        return self();
    }

    int getKind() const { return info_.kind; }
    int getMediaType() const { return info_.mediaType; }
    int getCodecType() const { return info_.codecType; }
    int getAux1() const { return info_.aux1; }
    int getFrameNumber() const { return info_.frameNumber; }
    int getFrameType() const { return info_.frameType; }
    int64_t getTimestamp() const { return info_.timestamp; }
    int64_t getAux64() const { return info_.aux64; }
    int getBitsPerSample() const { return info_.bitsPerSample; }
    int getAux2() const { return info_.aux2; }
    int getWidth() const { return info_.width; }
    int getHeight() const { return info_.height; }
    int getAux3() const { return info_.aux3; }
    int getRate() const { return info_.rate; }
    bool getDiscontinuity() const { return info_.discontinuity; }
    int getAux4() const { return info_.aux4; }
    int getAux5() const { return info_.aux5; }
    int getAux6() const { return info_.aux6; }

protected:
    MediaFrameInfo info_;

private:
    Self& self() { return static_cast<Self&>(*this); }
};
