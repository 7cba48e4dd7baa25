/*
 * Holds numbered picture parameters and a block of extra bytes, and copies the record field by
 * field. Reads and writes of numbered parameters both go through slot, so an index it refuses is
 * ignored on write and reads as 0.
 */
#include "player/engine/video_picture_settings.h"

#include <cstring>

// Index 4 lands on params1to4_[3] and 12 on params7to12_[5]; 0, 5, 6 and 13 give null, which
// callers must test.
int* VideoPictureSettings::slot(int index) {
    if (index >= 1 && index <= 4) {
        return &params1to4_[index - 1];
    }
    if (index >= 7 && index <= 12) {
        return &params7to12_[index - 7];
    }
    return nullptr;
}

VideoPictureSettings& VideoPictureSettings::setParam(int index, int value) {
    if (int* p = slot(index)) {
        *p = value;
    }
    return *this;
}

int VideoPictureSettings::getParam(int index) const {
    int* p = const_cast<VideoPictureSettings*>(this)->slot(index);
    return p ? *p : 0;
}

bool VideoPictureSettings::setExtraData(const uint8_t* bytes, int length) {
    if (!bytes || length < 0 || length > kMaxExtraData) {
        return false;
    }
    // Bytes past length keep what a longer earlier block left, so readers must stop at
    // getExtraDataLength.
    std::memcpy(extraData_, bytes, static_cast<size_t>(length));
    extraDataLength_ = length;
    return true;
}

VideoPictureSettings& VideoPictureSettings::assign(const VideoPictureSettings& other) {
    if (this != &other) {
        std::memcpy(params1to4_, other.params1to4_, sizeof(params1to4_));
        width_ = other.width_;
        height_ = other.height_;
        param5_ = other.param5_;
        param6_ = other.param6_;
        std::memcpy(params7to12_, other.params7to12_, sizeof(params7to12_));
        std::memcpy(extraData_, other.extraData_, sizeof(extraData_));
        extraDataLength_ = other.extraDataLength_;
    }
    return *this;
}
