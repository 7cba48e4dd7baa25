#include "netsdk/wire/mapped_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace NETSDK {
namespace {

size_t WholePages(size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

}  // namespace

bool CMappedBuffer::Append(const uint8_t* data, size_t length, size_t limit) {
    if (length > limit || size_ > limit - length) {
        return false;
    }
    // The zero byte after the content: mapped pages come cleared.
    if (size_ + length + 1 > mapped_ && !Grow(size_ + length + 1, limit)) {
        return false;
    }
    if (length > 0) {
        std::memcpy(pages_ + size_, data, length);
        size_ += length;
    }
    return true;
}

void CMappedBuffer::Release() {
    if (pages_) {
        munmap(pages_, mapped_);
    }
    pages_ = nullptr;
    mapped_ = 0;
    size_ = 0;
}

// New pages and a copy rather than a remapping, which the sanitizers would
// not follow.
bool CMappedBuffer::Grow(size_t least, size_t limit) {
    const size_t bytes = WholePages(std::max(least, std::min(2 * mapped_, limit + 1)));
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        return false;
    }
    if (pages_) {
        std::memcpy(pages, pages_, size_);
        munmap(pages_, mapped_);
    }
    pages_ = static_cast<uint8_t*>(pages);
    mapped_ = bytes;
    return true;
}

}  // namespace NETSDK
