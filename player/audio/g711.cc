/*
 * Converts single samples between 16-bit PCM and the two G.711 laws, and between the laws without
 * going through PCM. The encoders scale the sample down, find its segment, pack segment and four
 * step bits, and apply the sign and bit inversion with one XOR mask; the decoders undo this. The
 * transcoders use two tables built at compile time from piecewise formulas. No function keeps
 * state.
 */
#include "player/audio/g711.h"

#include <array>

namespace {

constexpr int16_t kAlawSegmentEnds[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
constexpr int16_t kUlawSegmentEnds[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
constexpr int kUlawBias = 33;  // 0x84 before the shift by 2
constexpr int kUlawClip = 8159;

// Entries are 1-based, from 1 to 128; transcodeUlawToAlaw subtracts the 1.
constexpr std::array<uint8_t, 128> makeUlawToAlaw() {
    std::array<uint8_t, 128> t{};
    for (int i = 0; i < 128; ++i) {
        int v = 0;
        if (i < 16) {
            v = i / 2 + 1;
        } else if (i < 32) {
            v = i - 7;
        } else if (i < 36) {
            v = 2 * i - 39;
        } else if (i < 48) {
            v = i - 3;
        } else if (i < 50) {
            v = 2 * i - 50;
        } else if (i < 64) {
            v = i - 1;
        } else if (i < 81) {
            v = i;
        } else {
            v = i + 1;
        }
        t[i] = static_cast<uint8_t>(v);
    }
    return t;
}

constexpr std::array<uint8_t, 128> makeAlawToUlaw() {
    std::array<uint8_t, 128> t{};
    for (int i = 0; i < 128; ++i) {
        int v = 0;
        if (i < 8) {
            v = 2 * i + 1;
        } else if (i < 24) {
            v = i + 8;
        } else if (i < 32) {
            v = i / 2 + 20;
        } else if (i < 44) {
            v = i + 4;
        } else if (i < 48) {
            v = i / 2 + 26;
        } else if (i < 63) {
            v = i + 2;
        } else if (i < 80) {
            v = i + 1;
        } else {
            v = i;
        }
        t[i] = static_cast<uint8_t>(v);
    }
    return t;
}

constexpr std::array<uint8_t, 128> kUlawToAlaw = makeUlawToAlaw();
constexpr std::array<uint8_t, 128> kAlawToUlaw = makeAlawToUlaw();

}  // namespace

// Ends are inclusive; 8 means the value lies above the last one.
int findSegment(int value, const int16_t ends[8]) {
    for (int i = 0; i < 8; ++i) {
        if (value <= ends[i]) {
            return i;
        }
    }
    return 8;
}

uint8_t encodeAlawSample(int16_t sample) {
    // Sample 1000 gives v 125, segment 2, step bits 15, so 0x2F, and 0xFA after the mask. Decoding
    // 0xFA gives 1008.
    int v = sample >> 3;
    int mask = 0xD5;
    if (sample < 0) {
        mask = 0x55;
        // The extra -1 maps -32768 to 4095, still inside the last segment, where plain negation
        // would give 4096.
        v = -v - 1;
    }
    const int seg = findSegment(v, kAlawSegmentEnds);
    if (seg >= 8) {
        return static_cast<uint8_t>(0x7F ^ mask);
    }
    // Segments 0 and 1 have the same step size, hence the same shift.
    const int shift = seg < 2 ? 1 : seg;
    return static_cast<uint8_t>(((seg << 4) | ((v >> shift) & 0x0F)) ^ mask);
}

int16_t decodeAlawSample(uint8_t code) {
    const int x = code ^ 0x55;
    int t = (x & 0x0F) << 4;
    const int seg = (x & 0x70) >> 4;
    if (seg == 0) {
        // Half a step, so the result is the middle of the interval.
        t += 8;
    } else {
        t = (t + 0x108) << (seg - 1);
    }
    return static_cast<int16_t>((x & 0x80) ? t : -t);
}

uint8_t encodeUlawSample(int16_t sample) {
    int v = sample >> 2;
    int mask = 0xFF;
    if (sample < 0) {
        mask = 0x7F;
        v = -v;
    }
    if (v > kUlawClip) {
        // The clipped value plus the bias is 8192, one above the last end, so the loudest samples
        // take the seg 8 branch: 0x80 for positive, 0x00 for negative.
        v = kUlawClip;
    }
    v += kUlawBias;
    const int seg = findSegment(v, kUlawSegmentEnds);
    if (seg >= 8) {
        return static_cast<uint8_t>(0x7F ^ mask);
    }
    // Sample 1000 gives 250, 283 with the bias, segment 3, step bits 1, so 0x31 and then 0xCE;
    // decoding that gives 988.
    return static_cast<uint8_t>(((seg << 4) | ((v >> (seg + 1)) & 0x0F)) ^ mask);
}

int16_t decodeUlawSample(uint8_t code) {
    const int x = ~code & 0xFF;
    int t = ((x & 0x0F) << 3) + 0x84;
    t <<= (x & 0x70) >> 4;
    return static_cast<int16_t>((x & 0x80) ? 0x84 - t : t - 0x84);
}

uint8_t transcodeAlawToUlaw(uint8_t code) {
    // The XOR removes sign and inversion, leaving an index of 0 to 127: 0xFA gives 47, the table
    // 49, the result 0xCE.
    if (code & 0x80) {
        return static_cast<uint8_t>(0xFF ^ kAlawToUlaw[code ^ 0xD5]);
    }
    return static_cast<uint8_t>(0x7F ^ kAlawToUlaw[code ^ 0x55]);
}

uint8_t transcodeUlawToAlaw(uint8_t code) {
    if (code & 0x80) {
        return static_cast<uint8_t>(0xD5 ^ (kUlawToAlaw[0xFF ^ code] - 1));
    }
    return static_cast<uint8_t>(0x55 ^ (kUlawToAlaw[0x7F ^ code] - 1));
}
