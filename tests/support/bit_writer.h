// Test-side writer of H.264 and H.265 syntax: fixed-length and Exp-Golomb
// codes written most significant bit first, RBSP trailing bits, and NAL units
// with emulation prevention and a start code. Every writing call takes the
// value first, then its width, and returns the writer so that calls chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

class BitWriter {
public:
    // value in its low `bits` bits.
    BitWriter& u(uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            bit((value >> i) & 1);
        }
        return *this;
    }
    BitWriter& bit(uint64_t b) {
        if (bits_ % 8 == 0) {
            bytes_.push_back(0);
        }
        if (b & 1) {
            bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
        }
        ++bits_;
        return *this;
    }
    BitWriter& ue(uint64_t value) {
        const uint64_t code = value + 1;
        int length = 0;
        while ((code >> (length + 1)) != 0) {
            ++length;
        }
        u(0, length);
        return u(code, length + 1);
    }
    BitWriter& se(int64_t value) {
        return ue(value > 0 ? 2 * static_cast<uint64_t>(value) - 1
                            : 2 * (0 - static_cast<uint64_t>(value)));
    }
    BitWriter& align_zero() {
        while (!aligned()) {
            bit(0);
        }
        return *this;
    }
    // rbsp_stop_one_bit and alignment.
    BitWriter& trailing() {
        bit(1);
        return align_zero();
    }
    bool aligned() const { return bits_ % 8 == 0; }
    // The bits written, the last byte padded with zero bits.
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // The bits written with trailing bits, leaving this writer as it is.
    std::vector<uint8_t> rbsp() const {
        BitWriter copy = *this;
        return copy.trailing().bytes_;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t bits_ = 0;
};

// 00 00 00 01, the header bytes, then the payload with emulation prevention
// bytes inserted.
inline std::vector<uint8_t> escapedNal(const std::vector<uint8_t>& header,
                                       const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out = {0, 0, 0, 1};
    out.insert(out.end(), header.begin(), header.end());
    int zeros = 0;
    for (uint8_t b : payload) {
        if (zeros == 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// An H.264 NAL unit: the one-byte header and the writer's RBSP.
inline std::vector<uint8_t> h264Nal(uint8_t header, const BitWriter& w) {
    return escapedNal({header}, w.rbsp());
}

// An H.265 NAL unit of the given type, temporal id and layer.
inline std::vector<uint8_t> nal_unit(int type, const std::vector<uint8_t>& rbsp, int tid = 0,
                                     int layer = 0) {
    return escapedNal({static_cast<uint8_t>((type << 1) | (layer >> 5)),
                       static_cast<uint8_t>(((layer & 31) << 3) | (tid + 1))},
                      rbsp);
}

inline void append(std::vector<uint8_t>& dst, const std::vector<uint8_t>& src) {
    dst.insert(dst.end(), src.begin(), src.end());
}

}  // namespace test_support
