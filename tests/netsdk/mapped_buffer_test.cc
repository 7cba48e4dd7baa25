// The pages a long message is gathered in: its content whole after appends of
// any size, a zero byte behind it, memory in step with what was appended and
// the announced size, nothing mapped once released.
#include "netsdk/wire/mapped_buffer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace netsdk_test {
namespace {

using NETSDK::CMappedBuffer;

const size_t kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));

std::vector<uint8_t> Bytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    return bytes;
}

TEST(MappedBuffer, GrowsWithWhatIsAppendedUpToItsLimit) {
    constexpr size_t kLimit = 3'000'000;
    const std::vector<uint8_t> content = Bytes(kLimit, 7);
    std::mt19937 random(11);
    CMappedBuffer buffer;
    size_t at = 0;
    while (at < kLimit) {
        const size_t length =
            std::min(kLimit - at, std::uniform_int_distribution<size_t>(0, 70'000)(random));
        ASSERT_TRUE(buffer.Append(content.data() + at, length, kLimit)) << "at " << at;
        at += length;
        ASSERT_EQ(buffer.size(), at);
        // The pages: at most twice what came and a page, at most the limit and a page.
        EXPECT_LE(buffer.mapped(), 2 * (at + 1) + kPage) << "at " << at;
        EXPECT_LE(buffer.mapped(), kLimit + 1 + kPage) << "at " << at;
        ASSERT_EQ(buffer.data()[at], 0) << "at " << at;
    }
    EXPECT_EQ(std::memcmp(buffer.data(), content.data(), kLimit), 0);
}

TEST(MappedBuffer, ContentPastTheLimitIsRefusedAndTheBufferKept) {
    const std::vector<uint8_t> content = Bytes(100, 3);
    CMappedBuffer buffer;
    ASSERT_TRUE(buffer.Append(content.data(), 60, 100));
    EXPECT_FALSE(buffer.Append(content.data() + 60, 41, 100));
    EXPECT_FALSE(buffer.Append(content.data(), SIZE_MAX, 100));
    ASSERT_EQ(buffer.size(), 60u);
    ASSERT_TRUE(buffer.Append(content.data() + 60, 40, 100));
    EXPECT_EQ(std::memcmp(buffer.data(), content.data(), 100), 0);
    EXPECT_EQ(buffer.data()[100], 0);
}

TEST(MappedBuffer, NothingAppendedStillHoldsItsZeroByte) {
    CMappedBuffer buffer;
    EXPECT_FALSE(buffer.Holds());
    ASSERT_TRUE(buffer.Append(nullptr, 0, 0));
    EXPECT_TRUE(buffer.Holds());
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.data()[0], 0);
}

TEST(MappedBuffer, ReleasedItMapsNothingAndServesAgain) {
    const std::vector<uint8_t> content = Bytes(200'000, 5);
    CMappedBuffer buffer;
    ASSERT_TRUE(buffer.Append(content.data(), content.size(), content.size()));
    buffer.Release();
    EXPECT_FALSE(buffer.Holds());
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.mapped(), 0u);
    ASSERT_TRUE(buffer.Append(content.data() + 1000, 10, 10));
    EXPECT_EQ(std::memcmp(buffer.data(), content.data() + 1000, 10), 0);
    EXPECT_EQ(buffer.data()[10], 0);
}

}  // namespace
}  // namespace netsdk_test
