// ByteBuffer: an owned byte array with a valid length, through which the file
// reader hands windows to the frame buffers. Used by one thread at a time.
#pragma once

#include <cstdint>

class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer() { release(); }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    // A zero-filled allocation of n bytes with length 0 (an allocation of
    // exactly n bytes is reused); false for n <= 0 or no memory.
    bool allocate(int n);
    // Frees the allocation; capacity and length keep their values.
    void release();
    // length := min(n, capacity).
    void setLength(unsigned n);
    // Copies n bytes to the start; false for null bytes, no allocation or
    // more than the capacity (nothing changes then).
    bool assign(const uint8_t* bytes, unsigned n);
    bool assign(const ByteBuffer& other) { return assign(other.data(), other.length()); }
    // Exchanges the contents of two buffers.
    void swap(ByteBuffer& other);

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    int capacity() const { return capacity_; }
    int length() const { return length_; }

private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    int capacity_ = 0;
    int length_ = 0;
};
