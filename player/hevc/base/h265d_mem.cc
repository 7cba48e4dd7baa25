/*
 * Puts alignment and bookkeeping on top of the caller's allocation callbacks, and adds
 * bounds-checked fills and copies. h265d_aligned_malloc keeps the way back to the raw pointer in
 * the byte before the block, while the pool keeps raw and aligned pointers side by side in its
 * table. Pool requests meet in take_block, and a release finds its entry by the aligned pointer.
 * h265d_pool_init has to run first, as the other pool functions rely on iCount and the callbacks.
 */
#include "player/hevc/base/h265d_mem.h"

#include <algorithm>
#include <cstring>

namespace h265d {

namespace {
constexpr int kErange = 34;
constexpr int kEinval = 22;
constexpr int kEoverlap = 54;
constexpr size_t kMaxCapacity = 0x7FFFFFFF;

// Ranges that merely touch do not overlap: with src at 100 and count 8, dst at 107 does and dst at
// 108 does not. Equal pointers give false, so h265d_memcpy_s handles them beforehand.
bool overlaps(const void* dst, const void* src, size_t count) {
    auto d = reinterpret_cast<uintptr_t>(dst);
    auto s = reinterpret_cast<uintptr_t>(src);
    return (d > s && d < s + count) || (s > d && s < d + count);
}

// Shared argument rules of the copy helpers; returns -1 when the copy may go ahead.
int check_copy(void* dst, size_t capacity, const void* src, size_t count) {
    if (capacity == 0 || capacity > kMaxCapacity) {
        return kErange;
    }
    if (dst == nullptr) {
        return kEinval;
    }
    // Once dst and capacity are known to be usable, a refused copy clears the whole destination,
    // so no stale bytes pass for copied ones. A null src is refused even when count is 0.
    if (src == nullptr) {
        std::memset(dst, 0, capacity);
        return kEinval;
    }
    if (count > capacity) {
        std::memset(dst, 0, capacity);
        return kErange;
    }
    return -1;
}

// A free table entry: a freed one first, else the next new one; -1 when the table is full.
int free_entry(const H265D_MemPool* pool) {
    for (int i = 0; i < pool->iCount; i++) {
        if (pool->apBlocks[i] == nullptr) {
            return i;
        }
    }
    return pool->iCount < kPoolMaxBlocks ? pool->iCount : -1;
}

void* take_block(H265D_MemPool* pool, size_t size, uint32_t align, H265D_Fill fill) {
    const int entry = free_entry(pool);
    // The sum is checked before it is narrowed to the 32 bits that the callback takes.
    if (entry < 0 || size + align > 0xFFFFFFFFu) {
        return nullptr;
    }
    void* raw = pool->MallocFxn(pool->pUserData, static_cast<uint32_t>(size + align));
    if (raw == nullptr) {
        return nullptr;
    }
    if (fill == H265D_Fill::kZeroed) {
        std::memset(raw, 0, size + align);
    }
    const uintptr_t addr = reinterpret_cast<uintptr_t>(raw);
    // Rounds up to a multiple of align, which must be a power of two: 0x1010 with 64 gives 0x1040.
    // The step is at most align - 1 bytes, so the padding covers it.
    void* block = reinterpret_cast<void*>((addr + align - 1) & ~uintptr_t{align - 1});
    pool->apBlocks[entry] = raw;
    pool->apAligned[entry] = block;
    // Grows only when the entry was a new one; a reused entry already lies below iCount.
    pool->iCount += entry == pool->iCount;
    return block;
}
}  // namespace

void* h265d_aligned_malloc(IOLV265D_MallocFxn fxn, void* user, uint32_t size, uint32_t align) {
    auto* raw = static_cast<uint8_t*>(fxn(user, size + align));
    if (raw == nullptr) {
        return nullptr;
    }
    h265d_memset_s(raw, size + align, 0, size + align);
    uintptr_t addr = reinterpret_cast<uintptr_t>(raw);
    uintptr_t aligned = (addr + align) & ~uintptr_t{align - 1};  // always at least one byte up
    auto* p = reinterpret_cast<uint8_t*>(aligned);
    // The distance is 1 to align and must fit this byte, so align may be at most 128. With 64, a
    // raw address of 0x1010 stores 48 and 0x1000 stores 64.
    p[-1] = static_cast<uint8_t>(aligned - addr);
    return p;
}

void h265d_aligned_free(IOLV265D_FreeFxn fxn, void* user, void* p) {
    if (p == nullptr) {
        return;
    }
    auto* q = static_cast<uint8_t*>(p);
    fxn(user, q - q[-1]);
}

void h265d_pool_init(H265D_MemPool* pool, void* user, IOLV265D_MallocFxn m, IOLV265D_FreeFxn f) {
    pool->pUserData = user;
    pool->iOk = 1;
    pool->iCount = 0;
    pool->MallocFxn = m;
    pool->FreeFxn = f;
}

void* h265d_pool_alloc(H265D_MemPool* pool, size_t size, uint32_t align, H265D_Fill fill) {
    if (!pool->iOk) {
        return nullptr;
    }
    void* block = take_block(pool, size, align, fill);
    // One failure clears iOk for good, whereas h265d_pool_take neither reads nor changes it.
    pool->iOk = block != nullptr;
    return block;
}

void* h265d_pool_take(H265D_MemPool* pool, size_t size, H265D_Fill fill) {
    return take_block(pool, size, kPoolAlign, fill);
}

void h265d_pool_release(H265D_MemPool* pool, void* block) {
    for (int i = 0; block != nullptr && i < pool->iCount; i++) {
        if (pool->apAligned[i] == block) {
            pool->FreeFxn(pool->pUserData, pool->apBlocks[i]);
            pool->apBlocks[i] = nullptr;
            pool->apAligned[i] = nullptr;
            return;
        }
    }
}

bool h265d_pool_fit(H265D_MemPool* pool, uint8_t** buffer, uint32_t* capacity, uint32_t keep,
                    uint64_t needed, uint32_t limit) {
    if (needed <= *capacity) {
        return true;
    }
    if (needed > limit) {
        return false;
    }
    // Doubled in 64 bits so that it cannot wrap. A capacity of 1000 with 1200 needed grows to
    // 2000, or to 1500 if that is the limit.
    const uint64_t doubled = 2 * uint64_t{*capacity};
    const auto grown = static_cast<uint32_t>(std::min<uint64_t>(std::max(needed, doubled), limit));
    auto* block = static_cast<uint8_t*>(h265d_pool_take(pool, grown, H265D_Fill::kUnset));
    if (block == nullptr) {
        return false;
    }
    // The old block is released only after this copy, so a failed allocation leaves the buffer
    // intact. `keep` must not exceed the old capacity.
    if (keep > 0) {
        std::memcpy(block, *buffer, keep);
    }
    h265d_pool_release(pool, *buffer);
    *buffer = block;
    *capacity = grown;
    return true;
}

void h265d_pool_free_all(H265D_MemPool* pool) {
    for (int i = 0; i < pool->iCount; i++) {
        if (pool->apBlocks[i] != nullptr) {
            pool->FreeFxn(pool->pUserData, pool->apBlocks[i]);
            // Cleared entries make a second walk harmless, though iCount stays as it was.
            pool->apBlocks[i] = nullptr;
            pool->apAligned[i] = nullptr;
        }
    }
}

int h265d_memset_s(void* dst, size_t capacity, int value, size_t count) {
    if (capacity == 0 || capacity > kMaxCapacity) {
        return kErange;
    }
    if (dst == nullptr) {
        return kEinval;
    }
    if (count > capacity) {
        // An oversized count still fills the destination up to its capacity, and the error is
        // returned as well.
        std::memset(dst, value, capacity);
        return kErange;
    }
    std::memset(dst, value, count);
    return 0;
}

int h265d_memcpy_s(void* dst, size_t capacity, const void* src, size_t count) {
    int rc = check_copy(dst, capacity, src, count);
    if (rc >= 0) {
        return rc;
    }
    if (dst == src) {
        return 0;
    }
    if (overlaps(dst, src, count)) {
        std::memset(dst, 0, capacity);
        return kEoverlap;
    }
    std::memcpy(dst, src, count);
    return 0;
}

int h265d_memmove_s(void* dst, size_t capacity, const void* src, size_t count) {
    int rc = check_copy(dst, capacity, src, count);
    if (rc >= 0) {
        return rc;
    }
    // Overlapping ranges are allowed here, unlike in h265d_memcpy_s.
    if (dst != src && count != 0) {
        std::memmove(dst, src, count);
    }
    return 0;
}

}  // namespace h265d
