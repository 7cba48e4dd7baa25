#include "control/record/zero_bytes.h"

#include <sys/mman.h>

namespace record {

ZeroBytes::~ZeroBytes() {
    Release();
}

const uint8_t* ZeroBytes::Get(size_t size) {
    if (size > size_) {
        Release();
        void* pages =
            mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (pages == MAP_FAILED) {
            return nullptr;
        }
        pages_ = pages;
        size_ = size;
    }
    return static_cast<const uint8_t*>(pages_);
}

void ZeroBytes::Release() {
    if (pages_ != nullptr) {
        munmap(pages_, size_);
        pages_ = nullptr;
        size_ = 0;
    }
}

}  // namespace record
