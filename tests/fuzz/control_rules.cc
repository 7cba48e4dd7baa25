// The analytics rule XML that a page gives the control (lines and polygons):
// read into rules, written back and read again until the text stays the
// same; the rules read are drawn over a picture as the video window draws them.
//
// Input: u8 kind (bit 0: polygons, else lines), then the XML text.
#include <cstdlib>
#include <string>

#include "control/video/ai_rules.h"
#include "platform/display/surface.h"
#include "platform/gdi/draw_context.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

const PictureScale kScale{64, 48, 1, 1};

// The control's own text reads back, and from its second writing on it
// stays the same (the first may renumber rules that had gaps between them).
template <class Rules, class Read, class Write>
void RoundTrip(std::string_view text, Read read, Write write, Rules* rules) {
    if (!read(text, *rules)) {
        return;
    }
    Rules again = *rules;
    if (!read(write(*rules), again)) {
        std::abort();
    }
    const std::string second = write(again);
    Rules third = again;
    if (!read(second, third) || write(third) != second) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::display::Surface surface{platform::Size{64, 48}};
    static platform::gdi::DrawContext dc{surface};
    static fuzz::GuardedText guarded;
    fuzz::InputReader in(data, size);
    const bool polygons = in.u8() & 1;
    const std::span<const uint8_t> bytes = in.rest();
    // Right before an unreadable page: pugixml is not built with the sanitizers.
    const std::string_view text(guarded.place(bytes),
                                std::min(bytes.size(), fuzz::GuardedText::kCapacity));
    if (polygons) {
        AiPolygons rules;
        rules.fill(AiPolygon::Reset());
        RoundTrip(text, ReadPolygonsXml, PolygonsXml, &rules);
        for (const AiPolygon& polygon : rules) {
            DrawPolygon(dc, polygon, {50, 50}, kScale);
        }
    } else {
        AiLines rules;
        rules.fill(AiLine::Reset());
        RoundTrip(text, ReadLinesXml, LinesXml, &rules);
        for (const AiLine& line : rules) {
            DrawLine(dc, line, kScale);
        }
    }
    return 0;
}
