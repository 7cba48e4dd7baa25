// Decoder memory: the aligned allocation of the decoder object, the pool from which every
// other block comes, and checked fill/copy helpers used instead of memset/memcpy.
// Creation takes a few small blocks; the rest is taken while decoding, as the stream needs
// it, and a block sized for one picture format is given back when another format replaces
// it. Delete frees every block left in one walk over the table.
// Threading: the pool is touched only by the thread that calls the decoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/hevc/iolv265d.h"

namespace h265d {

constexpr int kPoolMaxBlocks = 512;
constexpr uint32_t kPoolAlign = 64;

struct H265D_MemPool {
    void* pUserData;
    int32_t iOk;
    int32_t iCount;                   // table entries used so far; a freed one is reused
    void* apBlocks[kPoolMaxBlocks];   // as MallocFxn returned them; null once freed
    void* apAligned[kPoolMaxBlocks];  // as handed out
    IOLV265D_MallocFxn MallocFxn;
    IOLV265D_FreeFxn FreeFxn;
};

// What a new block holds: zeros, or whatever the allocator left (for blocks the decoder
// writes before it reads them).
enum class H265D_Fill { kZeroed, kUnset };

void* h265d_aligned_malloc(IOLV265D_MallocFxn fxn, void* user, uint32_t size, uint32_t align);
void h265d_aligned_free(IOLV265D_FreeFxn fxn, void* user, void* p);

void h265d_pool_init(H265D_MemPool* pool, void* user, IOLV265D_MallocFxn m, IOLV265D_FreeFxn f);
// Creation: a block, zeroed unless asked otherwise. Returns null once any creation allocation
// failed (the callback is not called again); the creator checks iOk once after sizing
// everything.
void* h265d_pool_alloc(H265D_MemPool* pool, size_t size, uint32_t align,
                       H265D_Fill fill = H265D_Fill::kZeroed);
// Decoding: a block, or null when the callback fails or the table is full; the pool stays
// usable either way.
void* h265d_pool_take(H265D_MemPool* pool, size_t size, H265D_Fill fill);
// Gives one block back; null does nothing.
void h265d_pool_release(H265D_MemPool* pool, void* block);
// Makes a byte buffer of the pool hold `needed` bytes, growing it to at least twice its
// capacity (its first `keep` bytes kept) but never beyond `limit`: false when it cannot, the
// buffer then as it was.
bool h265d_pool_fit(H265D_MemPool* pool, uint8_t** buffer, uint32_t* capacity, uint32_t keep,
                    uint64_t needed, uint32_t limit);
// The record at *slot, made zeroed on its first use; null when memory is short.
template <typename T>
T* h265d_pool_record(H265D_MemPool* pool, T** slot) {
    if (*slot == nullptr) {
        *slot = static_cast<T*>(h265d_pool_take(pool, sizeof(T), H265D_Fill::kZeroed));
    }
    return *slot;
}
void h265d_pool_free_all(H265D_MemPool* pool);
// Arrays laid out one after another in one block, each on a 64-byte boundary: a pass
// without a block measures the block, a pass with it hands the arrays out.
class H265D_Carver {
public:
    explicit H265D_Carver(uint8_t* block) : block_(block) {}

    template <typename T>
    T* take(size_t count) {
        T* p = block_ != nullptr ? reinterpret_cast<T*>(block_ + used_) : nullptr;
        used_ += (count * sizeof(T) + kPoolAlign - 1) & ~size_t{kPoolAlign - 1};
        return p;
    }
    size_t used() const { return used_; }

private:
    uint8_t* block_;
    size_t used_ = 0;
};

int h265d_memset_s(void* dst, size_t capacity, int value, size_t count);
int h265d_memcpy_s(void* dst, size_t capacity, const void* src, size_t count);
int h265d_memmove_s(void* dst, size_t capacity, const void* src, size_t count);

}  // namespace h265d
