/*
 * Checks a chained hash map with pointer, string and integer keys: lookup, insertion through the
 * index operator, removal and iteration. The bucket count passed to the constructor is chosen to
 * force keys into shared chains, or to leave most buckets empty. Iteration starts with
 * GetStartPosition and goes on with GetNextAssoc, which returns one entry and moves the position,
 * until the position is null.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "util/vmap.h"

namespace VELDRA {
namespace {

// Makes a pointer out of a plain number; the tests only compare such pointers and do not read
// through them.
void* P(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

TEST(MapTest, SameBucketKeysComeBackNewestFirst) {
    CVMapPtrToPtr map(17);
    map[P(0x10)] = P(1);
    // The hash drops the low four bits: 0x120 gives 18, and 18 % 17 is 1, the same bucket as 0x10.
    // A new entry goes to the front of its chain, hence the order expected below.
    map[P(0x120)] = P(2);  // hashes 1 and 18: both bucket 1
    map[P(0x20)] = P(3);   // bucket 2
    std::vector<uintptr_t> keys;
    VPOSITION position = map.GetStartPosition();
    while (position) {
        void* key = nullptr;
        void* value = nullptr;
        map.GetNextAssoc(position, key, value);
        keys.push_back(reinterpret_cast<uintptr_t>(key));
    }
    EXPECT_EQ(keys, (std::vector<uintptr_t>{0x120, 0x10, 0x20}));
}

TEST(MapTest, EmptyMapAnswersFalse) {
    CVMapPtrToPtr map;
    void* value = nullptr;
    EXPECT_FALSE(map.Lookup(P(5), value));
    EXPECT_FALSE(map.RemoveKey(P(5)));
    EXPECT_EQ(map.GetStartPosition(), nullptr);
}

TEST(MapTest, IndexFindsBeforeInsertingAndRemoveKeepsTheOther) {
    CVMapPtrToPtr map(17);
    map[P(0x10)] = P(7);
    EXPECT_EQ(map[P(0x10)], P(7));
    EXPECT_EQ(map.GetCount(), 1);
    // Reading through the index operator inserts the missing key, so this line raises the count to
    // 2.
    EXPECT_EQ(map[P(0x999)], nullptr) << "a new key starts at zero";
    map[P(0x120)] = P(8);
    EXPECT_TRUE(map.RemoveKey(P(0x10)));
    void* value = nullptr;
    EXPECT_TRUE(map.Lookup(P(0x120), value));
    EXPECT_EQ(value, P(8));
    EXPECT_FALSE(map.Lookup(P(0x10), value));
    // Three keys were inserted and one removed; the failed lookup above added nothing.
    EXPECT_EQ(map.GetCount(), 2);
    map.RemoveAll();
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_FALSE(map.Lookup(P(0x120), value));
}

TEST(MapTest, TextHash) {
    // Each step multiplies the hash by 33 and adds the next character: 97 * 33 + 98 = 3299.
    EXPECT_EQ(CVMapStringToPtr::HashKey("ab"), 97u * 33 + 98);
    // Characters are added as signed values: the byte E9 is 233 - 256 = -23, which wraps to a
    // large unsigned number.
    EXPECT_EQ(CVMapStringToPtr::HashKey("\xE9"), static_cast<uint32_t>(-23));
    EXPECT_EQ(CVMapStringToPtr::HashKey(""), 0u);
}

TEST(MapTest, IterationVisitsEachEntryOnce) {
    CVMapStringToPtr map(8317);
    const std::map<std::string, uintptr_t> entries = {
        {"192.168.1.10:80", 1}, {"fe80::1/80", 2}, {"10.0.0.1:5000", 3}};
    for (const auto& [key, value] : entries) {
        map[key.c_str()] = P(value);
    }
    std::map<std::string, uintptr_t> seen;
    // A repeated entry would vanish in the seen map, so the calls are counted separately.
    int calls = 0;
    for (VPOSITION position = map.GetStartPosition(); position;) {
        std::string key;
        void* value = nullptr;
        map.GetNextAssoc(position, key, value);
        seen[key] = reinterpret_cast<uintptr_t>(value);
        ++calls;
    }
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(seen, entries);
}

TEST(MapTest, StringKeysCompareByLengthAndBytes) {
    CVMapStringToPtr map(1);  // everything in one chain
    map["abc"] = P(1);
    map["ab"] = P(2);
    void* value = nullptr;
    EXPECT_TRUE(map.Lookup("ab", value));
    EXPECT_EQ(value, P(2));
    EXPECT_FALSE(map.Lookup("abcd", value));
    EXPECT_TRUE(map.RemoveKey("abc"));
    EXPECT_FALSE(map.RemoveKey("abc"));
}

TEST(MapTest, ThirtyTwoBitMap) {
    // 100 keys in 17 buckets must share chains, so lookups have to work with the table well over
    // full.
    CVMap<uint32_t, uint32_t, uint32_t, uint32_t> map(17);
    for (uint32_t level = 0; level < 100; ++level) {
        map[level] = level * 2;
    }
    uint32_t value = 0;
    EXPECT_TRUE(map.Lookup(40, value));
    EXPECT_EQ(value, 80u);
    EXPECT_EQ(map.GetCount(), 100);
}

}  // namespace
}  // namespace VELDRA
