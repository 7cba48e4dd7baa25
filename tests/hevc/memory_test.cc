// The checked memory helpers, the aligned allocation of the decoder object and the pool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "player/hevc/base/h265d_mem.h"

namespace {

using namespace h265d;

// Arguments run destination, its size, fill value, count. The bytes past each call's reach are
// checked too, so a helper that wrote beyond the destination size would show.
TEST(HevcMemory, MemsetBounds) {
    uint8_t buf[32];
    std::memset(buf, 0xAA, sizeof(buf));
    // A count of 20 for a size of 10 is reported, yet the 10 bytes that fit are still filled: byte
    // 9 becomes 0 and byte 10 keeps 0xAA.
    EXPECT_EQ(h265d_memset_s(buf, 10, 0, 20), 34);
    EXPECT_EQ(buf[9], 0);
    EXPECT_EQ(buf[10], 0xAA);
    // With a size of 0 nothing may be written, so byte 0 keeps the 0 of the call before instead of
    // becoming 1.
    EXPECT_EQ(h265d_memset_s(buf, 0, 1, 1), 34);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(h265d_memset_s(nullptr, 4, 0, 1), 22);
    // The size itself is refused here, since a count of 1 would fit.
    EXPECT_EQ(h265d_memset_s(buf, 0x80000000u, 0, 1), 34);
    EXPECT_EQ(h265d_memset_s(buf, 32, 7, 5), 0);
    EXPECT_EQ(buf[4], 7);
    EXPECT_EQ(buf[5], 0);
}

TEST(HevcMemory, CopyAndMoveRules) {
    uint8_t buf[16];
    for (int i = 0; i < 16; i++)
        buf[i] = static_cast<uint8_t>(i + 1);
    // Source bytes 0 to 5 overlap destination bytes 2 to 7. The copy is refused and the whole
    // destination of 8 bytes, 2 to 9, is zeroed, not just the 6 to be copied; byte 10 keeps 11.
    EXPECT_EQ(h265d_memcpy_s(buf + 2, 8, buf, 6), 54);
    EXPECT_EQ(buf[2], 0);
    EXPECT_EQ(buf[9], 0);
    EXPECT_EQ(buf[10], 11);
    for (int i = 0; i < 16; i++)
        buf[i] = static_cast<uint8_t>(i + 1);
    // Copying a buffer onto itself is the one overlap accepted, and it leaves the bytes alone.
    EXPECT_EQ(h265d_memcpy_s(buf, 16, buf, 16), 0);
    EXPECT_EQ(buf[5], 6);
    // The same overlap as the refused copy above, which the move must handle: byte 7 gets the
    // original byte 5, which is 6.
    EXPECT_EQ(h265d_memmove_s(buf + 2, 14, buf, 6), 0);
    EXPECT_EQ(buf[2], 1);
    EXPECT_EQ(buf[7], 6);
    uint8_t dst[4] = {9, 9, 9, 9};
    EXPECT_EQ(h265d_memcpy_s(dst, 4, nullptr, 2), 22);
    EXPECT_EQ(dst[3], 0);
    // Refilled because the null-source call has cleared it; otherwise the zero checked below would
    // prove nothing.
    std::memset(dst, 9, 4);
    EXPECT_EQ(h265d_memcpy_s(dst, 4, buf, 5), 34);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(h265d_memmove_s(dst, 4, buf, 5), 34);
    EXPECT_EQ(h265d_memcpy_s(dst, 4, buf, 4), 0);
    EXPECT_EQ(dst[3], buf[3]);
}

// Hands out one fixed block whatever size is asked for, so that the test can predict the aligned
// address. The count returns to 0 when each allocation is matched by a release.
struct FixedSource {
    uint8_t block[64] alignas(16);
    int calls = 0;
    static void* alloc(void* user, uint32_t) {
        auto* s = static_cast<FixedSource*>(user);
        s->calls++;
        return s->block;
    }
    static void release(void* user, void* p) {
        auto* s = static_cast<FixedSource*>(user);
        // The release must get the address the allocator gave, not the stepped-up one the caller
        // held.
        EXPECT_EQ(p, s->block);
        s->calls--;
    }
};

TEST(HevcMemory, AlignedAllocationStepsUpFromAlignedBlock) {
    FixedSource src;
    void* p = h265d_aligned_malloc(FixedSource::alloc, &src, 32, 16);
    // The block is already aligned to 16, yet the result still moves up a full 16 bytes, which
    // leaves room for the byte before it to record the step.
    EXPECT_EQ(p, src.block + 16);
    EXPECT_EQ(src.block[15], 16);
    h265d_aligned_free(FixedSource::release, &src, p);
    EXPECT_EQ(src.calls, 0);
    h265d_aligned_free(FixedSource::release, &src, nullptr);
}

TEST(HevcMemory, PoolStopsAfterFirstFailure) {
    struct Counter {
        int calls = 0;
        static void* alloc(void* u, uint32_t n) {
            auto* c = static_cast<Counter*>(u);
            // Only the third call fails; a fourth would succeed, so the second null below can come
            // only from the pool refusing by itself, as the unchanged count of 3 confirms.
            return ++c->calls == 3 ? nullptr : std::malloc(n);
        }
        static void release(void*, void* p) { std::free(p); }
    } counter;
    H265D_MemPool pool;
    h265d_pool_init(&pool, &counter, Counter::alloc, Counter::release);
    void* a = h265d_pool_alloc(&pool, 100, 64);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
    EXPECT_NE(h265d_pool_alloc(&pool, 10, 64), nullptr);
    EXPECT_EQ(h265d_pool_alloc(&pool, 10, 64), nullptr);
    EXPECT_EQ(h265d_pool_alloc(&pool, 10, 64), nullptr);
    EXPECT_EQ(counter.calls, 3);
    EXPECT_EQ(pool.iOk, 0);
    h265d_pool_free_all(&pool);
    EXPECT_EQ(pool.apBlocks[0], nullptr);
}

// Counts the blocks the pool holds from the system allocator.
struct LiveBlocks {
    int live = 0;
    static void* alloc(void* u, uint32_t n) {
        static_cast<LiveBlocks*>(u)->live++;
        return std::malloc(n);
    }
    static void release(void* u, void* p) {
        static_cast<LiveBlocks*>(u)->live--;
        std::free(p);
    }
};

// A decoder that keeps resizing its pictures gives blocks back and takes new ones forever:
// their table entries are reused, so the table never fills. A full table refuses a block
// while decoding without making the pool refuse everything after.
TEST(HevcMemory, BlocksGivenBackFreeTheirEntries) {
    LiveBlocks blocks;
    H265D_MemPool pool;
    h265d_pool_init(&pool, &blocks, LiveBlocks::alloc, LiveBlocks::release);
    // Three times the table's size, so the loop can finish only if entries are reused.
    for (int i = 0; i < 3 * kPoolMaxBlocks; i++) {
        void* p = h265d_pool_take(&pool, 100, H265D_Fill::kUnset);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kPoolAlign, 0u);
        h265d_pool_release(&pool, p);
    }
    // The count covers table entries ever used, not live blocks: it stays 1 although nothing is
    // held.
    EXPECT_EQ(pool.iCount, 1);
    EXPECT_EQ(blocks.live, 0);
    for (int i = 0; i < kPoolMaxBlocks; i++) {
        ASSERT_NE(h265d_pool_take(&pool, 8, H265D_Fill::kZeroed), nullptr);
    }
    EXPECT_EQ(h265d_pool_take(&pool, 8, H265D_Fill::kZeroed), nullptr);
    EXPECT_EQ(pool.iOk, 1);
    h265d_pool_free_all(&pool);
    EXPECT_EQ(blocks.live, 0);
}

