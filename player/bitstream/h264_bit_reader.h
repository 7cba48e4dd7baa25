// Reads an H.264 or H.265 RBSP bit by bit, most significant bit first, with the
// Exp-Golomb codes of the standard. Every read stays inside the byte bound:
// a read that would pass it fails, leaves the position where it was and
// yields 0.
//
// A value type used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>

class H264BitReader {
public:
    H264BitReader(const uint8_t* data, size_t byteBound) : data_(data), bitBound_(byteBound * 8) {}

    // u(n) for n from 1 to 32; other counts fail.
    uint32_t readBits(int count);
    // u(1).
    uint32_t readFlag() { return readBits(1); }
    // Skips count bits; when fewer are left it fails like a read and skips none.
    void skipBits(size_t count);
    // ue(v).
    uint32_t readUe();
    // se(v).
    int32_t readSe();

    size_t bitPosition() const { return position_; }
    // True once a read has failed.
    bool overrun() const { return overrun_; }

private:
    uint32_t bitAt(size_t position) const;

    const uint8_t* data_;
    size_t bitBound_;
    size_t position_ = 0;
    bool overrun_ = false;
};
