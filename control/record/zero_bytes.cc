/*
 * Keeps one anonymous read-only mapping and hands it out again until a larger size is asked for.
 */
#include "control/record/zero_bytes.h"

#include <sys/mman.h>

#include <algorithm>

namespace record {

ZeroBytes::~ZeroBytes() {
    Release();
}

const uint8_t* ZeroBytes::Get(size_t size) {
    if (pages_ == nullptr || size > size_) {
        // The old pages go first, so after a failed mmap the object is empty and the next Get maps
        // afresh.
        Release();
        const size_t mapped = std::max<size_t>(size, 1);  // none still lies somewhere
        void* pages =
            mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (pages == MAP_FAILED) {
            return nullptr;
        }
        pages_ = pages;
        size_ = mapped;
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
