// Test-side writer of H.265 syntax: fixed-length and Exp-Golomb codes, RBSP trailing bits,
// and NAL units with emulation prevention and a start code.
#pragma once

#include <cstdint>
#include <vector>

namespace hevc_test {

class BitWriter {
public:
    // Writes the low bits of value, highest first; a width of 0 writes nothing, which ue relies on
    // for its empty prefix.
    void u(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; i--) {
            bit((value >> i) & 1);
        }
    }
    void bit(uint32_t b) {
        cur_ = static_cast<uint8_t>((cur_ << 1) | (b & 1));
        if (++nbits_ == 8) {
            bytes_.push_back(cur_);
            cur_ = 0;
            nbits_ = 0;
        }
    }
    // Writes v + 1 in binary after as many zeros as it has bits below its top one: 6 becomes 7,
    // binary 111, so 00111 is written.
    void ue(uint32_t v) {
        const uint64_t k = uint64_t{v} + 1;
        int len = 0;
        while ((k >> (len + 1)) != 0) {
            len++;
        }
        u(0, len);
        u(static_cast<uint32_t>(k), len + 1);
    }
    // Positive values take the odd codes and the others the even ones: 2 becomes 3, -2 becomes 4,
    // 0 stays 0.
    void se(int32_t v) { ue(v > 0 ? 2 * v - 1 : -2 * v); }
    void align_zero() {
        while (nbits_ != 0) {
            bit(0);
        }
    }
    // On an aligned writer this adds a whole byte, 0x80.
    void trailing() {
        bit(1);
        align_zero();
    }
    bool aligned() const { return nbits_ == 0; }
    // Holds complete bytes; up to seven pending bits are missing until the writer is aligned.
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint8_t cur_ = 0;
    int nbits_ = 0;
};

// Start code, two header bytes and the RBSP with emulation-prevention bytes inserted.
inline std::vector<uint8_t> nal_unit(int type, const std::vector<uint8_t>& rbsp, int tid = 0,
                                     int layer = 0) {
    std::vector<uint8_t> out = {0,
                                0,
                                0,
                                1,
                                static_cast<uint8_t>((type << 1) | (layer >> 5)),
                                static_cast<uint8_t>(((layer & 31) << 3) | (tid + 1))};
    // The count can start at 0 because the header's second byte holds tid + 1 and so is not zero.
    int zeros = 0;
    for (uint8_t b : rbsp) {
        // The inserted byte breaks the run, so counting restarts: 00 00 00 01 becomes 00 00 03 00
        // 01.
        if (zeros == 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

inline void append(std::vector<uint8_t>& dst, const std::vector<uint8_t>& src) {
    dst.insert(dst.end(), src.begin(), src.end());
}

}  // namespace hevc_test
