/*
 * Checks text formatting, splitting and bounded copying against fixed results and against the C
 * library. Format runs the formatter under test and Printf runs snprintf; ExpectLikePrintf gives
 * the same format and arguments to both and compares the texts. Formats that the C library treats
 * differently or rejects are compared with literal text instead, or with an equivalent standard
 * format. Format and the split test start from stale content, so a call that appended to its
 * output or left it alone would show as a mismatch.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "util/vtext.h"

namespace VELDRA {
namespace {

// Calls the formatter without the compiler's format checks, so that the
// MSVC-style size prefix can be tested too.
std::string Format(const char* format, ...) {
    // The old content must vanish even when the format is refused: Format(nullptr) is expected to
    // give empty text, not "stale".
    std::string out = "stale";
    va_list args;
    va_start(args, format);
    v_vformat(out, format, args);
    va_end(args);
    return out;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-truncation"
template <class... Args>
std::string Printf(const char* format, Args... args) {
    // With a null buffer and size 0, snprintf only measures and returns the length without the
    // terminator. An error gives a negative length, so pass only formats that the C library
    // accepts.
    int length = std::snprintf(nullptr, 0, format, args...);
    std::string text(static_cast<size_t>(length), '\0');
    // The extra byte is for the terminator, which lands on the string's own closing null; with
    // size() alone the last character would be cut.
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}
#pragma GCC diagnostic pop

template <class... Args>
void ExpectLikePrintf(const char* format, Args... args) {
    std::string expected = Printf(format, args...);
    EXPECT_EQ(Format(format, args...), expected) << "format " << format;
}

TEST(FormatTest, MatchesTheCLibraryOverATableOfFormats) {
    const std::string long_text(3000, 'x');
    ExpectLikePrintf("%d-%s", 7, "ab");
    ExpectLikePrintf("100%%");
    ExpectLikePrintf("plain text");
    ExpectLikePrintf("%s|%5s|%-5s|%.2s|%8.3s", "abc", "ab", "ab", "abcdef", "abcdef");
    ExpectLikePrintf("%c%3c%-3c|", 'a', 'b', 'c');
    ExpectLikePrintf("%d %i %u %x %X %o %#x %#o %+d % d %05d", -12, 34, 56u, 255, 255, 8, 255, 8, 3,
                     3, 42);
    ExpectLikePrintf("%lld %llu %llx %ld %hd %hhx", -1234567890123LL, 18446744073709551615ULL,
                     0xABCDEF0123ULL, -5L, static_cast<short>(-3), 0x1ff);
    ExpectLikePrintf("%e %g %G %f %.3f %10.4f %-10.1f|", 1.5, 0.0001, 1e20, 3.25, -2.0005, 1.0,
                     2.5);
    ExpectLikePrintf("%p", static_cast<const void*>(&long_text));
    ExpectLikePrintf("%s", long_text.c_str());
    ExpectLikePrintf("[%s](%s)vnet:x=%d\n", "10:00:00.000", "debug0", 5);
    ExpectLikePrintf("%04x", 0x1a);
}

TEST(FormatTest, FormerOverrunsComeOutWhole) {
    // Each of these printed more than a size estimate from the format allowed.
    ExpectLikePrintf("%*d|", -100, 1);
    ExpectLikePrintf("%*s|", -60, "ab");
    ExpectLikePrintf("%*c|", -40, 'z');
    ExpectLikePrintf("%.40d", -5);
    ExpectLikePrintf("%+.64lld", 7LL);
    ExpectLikePrintf("%.130e", -1.5);
    ExpectLikePrintf("%.122e", -1e100);
    ExpectLikePrintf("%.200g", -1.0 / 3.0);
    // A negative precision taken from an argument counts as none given, so this prints the default
    // six decimals, 3.141590.
    ExpectLikePrintf("%.*f", -1, 3.14159);
    // The negative width means left-justified in 30 columns and the negative precision is dropped:
    // 2.000000 followed by 22 spaces.
    ExpectLikePrintf("%*.*f", -30, -5, 2.0);
    ExpectLikePrintf("%f", 1e300);
    // A minus sign and 40 digits.
    EXPECT_EQ(Format("%.40d", -5).size(), 41u);
    // Sign, leading digit, point, 130 decimals and the four characters of e+00: 1 + 1 + 1 + 130 +
    // 4 = 137.
    EXPECT_EQ(Format("%.130e", -1.5).size(), 137u);
    EXPECT_EQ(Format("%*d", -100, 1).size(), 100u);
}

TEST(FormatTest, UnsupportedConversionGivesEmptyText) {
    EXPECT_EQ(Format("%E", 1.5), "");
    EXPECT_EQ(Format("a%a", 1.5), "");
    EXPECT_EQ(Format("%A", 1.5), "");
    // The failure comes after "x=1 " could already have been produced; that part must be dropped
    // too.
    EXPECT_EQ(Format("x=%d %q", 1), "");
    EXPECT_EQ(Format("dangling %"), "");
    EXPECT_EQ(Format("%I32d", 5), "") << "only I64 is a size prefix";
    EXPECT_EQ(Format(nullptr), "");
}

TEST(FormatTest, MsvcSizePrefixesAreUnderstood) {
    EXPECT_EQ(Format("%I64d|%I64x", -9000000000LL, 0x123456789ULL), "-9000000000|123456789");
    EXPECT_EQ(Format("%Fs %Nd", "far", 3), "far 3");
}

TEST(FormatTest, UpperCaseCharacterAndTextConversionsTakeEightBitArguments) {
    // Odd lengths: read as wide text these would run past their end.
    const std::string text(5, 'w');
    // To the C library %S and %C mean wide arguments, so the expected side uses the lower-case
    // forms.
    EXPECT_EQ(Format("%S|%-4S|%.2S|%C%3C", text.c_str(), "ab", "xyz", 'q', 'r'),
              Printf("%s|%-4s|%.2s|%c%3c", text.c_str(), "ab", "xyz", 'q', 'r'));
}

TEST(FormatTest, NullTextPrintsWhatTheCLibraryPrints) {
    // Unseen by the optimiser, which would warn of the null it is here for.
    const char* volatile null_text = nullptr;
    EXPECT_EQ(Format("%s", null_text), Printf("%s", null_text));
}

TEST(FormatTest, VFormatReturnsItsOutput) {
    std::string out;
    // Comparing addresses shows that the result is out itself and not a copy.
    EXPECT_EQ(&v_format(out, "%d", 3), &out);
    EXPECT_EQ(out, "3");
}

// One row of the split table. Empty text still gives one empty part, while an empty or null
// separator gives no parts at all. Matching runs from the left: in "a:::b" the first two colons
// separate, and the third stays in ":b".
struct SplitCase {
    std::string text;
    const char* separator;
    std::vector<std::string> parts;
};

TEST(SplitTest, Table) {
    const SplitCase cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {"a,b,", ",", {"a", "b", ""}},
        {"", ",", {""}},
        {"abc", ",", {"abc"}},
        {"a::b", "::", {"a", "b"}},
        {"a:::b", "::", {"a", ":b"}},
        {"a,b", "", {}},
        {"a,b", nullptr, {}},
    };
    for (const SplitCase& c : cases) {
        // Rows that expect no parts rely on this entry: it must be removed even when the separator
        // is unusable.
        std::vector<std::string> parts = {"stale"};
        v_split(c.text, c.separator, parts);
        EXPECT_EQ(parts, c.parts) << "text '" << c.text << "'";
    }
}

TEST(StrncpyTest, CutsAndPads) {
    char buffer[4];
    // The fill makes bytes that the copy left untouched visible to the comparison of all four
    // bytes.
    std::memset(buffer, 'X', sizeof(buffer));
    EXPECT_EQ(v_strncpy(buffer, "abcdef", 4), buffer);
    EXPECT_EQ(std::memcmp(buffer, "abc\0", 4), 0);
    std::memset(buffer, 'X', sizeof(buffer));
    EXPECT_EQ(v_strncpy(buffer, "ab", 4), buffer);
    EXPECT_EQ(std::memcmp(buffer, "ab\0\0", 4), 0);
    EXPECT_EQ(v_strncpy(buffer, "abcd", 4), buffer);
    // Four characters do not fit beside the terminator, so the size of 4 keeps three of them.
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(v_strncpy(buffer, "ab", 0), nullptr);
    EXPECT_EQ(v_strncpy(nullptr, "ab", 4), nullptr);
    EXPECT_EQ(v_strncpy(buffer, nullptr, 4), nullptr);
}

}  // namespace
}  // namespace VELDRA
