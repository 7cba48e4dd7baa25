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

// Counts the pages it is asked for, up to a limit.
class CountingAccount : public NETSDK::CPageAccount {
public:
    explicit CountingAccount(size_t limit) : limit_(limit) {}
    bool Take(size_t bytes) override {
        if (held + bytes > limit_) {
            return false;
        }
        held += bytes;
        peak = std::max(peak, held);
        return true;
    }
    void Give(size_t bytes) override { held -= bytes; }

    size_t held = 0;
    size_t peak = 0;

private:
    size_t limit_;
};

// The account sees every page before it is mapped, the old pages and the
// new ones together while the content moves, and gets all back; pages it
// refuses leave the buffer as it was.
TEST(MappedBuffer, ItsPagesAreCountedInItsAccount) {
    const std::vector<uint8_t> content = Bytes(1'000'000, 9);
    CountingAccount account(768 * 1024);
    CMappedBuffer buffer(&account);
    size_t at = 0;
    while (at < content.size() && buffer.Append(content.data() + at, 50'000, content.size())) {
        at += 50'000;
        ASSERT_EQ(account.held, buffer.mapped()) << "at " << at;
    }
    ASSERT_LT(at, content.size());
    EXPECT_EQ(buffer.size(), at);
    EXPECT_EQ(std::memcmp(buffer.data(), content.data(), at), 0);
    EXPECT_EQ(buffer.data()[at], 0);
    EXPECT_LE(account.peak, 768u * 1024);
    EXPECT_GT(account.peak, buffer.mapped()) << "old and new pages counted while moving";
    buffer.Release();
    EXPECT_EQ(account.held, 0u);
}

// A content of a power of two, gathered as a device message is (a receive
// buffer less the header, then whole receive buffers), fills twice the
// pages it had but for its zero byte: those pages are mapped at once, where
// one more page made it copy the whole content once more, holding it twice
// meanwhile.
TEST(MappedBuffer, APowerOfTwoIsNotCopiedOnceMoreForItsZeroByte) {
    constexpr size_t kLimit = 2 << 20;
    constexpr size_t kFirst = 65536 - 24;
    const std::vector<uint8_t> content = Bytes(kLimit, 13);
    CountingAccount account(SIZE_MAX);
    CMappedBuffer buffer(&account);
    ASSERT_TRUE(buffer.Append(content.data(), kFirst, kLimit));
    for (size_t at = kFirst; at < kLimit; at += 65536) {
        const size_t length = std::min<size_t>(65536, kLimit - at);
        ASSERT_TRUE(buffer.Append(content.data() + at, length, kLimit)) << "at " << at;
    }
    EXPECT_EQ(buffer.mapped(), kLimit + kPage);
    EXPECT_LE(account.peak, kLimit / 2 + kLimit + kPage);
    EXPECT_EQ(std::memcmp(buffer.data(), content.data(), kLimit), 0);
    EXPECT_EQ(buffer.data()[kLimit], 0);
}

}  // namespace
}  // namespace netsdk_test
