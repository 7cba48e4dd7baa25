// Bytes in pages mapped for them alone: the buffer grows with what is
// appended, to twice its size at a time but never past the size it is told
// its content will reach, and all of it goes back to the system when it is
// released. A long device message gathered here costs memory only as it
// arrives, and nothing of it stays with the process's heap once it is
// gone, whatever the allocator's threshold for blocks of their own has
// grown to meanwhile. An account, where one is given, is asked for the
// pages before they are mapped and gets them back once they are unmapped.
//
// Not thread-safe: one thread uses a buffer at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace NETSDK {

// Where a buffer's pages are counted.
class CPageAccount {
public:
    // False refuses the pages.
    virtual bool Take(size_t bytes) = 0;
    virtual void Give(size_t bytes) = 0;

protected:
    ~CPageAccount() = default;
};

class CMappedBuffer {
public:
    // account: null counts the pages nowhere; otherwise it outlives the buffer.
    explicit CMappedBuffer(CPageAccount* account = nullptr) : account_(account) {}
    ~CMappedBuffer() { Release(); }
    CMappedBuffer(const CMappedBuffer&) = delete;
    CMappedBuffer& operator=(const CMappedBuffer&) = delete;

    // Appends length bytes, followed in the buffer by a zero byte. limit: the
    // size the content will reach, which the pages never exceed by more than
    // that byte and a page. False, with the buffer as it was, when the
    // content would pass limit or no pages can be had (also from the account).
    bool Append(const uint8_t* data, size_t length, size_t limit);
    // Unmaps the pages; the buffer is empty again.
    void Release();

    // True from the first Append to Release, also when nothing was appended.
    bool Holds() const { return pages_ != nullptr; }
    const uint8_t* data() const { return pages_; }
    size_t size() const { return size_; }
    // The bytes mapped for the buffer.
    size_t mapped() const { return mapped_; }

private:
    // Maps at least least bytes, more as the buffer grows, never past limit
    // and the zero byte.
    bool Grow(size_t least, size_t limit);
    // Maps bytes counted in the account; null when refused.
    void* Map(size_t bytes);
    void Unmap(void* pages, size_t bytes);

    CPageAccount* account_;
    uint8_t* pages_ = nullptr;
    size_t mapped_ = 0;
    size_t size_ = 0;
};

}  // namespace NETSDK
