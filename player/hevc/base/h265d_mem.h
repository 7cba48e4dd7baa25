// Decoder memory: the aligned allocation of the decoder object, the creation-time pool from
// which every other block comes, and checked fill/copy helpers used instead of memset/memcpy.
// Threading: the pool is touched only by the thread that creates or deletes the decoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/hevc/iolv265d.h"

namespace h265d {

constexpr int kPoolMaxBlocks = 512;

struct H265D_MemPool {
    void* pUserData;
    int32_t iOk;
    int32_t iCount;
    void* apBlocks[kPoolMaxBlocks];
    IOLV265D_MallocFxn MallocFxn;
    IOLV265D_FreeFxn FreeFxn;
};

void* h265d_aligned_malloc(IOLV265D_MallocFxn fxn, void* user, uint32_t size, uint32_t align);
void h265d_aligned_free(IOLV265D_FreeFxn fxn, void* user, void* p);

void h265d_pool_init(H265D_MemPool* pool, void* user, IOLV265D_MallocFxn m, IOLV265D_FreeFxn f);
// Returns null once any allocation failed; callers check iOk once after sizing everything.
void* h265d_pool_alloc(H265D_MemPool* pool, size_t size, uint32_t align);
void h265d_pool_free_all(H265D_MemPool* pool);

int h265d_memset_s(void* dst, size_t capacity, int value, size_t count);
int h265d_memcpy_s(void* dst, size_t capacity, const void* src, size_t count);
int h265d_memmove_s(void* dst, size_t capacity, const void* src, size_t count);

}  // namespace h265d
