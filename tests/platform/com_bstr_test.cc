/*
 * Checks the memory layout and value behaviour of Bstr, a UTF-16 string with a byte count stored
 * in front of its units and a zero unit behind them. It also covers packing bytes into those
 * units, two to a unit, and unpacking them up to the first zero byte. Null and empty strings both
 * have size 0 yet must stay distinguishable through comparing, copying and moving.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/bstr.h"

namespace platform::com {
namespace {

// Reads the four bytes in front of the first unit. The string must not be null, since a null one
// has no storage to step back from. The memcpy avoids reading the units through a pointer of
// another type.
uint32_t PrefixOf(const Bstr& s) {
    uint32_t prefix;
    std::memcpy(&prefix, reinterpret_cast<const uint8_t*>(s.data()) - sizeof(prefix),
                sizeof(prefix));
    return prefix;
}

TEST(BstrTest, NullIsDistinctFromEmpty) {
    Bstr null;
    Bstr empty(u"");
    EXPECT_TRUE(null.is_null());
    EXPECT_EQ(null.data(), nullptr);
    EXPECT_EQ(null.size(), 0u);
    EXPECT_TRUE(null.bytes().empty());
    EXPECT_EQ(null.UnpackBytes(), "");
    EXPECT_FALSE(empty.is_null());
    ASSERT_NE(empty.data(), nullptr);
    EXPECT_EQ(empty.data()[0], u'\0');
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_NE(null, empty);
    EXPECT_TRUE(Bstr(null).is_null());
    EXPECT_FALSE(Bstr(empty).is_null());
    Bstr moved(std::move(empty));
    EXPECT_FALSE(moved.is_null());
    EXPECT_TRUE(empty.is_null());  // NOLINT(bugprone-use-after-move): moved-from is null
}

TEST(BstrTest, UnitsSitBetweenByteLengthPrefixAndZeroUnit) {
    const std::u16string text = u"Pr\u00FCfung \u4E2D\U0001F600";
    Bstr s(text);
    EXPECT_EQ(s.size(), text.size());
    EXPECT_EQ(s.view(), text);
    // The prefix counts bytes, not units or characters: this text has 11 units, with the last
    // character taking two, so the prefix is 22.
    EXPECT_EQ(PrefixOf(s), text.size() * 2);
    EXPECT_EQ(s.data()[text.size()], u'\0');
    EXPECT_EQ(s.bytes().size(), text.size() * 2);
    EXPECT_EQ(std::memcmp(s.bytes().data(), text.data(), text.size() * 2), 0);
    EXPECT_EQ(PrefixOf(Bstr(u"")), 0u);
}

TEST(BstrTest, CopiesAreDeepAndAssignmentsKeepValues) {
    Bstr a(u"first");
    Bstr b(a);
    EXPECT_EQ(a, b);
    EXPECT_NE(a.data(), b.data());
    b = Bstr(u"second");
    EXPECT_EQ(a.view(), u"first");
    // Going through a reference makes this a self-assignment, which must not free the text before
    // it has been copied.
    const Bstr& self = a;
    a = self;
    EXPECT_EQ(a.view(), u"first");
    a = Bstr();
    EXPECT_TRUE(a.is_null());
    b = a;
    EXPECT_TRUE(b.is_null());
}

// n text bytes take ceil((n + 1) / 2) units: the bytes, a zero byte, and a
// zero byte of padding when n is even.
TEST(BstrTest, PackedBytesRoundTripForEveryLength) {
    std::string all;
    // Zero is left out because UnpackBytes stops there and the round trip would come back short.
    for (int b = 1; b <= 255; ++b) {
        all += static_cast<char>(b);
    }
    for (size_t n = 0; n <= all.size(); ++n) {
        SCOPED_TRACE(n);
        // Taking the tail puts bytes above 0x7F into the short texts too: n = 1 gives 0xFF alone,
        // which would show a sign-extension mistake.
        const std::string text = all.substr(all.size() - n);  // high bytes first
        Bstr packed = Bstr::PackBytes(text);
        ASSERT_FALSE(packed.is_null());
        // Rounded up in integers: n = 5 gives 3 units and n = 6 gives 4, the last of them all
        // padding and terminator.
        EXPECT_EQ(packed.size(), (n + 1 + 1) / 2);
        auto bytes = packed.bytes();
        ASSERT_EQ(bytes.size(), packed.size() * 2);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), n), text);
        for (size_t i = n; i < bytes.size(); ++i) {
            EXPECT_EQ(bytes[i], 0) << "byte " << i;
        }
        EXPECT_EQ(packed.UnpackBytes(), text);
        EXPECT_EQ(Bstr(packed).UnpackBytes(), text);
    }
}

TEST(BstrTest, PackedUnitsTakeTheirLowByteFirst) {
    // The first byte of a pair is the unit's low half: "12" is 0x31, 0x32 and becomes 0x3231. An
    // odd last byte shares its unit with the zero byte, so '5' becomes 0x0035.
    struct Case {
        std::string text;
        std::u16string units;
    };
    const Case cases[] = {
        {"", std::u16string(1, u'\0')},
        {"A", u"A"},                             // 'A', 0
        {"AB", std::u16string(u"\u4241\0", 2)},  // 'A','B' then 0, pad
        {"<a>\xE9", std::u16string(u"\u613C\uE93E\0", 3)},
        {"12345", std::u16string(u"\u3231\u3433\x0035", 3)},
        {"123456", std::u16string(u"\u3231\u3433\u3635\0", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Bstr::PackBytes(c.text).view(), c.units);
    }
}

TEST(BstrTest, UnpackingStopsAtTheFirstZeroByte) {
    // The explicit length carries the embedded zero into the string; without it the literal would
    // end at "ab" and the test would prove nothing.
    EXPECT_EQ(Bstr::PackBytes(std::string("ab\0cd", 5)).UnpackBytes(), "ab");
    EXPECT_EQ(Bstr::PackBytes(std::string("\0x", 2)).UnpackBytes(), "");
    // Wide text read as bytes ends at the high byte of its first ASCII unit.
    EXPECT_EQ(Bstr(u"AB").UnpackBytes(), "A");
    // Without a zero byte in its units the whole storage comes back.
    EXPECT_EQ(Bstr(u"\u4241").UnpackBytes(), "AB");
}

}  // namespace
}  // namespace platform::com
