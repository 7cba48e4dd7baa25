/*
 * Turns a text and its DrawText flags into measured lines. LayoutText drops the '&' markers,
 * splits at line breaks or blanks them out, wraps when asked, then shortens and measures each
 * resulting line. Widths come solely from the caller's measure function, which may run many times
 * for one line. Boundaries finds the places where a UTF-8 text may be cut, and FittingPrefix
 * searches them for both the ellipsis forms and overlong words.
 */
#include "platform/gdi/text_layout.h"

#include "platform/gdi/objects.h"

namespace platform::gdi {
namespace {

constexpr std::string_view kEllipsis = "...";

// UTF-8 trailing bytes have the form 10xxxxxx: in the pair C3 A9, A9 masked with C0 gives 80,
// while C3 gives C0 and starts a character.
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Byte offsets at which a UTF-8 character starts, and the end.
std::vector<size_t> Boundaries(std::string_view text) {
    // For a one-byte letter followed by a two-byte one the result is 0, 1, 3; an empty text gives
    // just 0.
    std::vector<size_t> offsets;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsContinuation(text[i])) {
            offsets.push_back(i);
        }
    }
    offsets.push_back(text.size());
    return offsets;
}

// The most characters of text (from its start) whose measure with suffix
// fits width; widths grow with length, so a binary search finds it.
size_t FittingPrefix(std::string_view text, std::string_view suffix, int32_t width,
                     const MeasureText& measure) {
    std::vector<size_t> offsets = Boundaries(text);
    // Counts above high are known not to fit. Zero characters is the fallback and is not measured,
    // so the suffix alone may still be wider than width.
    size_t low = 0;
    size_t high = offsets.size() - 1;
    while (low < high) {
        // Rounding up keeps the loop moving: with low 0 and high 1, rounding down would pick 0
        // again and never end.
        size_t mid = (low + high + 1) / 2;
        std::string candidate(text.substr(0, offsets[mid]));
        candidate.append(suffix);
        if (measure(candidate) <= width) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    return offsets[low];
}

bool IsBreakSpace(char c) {
    return c == ' ' || c == '\t';
}

// Splits a paragraph into lines no wider than width, at spaces. A word wider
// than a line is cut between characters when cut_words is set, else it runs over.
std::vector<std::string> WrapParagraph(std::string_view text, int32_t width, bool cut_words,
                                       const MeasureText& measure) {
    std::vector<std::string> lines;
    std::string line;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t word_end = pos;
        while (word_end < text.size() && !IsBreakSpace(text[word_end])) {
            ++word_end;
        }
        size_t next = word_end;
        while (next < text.size() && IsBreakSpace(text[next])) {
            ++next;
        }
        std::string_view word = text.substr(pos, word_end - pos);
        // Words are rejoined with one space, whatever run of spaces or tabs stood between them.
        std::string joined = line.empty() ? std::string(word) : line + " " + std::string(word);
        // The first word of a line is taken without measuring, since moving it to a new line would
        // gain nothing.
        if (line.empty() || measure(joined) <= width) {
            line = std::move(joined);
        } else {
            lines.push_back(std::move(line));
            line = std::string(word);
        }
        // The remainder of a cut word stays in line, so the next word can still join it.
        while (cut_words && measure(line) > width) {
            size_t fit = FittingPrefix(line, "", width, measure);
            // Without this a width below one character would erase nothing and repeat forever.
            if (fit == 0) {
                fit = Boundaries(line)[1];  // at least one character a line
            }
            lines.push_back(line.substr(0, fit));
            line.erase(0, fit);
        }
        pos = next;
    }
    // An empty paragraph also reaches this point and yields one empty line, which keeps blank
    // lines visible.
    lines.push_back(std::move(line));
    return lines;
}

// The pieces are views into text, which must outlive them. A break at the very end leaves a last
// empty paragraph, so "a\n" gives "a" and "".
std::vector<std::string_view> SplitParagraphs(std::string_view text) {
    std::vector<std::string_view> paragraphs;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            paragraphs.push_back(text.substr(start, i - start));
            // CR followed by LF counts as one break, not two.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    paragraphs.push_back(text.substr(start));
    return paragraphs;
}

// The path form wins when several ellipsis flags are set; with none set, an overlong line is
// returned whole.
std::string Shorten(std::string_view line, int32_t width, uint32_t flags,
                    const MeasureText& measure) {
    if (measure(line) <= width) {
        return std::string(line);
    }
    if (flags & kDtPathEllipsis) {
        return PathEllipsis(line, width, measure);
    }
    if (flags & (kDtEndEllipsis | kDtWordEllipsis)) {
        return EndEllipsis(line, width, measure);
    }
    return std::string(line);
}

// Replaces byte for byte, so a CR LF pair becomes two spaces.
std::string SingleLineText(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return line;
}

}  // namespace

std::string StripPrefixes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // "&Save && Exit" becomes "Save & Exit"; a lone '&' at the end disappears too.
        if (text[i] != '&') {
            out.push_back(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == '&') {
            out.push_back('&');
            ++i;
        }
    }
    return out;
}

std::string EndEllipsis(std::string_view text, int32_t width, const MeasureText& measure) {
    if (measure(text) <= width) {
        return std::string(text);
    }
    // When not even one character fits beside the dots, the result is the dots alone, even if they
    // exceed width.
    size_t keep = FittingPrefix(text, kEllipsis, width, measure);
    return std::string(text.substr(0, keep)) + std::string(kEllipsis);
}

std::string PathEllipsis(std::string_view text, int32_t width, const MeasureText& measure) {
    if (measure(text) <= width) {
        return std::string(text);
    }
    size_t separator = text.find_last_of("/\\");
    if (separator == std::string_view::npos) {
        return EndEllipsis(text, width, measure);
    }
    // The tail starts with the separator itself, so "a/b/c.txt" gives ".../c.txt" here.
    std::string last = std::string(kEllipsis) + std::string(text.substr(separator));
    if (measure(last) > width) {
        return EndEllipsis(text, width, measure);
    }
    std::string_view head = text.substr(0, separator);
    // The tail is measured together with each candidate head. It is known to fit alone, so keeping
    // 0 bytes is still a valid result.
    size_t keep = FittingPrefix(head, last, width, measure);
    return std::string(head.substr(0, keep)) + last;
}

std::vector<TextLine> LayoutText(std::string_view text, int32_t width, uint32_t flags,
                                 const MeasureText& measure) {
    // This string owns the bytes that the paragraph views below point into.
    std::string plain = (flags & kDtNoPrefix) ? std::string(text) : StripPrefixes(text);
    std::vector<std::string> raw;
    // Single-line takes precedence over word break, which is not looked at in this branch.
    if (flags & kDtSingleLine) {
        raw.push_back(SingleLineText(plain));
    } else {
        for (std::string_view paragraph : SplitParagraphs(plain)) {
            if (flags & kDtWordBreak) {
                for (std::string& line :
                     WrapParagraph(paragraph, width, (flags & kDtEditControl) != 0, measure)) {
                    raw.push_back(std::move(line));
                }
            } else {
                raw.emplace_back(paragraph);
            }
        }
    }
    std::vector<TextLine> lines;
    for (const std::string& line : raw) {
        std::string shown = Shorten(line, width, flags, measure);
        // Measured before the string is moved into the result, and after shortening, so the width
        // matches the text shown.
        int32_t shown_width = measure(shown);
        lines.push_back({std::move(shown), shown_width});
    }
    return lines;
}

}  // namespace platform::gdi