// A growing buffer at least doubles, keeps the bytes asked for, stops at its limit and stays
// as it was when it cannot grow.
TEST(HevcMemory, BuffersGrowKeepingTheirBytesUpToTheLimit) {
    LiveBlocks blocks;
    H265D_MemPool pool;
    h265d_pool_init(&pool, &blocks, LiveBlocks::alloc, LiveBlocks::release);
    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    ASSERT_TRUE(h265d_pool_fit(&pool, &buffer, &capacity, 0, 100, 1000));
    EXPECT_EQ(capacity, 100u);
    for (int i = 0; i < 100; i++)
        buffer[i] = static_cast<uint8_t>(i);
    // From a capacity of 100, 150 gives 200 by doubling; 700 exceeds twice 200 and is taken as
    // asked; 950 would double 700 to 1400 and is capped at the limit of 1000.
    struct Step {
        uint64_t needed;
        bool fits;
        uint32_t capacity;
    } steps[] = {{80, true, 100},  {150, true, 200},  {1001, false, 200},
                 {700, true, 700}, {950, true, 1000}, {1000, true, 1000}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.needed);
        EXPECT_EQ(h265d_pool_fit(&pool, &buffer, &capacity, 100, step.needed, 1000), step.fits);
        EXPECT_EQ(capacity, step.capacity);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % kPoolAlign, 0u);
        for (int i = 0; i < 100; i++)
            ASSERT_EQ(buffer[i], i);
    }
    // One live block after several growths shows that each outgrown block went back to the
    // allocator.
    EXPECT_EQ(blocks.live, 1);
    h265d_pool_free_all(&pool);
    EXPECT_EQ(blocks.live, 0);
}

}  // namespace
