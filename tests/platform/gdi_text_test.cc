/*
 * Checks line breaking and ellipses without fonts first, then text measured and drawn with real
 * ones. The layout functions take the measuring function as an argument, and the tests pass
 * TenEach, so their expected widths are exact multiples of 10. The font tests ask for Arial, for
 * which Liberation Sans stands in, and allow some slack where the shape of the glyphs matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/draw_context.h"
#include "platform/gdi/text_layout.h"
#include "tests/platform/gdi_test_util.h"

namespace platform::gdi {
namespace {

// Every character 10 pixels wide (UTF-8 sequences count once).
int32_t TenEach(std::string_view text) {
    int32_t n = 0;
    for (char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx; skipping them counts the lead bytes, so
        // the three bytes E6 97 A5 are one character.
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return n * 10;
}

TEST(TextLayoutTest, PrefixCharacters) {
    EXPECT_EQ(StripPrefixes("&Open"), "Open");
    // A doubled & stands for one, and a lone one is dropped even with nothing after it.
    EXPECT_EQ(StripPrefixes("Save && Quit&"), "Save & Quit");
}

TEST(TextLayoutTest, EndEllipsis) {
    struct Case {
        const char* text;
        int32_t width;
        const char* shown;
    } cases[] = {
        {"abcdef", 60, "abcdef"},
        {"abcdefgh", 55, "ab..."},
        {"abcdefgh", 20, "..."},
        // Cut between characters, never inside one.
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE6\x96\x87\xE5\xAD\x97", 45, "\xE6\x97\xA5..."},
    };
    // The dots take 30 themselves: 55 leaves 25, room for two characters, and 45 leaves 15, room
    // for one. At 20 even the dots are too wide, yet they are shown.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EndEllipsis(c.text, c.width, TenEach), c.shown);
    }
}

TEST(TextLayoutTest, PathEllipsisKeepsTheLastComponent) {
    struct Case {
        const char* text;
        int32_t width;
        const char* shown;
    } cases[] = {
        {"/home/user/videos/clip.mp4", 260, "/home/user/videos/clip.mp4"},
        {"/home/user/videos/clip.mp4", 150, "/ho.../clip.mp4"},
        {"/home/user/videos/clip.mp4", 100, "/home/u..."},
        {"C:\\rec\\a.dat", 90, "...\\a.dat"},
        {"abcdefgh", 55, "ab..."},
    };
    // The dots and the last component with its separator come first: of 150 they take 30 and 90,
    // which leaves 30 for "/ho". At 100 they do not fit (120), so the end is cut instead, as for
    // text without a separator.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PathEllipsis(c.text, c.width, TenEach), c.shown);
    }
}

TEST(TextLayoutTest, WordBreakAndSingleLine) {
    // A wrapped line loses the space it breaks at, so the first is 70 wide, and the \r\n pair ends
    // one line, not two.
    auto lines = LayoutText("one two three\r\nfour", 80, kDtWordBreak, TenEach);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "one two");
    EXPECT_EQ(lines[0].width, 70);
    EXPECT_EQ(lines[1].text, "three");
    EXPECT_EQ(lines[2].text, "four");
    EXPECT_EQ(LayoutText("a\n\nb", 80, 0, TenEach).size(), 3u);

    // A word wider than the line: cut only as an edit control does.
    EXPECT_EQ(LayoutText("abcdefghij", 40, kDtWordBreak, TenEach).size(), 1u);
    // Pieces of four characters: abcd, efgh and ij.
    auto cut = LayoutText("abcdefghij", 40, kDtWordBreak | kDtEditControl, TenEach);
    ASSERT_EQ(cut.size(), 3u);
    EXPECT_EQ(cut[2].text, "ij");

    // The \r and the \n each become a space, and the prefix & goes.
    auto single = LayoutText("a\r\nb &c", 200, kDtSingleLine, TenEach);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].text, "a  b c");
    auto ellipsis = LayoutText("abcdefgh", 55, kDtSingleLine | kDtEndEllipsis, TenEach);
    EXPECT_EQ(ellipsis[0].text, "ab...");
}

TEST(FontTest, SystemFacesUseMetricCompatibleFonts) {
    EXPECT_EQ(SubstituteFace("Arial"), "Liberation Sans");
    EXPECT_EQ(SubstituteFace("arial"), "Liberation Sans");
    EXPECT_EQ(SubstituteFace("MS Shell Dlg"), "Liberation Sans");
    EXPECT_EQ(SubstituteFace("Courier New"), "Liberation Mono");
    EXPECT_EQ(SubstituteFace("DejaVu Sans"), "DejaVu Sans");
}

// A negative height is the character height, a positive one the cell height.
TEST(FontTest, HeightSignChoosesCharacterOrCellHeight) {
    DrawContext dc;
    Font font;
    font.face = "Arial";
    font.height = 20;
    dc.SelectFont(font);
    EXPECT_NEAR(dc.TextMetrics().height, 20, 1);
    font.height = -20;
    dc.SelectFont(font);
    EXPECT_EQ(dc.TextMetrics().height, 23);  // Arial's cell is 1.117 em, rounded up
    EXPECT_GT(dc.TextMetrics().internal_leading, 0);
    int32_t normal = dc.TextExtent("Download").width;
    font.weight = kFontWeightBold;
    dc.SelectFont(font);
    EXPECT_GT(dc.TextExtent("Download").width, normal);
    EXPECT_EQ(dc.TextExtent("").width, 0);
    // The same metrics as the font it stands in for: "Arial" at 20 pixels.
    font.weight = kFontWeightNormal;
    dc.SelectFont(font);
    EXPECT_NEAR(dc.TextExtent("Download").width, 87, 3);
}

class TextDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        Font font;
        font.face = "Arial";
        font.height = -16;
        dc_.SelectFont(font);
        dc_.SetTextColor(Rgb(255, 255, 255));
        dc_.SetBkMode(BackgroundMode::kTransparent);
    }

    // Declared before dc_, which is built on it and is therefore destroyed first.
    display::Surface surface_{Size{200, 100}};
    DrawContext dc_{surface_};
};

TEST_F(TextDrawTest, TextOutCentredOnXWithItsBottomAtY) {
    dc_.SetTextAlign(kAlignCenter | kAlignBottom);
    dc_.TextOut({100, 60}, "A");
    Rect ink = InkBounds(surface_, 0);
    ASSERT_FALSE(ink.IsEmpty());
    EXPECT_LE(ink.bottom, 60);
    // An A has no descender, so its ink ends at the baseline, which lies the descent above the
    // cell's bottom; 2 more pixels are slack.
    EXPECT_GE(ink.bottom, 60 - dc_.TextMetrics().descent - 2);
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 100, 1.5);
}

TEST_F(TextDrawTest, OpaqueBackgroundFillsTheCell) {
    dc_.SetBkMode(BackgroundMode::kOpaque);
    dc_.SetBkColor(Rgb(0, 0, 255));
    dc_.TextOut({10, 10}, "Hi");
    Size extent = dc_.TextExtent("Hi");
    // The blue fill makes the whole cell differ from 0, glyph pixels included, so the ink is
    // exactly the measured extent.
    EXPECT_EQ(InkBounds(surface_, 0), Rect::FromOriginSize({10, 10}, extent));
}

TEST_F(TextDrawTest, DrawTextAlignsInTheRectangle) {
    Rect centred{0, 0, 200, 40};
    // Returns the height of the text, not that of the rectangle.
    EXPECT_EQ(dc_.DrawText("Play", centred, kDtCenter | kDtVCenter | kDtSingleLine),
              dc_.TextMetrics().height);
    Rect ink = InkBounds(surface_, 0);
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 100, 2);
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 20, 3);

    display::Surface right_surface(Size{200, 40});
    DrawContext right(right_surface);
    right.SetTextColor(Rgb(255, 255, 255));
    right.SetBkMode(BackgroundMode::kTransparent);
    Rect r{0, 0, 150, 40};
    right.DrawText("Time", r, kDtRight | kDtVCenter | kDtSingleLine);
    Rect right_ink = InkBounds(right_surface, 0);
    EXPECT_LE(right_ink.right, 150);
    EXPECT_GE(right_ink.right, 147);
}

TEST_F(TextDrawTest, DrawTextClipsAndMeasures) {
    Rect small{10, 10, 40, 20};
    dc_.DrawText("A long caption that overflows", small, kDtSingleLine);
    Rect ink = InkBounds(surface_, 0);
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 40);
    EXPECT_LE(ink.bottom, 20);

    // The width of 100 is the limit for wrapping; the bottom starts at 0 and is set by the
    // measurement.
    Rect calc{0, 0, 100, 0};
    int32_t height = dc_.DrawText("one two three four five", calc, kDtWordBreak | kDtCalcRect);
    EXPECT_GT(height, dc_.TextMetrics().height);
    EXPECT_EQ(calc.bottom, height);
    EXPECT_LE(calc.right, 100);
}

TEST_F(TextDrawTest, EditControlLeavesOutAPartlyVisibleLastLine) {
    int32_t h = dc_.TextMetrics().height;
    // With a line height of 18 this is 27: the second line would span 18 to 36 and be cut, so it
    // is left out whole.
    Rect rect{0, 0, 200, h + h / 2};
    dc_.DrawText("first\nsecond", rect, kDtEditControl);
    EXPECT_LE(InkBounds(surface_, 0).bottom, h);
}

TEST_F(TextDrawTest, UnderlinedFontDrawsALineUnderTheText) {
    // SelectFont returns the font it replaces, so selecting an empty one fetches the fixture's;
    // the next line puts it back.
    Font font = dc_.SelectFont({});
    dc_.SelectFont(font);
    dc_.TextOut({10, 10}, "x");
    Rect plain = InkBounds(surface_, 0);
    surface_.Fill(surface_.bounds(), 0);
    font.underline = true;
    dc_.SelectFont(font);
    dc_.TextOut({10, 10}, "x");
    EXPECT_GT(InkBounds(surface_, 0).bottom, plain.bottom);
}

}  // namespace
}  // namespace platform::gdi
