// Test helper: writes H.264 and H.265 syntax elements MSB first and wraps
// them into an escaped Annex B NAL unit.
#pragma once

#include <cstdint>
#include <vector>

namespace decode_test {

class BitWriter {
public:
    BitWriter& u(int bits, uint64_t value) {
        for (int i = bits - 1; i >= 0; --i) {
            put((value >> i) & 1);
        }
        return *this;
    }
    BitWriter& ue(uint64_t value) {
        uint64_t code = value + 1;
        int length = 0;
        while ((code >> length) > 1) {
            ++length;
        }
        u(length, 0);
        return u(length + 1, code);
    }
    BitWriter& se(int64_t value) {
        return ue(value > 0 ? 2 * static_cast<uint64_t>(value) - 1
                            : 2 * static_cast<uint64_t>(-value));
    }
    // rbsp_stop_one_bit and alignment.
    std::vector<uint8_t> rbsp() const {
        BitWriter copy = *this;
        copy.put(1);
        while (copy.bits_ % 8) {
            copy.put(0);
        }
        return copy.bytes_;
    }
    // The bits written, zero-padded to whole bytes (no stop bit added).
    std::vector<uint8_t> bytes() const { return bytes_; }
    // 00 00 00 01, the header byte, then the escaped RBSP.
    std::vector<uint8_t> nal(uint8_t header) const { return escapedNal({header}, rbsp()); }
    // 00 00 00 01, the header bytes, then the payload with emulation
    // prevention bytes inserted.
    static std::vector<uint8_t> escapedNal(const std::vector<uint8_t>& header,
                                           const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> out = {0, 0, 0, 1};
        out.insert(out.end(), header.begin(), header.end());
        int zeros = 0;
        for (uint8_t b : payload) {
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    void put(int bit) {
        if (bits_ % 8 == 0) {
            bytes_.push_back(0);
        }
        if (bit) {
            bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
        }
        ++bits_;
    }

    std::vector<uint8_t> bytes_;
    size_t bits_ = 0;
};

}  // namespace decode_test
