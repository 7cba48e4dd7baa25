// The colour values of one video player (brightness, contrast, hue,
// saturation), kept doubled: a user value v of 0 to 100 is stored as 2 × v,
// anything else as the neutral 100 (user value 50).
//
// Thread-safe: setters on callers' threads, reads on the decoder thread.
#pragma once

#include <atomic>

enum class ColorValue { kBrightness, kContrast, kHue, kSaturation };

struct ColorValues {
    int brightness = 100;
    int contrast = 100;
    int hue = 100;
    int saturation = 100;
};

class VideoColor {
public:
    static constexpr int kNeutral = 100;

    void set(ColorValue which, int value) {
        slot(which) = value >= 0 && value <= 100 ? 2 * value : kNeutral;
    }
    int get(ColorValue which) const { return stored(which) / 2; }
    void reset() {
        for (auto* v : {&brightness_, &contrast_, &hue_, &saturation_}) {
            *v = kNeutral;
        }
    }
    // The stored values, as the colour adjustment takes them.
    ColorValues stored() const { return {brightness_, contrast_, hue_, saturation_}; }

private:
    std::atomic<int>& slot(ColorValue which) {
        switch (which) {
            case ColorValue::kBrightness:
                return brightness_;
            case ColorValue::kContrast:
                return contrast_;
            case ColorValue::kHue:
                return hue_;
            case ColorValue::kSaturation:
                break;
        }
        return saturation_;
    }
    int stored(ColorValue which) const { return const_cast<VideoColor*>(this)->slot(which); }

    std::atomic<int> brightness_{kNeutral};
    std::atomic<int> contrast_{kNeutral};
    std::atomic<int> hue_{kNeutral};
    std::atomic<int> saturation_{kNeutral};
};
