// What the fuzz targets share: a reader that takes little-endian values and
// byte runs from the front of an input (zeros once it is used up), and a file
// in memory for the readers that want a path.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

namespace fuzz {

class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : data_(data), left_(size) {}

    bool empty() const { return left_ == 0; }
    size_t left() const { return left_; }

    uint8_t u8() { return static_cast<uint8_t>(take(1)); }
    uint16_t u16() { return static_cast<uint16_t>(take(2)); }
    uint32_t u32() { return static_cast<uint32_t>(take(4)); }
    // A value in [0, bound), bound > 0.
    uint32_t below(uint32_t bound) { return u32() % bound; }
    // Up to n bytes (fewer at the end of the input).
    std::span<const uint8_t> bytes(size_t n) {
        n = std::min(n, left_);
        std::span<const uint8_t> run(data_, n);
        data_ += n;
        left_ -= n;
        return run;
    }
    std::span<const uint8_t> rest() { return bytes(left_); }
    // A run whose length is read first (u16, so at most 65535 bytes).
    std::span<const uint8_t> sized() { return bytes(u16()); }
    std::string text(size_t n) {
        const std::span<const uint8_t> run = bytes(n);
        return std::string(run.begin(), run.end());
    }

private:
    uint64_t take(int n) {
        uint64_t value = 0;
        for (int i = 0; i < n && left_ > 0; ++i, ++data_, --left_) {
            value |= uint64_t{*data_} << (8 * i);
        }
        return value;
    }

    const uint8_t* data_;
    size_t left_;
};

// A file that lives in memory; its path opens it again for readers that
// take a file name.
class MemoryFile {
public:
    MemoryFile() : fd_(memfd_create("fuzz-input", 0)) {}
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the contents; false when the file cannot hold them.
    bool assign(const uint8_t* data, size_t size) {
        if (fd_ < 0 || ftruncate(fd_, 0) != 0) {
            return false;
        }
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

// Text right in front of a page that cannot be read, so that a parser built
// without the sanitizers (TinyXML, pugixml) crashes at once when it reads past
// the end. Holds up to kCapacity bytes and the terminator.
class GuardedText {
public:
    static constexpr size_t kCapacity = 1 << 20;

    GuardedText() {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_ = (kCapacity + 1 + page_ - 1) / page_ * page_ + page_;
        void* pages =
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = pages == MAP_FAILED ? nullptr : static_cast<char*>(pages);
        if (base_ && mprotect(base_ + size_ - page_, page_, PROT_NONE) != 0) {
            std::abort();
        }
    }
    ~GuardedText() {
        if (base_) {
            munmap(base_, size_);
        }
    }
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;

    // The bytes (cut at kCapacity) and a terminator, ending where the guard begins.
    const char* place(std::span<const uint8_t> bytes) {
        const size_t n = std::min(bytes.size(), kCapacity);
        char* at = base_ + size_ - page_ - (n + 1);
        std::memcpy(at, bytes.data(), n);
        at[n] = '\0';
        return at;
    }

private:
    char* base_ = nullptr;
    size_t page_ = 0;
    size_t size_ = 0;
};

// Reads every byte of a run that a library hands out, so that a pointer or
// length it got wrong is reported where it is handed over.
inline uint32_t touch(const void* data, size_t size) {
    const auto* bytes = static_cast<const volatile uint8_t*>(data);
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i) {
        sum += bytes[i];
    }
    return sum;
}

}  // namespace fuzz
