// VideoPictureSettings: video stream parameters and a 512-byte extra-data
// block, carried and copied; only width and height are given values here.
// A value type.
#pragma once

#include <cstdint>

class VideoPictureSettings {
public:
    static constexpr int kMaxExtraData = 512;

    VideoPictureSettings() = default;
    VideoPictureSettings(const VideoPictureSettings& other) { assign(other); }
    VideoPictureSettings& operator=(const VideoPictureSettings& other) { return assign(other); }

    VideoPictureSettings& assign(const VideoPictureSettings& other);

    VideoPictureSettings& setParam(int index, int value);  // params 1..4 and 7..12
    int getParam(int index) const;
    VideoPictureSettings& setWidth(int v) {
        width_ = v;
        return *this;
    }
    VideoPictureSettings& setHeight(int v) {
        height_ = v;
        return *this;
    }
    VideoPictureSettings& setParam5(uint16_t v) {
        param5_ = v;
        return *this;
    }
    VideoPictureSettings& setParam6(uint16_t v) {
        param6_ = v;
        return *this;
    }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    uint16_t getParam5() const { return param5_; }
    uint16_t getParam6() const { return param6_; }

    // False for null bytes or more than 512 (nothing changes then).
    bool setExtraData(const uint8_t* bytes, int length);
    const uint8_t* getExtraData() const { return extraData_; }
    int getExtraDataLength() const { return extraDataLength_; }

private:
    // params 1..4, then 7..12, by index - 1 (5 and 6 are 16-bit fields).
    int* slot(int index);

    int params1to4_[4] = {50, 50, 1, 100};
    int width_ = 50;
    int height_ = 50;
    uint16_t param5_ = 50;
    uint16_t param6_ = 50;
    int params7to12_[6] = {50, 50, 50, 50, 50, 50};
    uint8_t extraData_[kMaxExtraData] = {};
    int extraDataLength_ = 0;
};
