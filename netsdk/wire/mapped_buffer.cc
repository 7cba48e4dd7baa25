#include "netsdk/wire/mapped_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace NETSDK {
namespace {

size_t PageSize() {
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

size_t WholePages(size_t bytes) {
    const size_t page = PageSize();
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
        Unmap(pages_, mapped_);
    }
    pages_ = nullptr;
    mapped_ = 0;
    size_ = 0;
}

// New pages and a copy rather than a remapping, which the sanitizers would
// not follow: the old pages and the new ones are both counted meanwhile.
// Where twice the pages would fall short of the whole content and its zero
// byte by a page at most (a content of a power of two), the whole is mapped
// at once: never one more copy of everything for that page.
bool CMappedBuffer::Grow(size_t least, size_t limit) {
    const size_t whole = WholePages(limit + 1);
    size_t bytes = WholePages(std::max(least, 2 * mapped_));
    if (bytes + PageSize() >= whole) {
        bytes = whole;
    }
    void* pages = Map(bytes);
    if (!pages) {
        return false;
    }
    if (pages_) {
        std::memcpy(pages, pages_, size_);
        Unmap(pages_, mapped_);
    }
    pages_ = static_cast<uint8_t*>(pages);
    mapped_ = bytes;
    return true;
}

void* CMappedBuffer::Map(size_t bytes) {
    if (account_ && !account_->Take(bytes)) {
        return nullptr;
    }
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages != MAP_FAILED) {
        return pages;
    }
    if (account_) {
        account_->Give(bytes);
    }
    return nullptr;
}

void CMappedBuffer::Unmap(void* pages, size_t bytes) {
    munmap(pages, bytes);
    if (account_) {
        account_->Give(bytes);
    }
}

}  // namespace NETSDK
