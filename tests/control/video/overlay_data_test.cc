// Overlay data and its text forms: the motion grid text and statistics, area
// transforms, line and polygon editing, and the rule XML read and written,
// hostile XML included.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "control/video/ai_rules.h"
#include "control/video/motion_grid.h"
#include "control/video/osd_items.h"
#include "control/video/overlay_area.h"

namespace {

using platform::Point;
using platform::Rect;
using platform::Size;

// Checks the overlay data functions without drawing anything. Most tests run a table of inputs
// through one function or feed its output to the inverse, and the rejected XML is followed by a
// memory comparison to show that the caller's data stayed as it was. The helper here builds a
// frame whose announced length, stored low byte first from byte 24, is independent of the real
// payload size, so the motion tests can make the two disagree.
std::vector<uint8_t> MetadataFrame(uint32_t announced, size_t payload, uint8_t value) {
    std::vector<uint8_t> frame(28, 0);  // the header, then the payload
    frame.resize(28 + payload, value);
    frame[0] = 0x7a;
    frame[1] = 0x72;
    frame[2] = 8;
    for (int i = 0; i < 4; ++i) {
        frame[24 + i] = uint8_t(announced >> (8 * i));
    }
    return frame;
}

TEST(MotionGridTest, TextRoundTrip) {
    MotionGrid grid;
    SetMDRegionText(grid, "");
    // Empty text clears the grid. The text has two hex digits for each of the 396 mask bytes,
    // hence 792.
    EXPECT_EQ(MDRegionText(grid), std::string(792, '0'));
    grid.mask[0] = 1;
    EXPECT_EQ(MDRegionText(grid).substr(0, 4), "0100");

    struct Case {
        std::string text;
        uint8_t first, second, last;
    };
    std::string full(792, '0');
    // The last two digits make the last mask byte: 'a' and 'F' give 0xAF, in either letter case.
    full[790] = 'a';
    full[791] = 'F';
    const Case cases[] = {
        {"01ff", 0x01, 0xFF, 0},   {"A5c3", 0xA5, 0xC3, 0},
        {"1", 0x10, 0, 0},          // an odd last digit stands for the high nibble
        {full + "77", 0, 0, 0xAF},  // digits past 792 are ignored
        {"G0", 0x00, 0, 0},         // 'G' counts 16: (16 × 16) | 0 keeps its low byte
    };
    // The grid is shared by all cases, so each text must also clear what the one before it left:
    // "1" expects 0 in the second byte, where 0xC3 stood.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 8));
        SetMDRegionText(grid, c.text);
        EXPECT_EQ(grid.mask[0], c.first);
        EXPECT_EQ(grid.mask[1], c.second);
        EXPECT_EQ(grid.mask[395], c.last);
    }
    SetMDRegionText(grid, "0102");
    EXPECT_EQ(MDRegionText(grid).substr(0, 4), "0102");
}

TEST(MotionGridTest, ActiveCellsByThreshold) {
    struct Case {
        int32_t sensitivity;
        uint8_t value;
        int32_t active;
    };
    // A cell is active when its value is above (100 - sensitivity) × 2 / 3 in whole numbers.
    // Sensitivity 45 gives 110 / 3 = 36, so 37 is active and 36 is not; sensitivity 0 gives 66.
    const Case cases[] = {
        {45, 37, 1}, {45, 36, 0}, {100, 1, 1}, {100, 0, 0}, {0, 67, 1}, {0, 66, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sensitivity << " " << int(c.value));
        MotionGrid grid;
        grid.sensitivity = c.sensitivity;
        grid.mask[5] = 1;
        grid.mask[6] = 2;  // selected for the statistics, though not hatched
        auto frame = MetadataFrame(396, 396, 0);
        // Only cell 5 gets a value. Cell 6 stays at 0, so it adds to the total but is not active,
        // even at threshold 0.
        frame[28 + 5] = c.value;
        int32_t total = -1;
        int32_t active = -1;
        ASSERT_TRUE(UpdateMotionValues(grid, frame.data(), frame.size(), &total, &active));
        EXPECT_EQ(total, 2);
        EXPECT_EQ(active, c.active);
    }
}

TEST(MotionGridTest, ShortMetadataFrameIsIgnored) {
    struct Case {
        uint32_t announced;
        size_t received;
        bool used;
    };
    // Both the announced and the received length must reach 396. Longer frames are accepted, and
    // the two lengths are tested separately so that neither check can hide the other.
    const Case cases[] = {
        {396, 396, true},  {500, 500, true}, {395, 396, false},
        {396, 395, false}, {0, 396, false},  {396, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.announced << " " << c.received);
        MotionGrid grid;
        grid.values.fill(9);
        auto frame = MetadataFrame(c.announced, c.received, 200);
        int32_t total = -1;
        EXPECT_EQ(UpdateMotionValues(grid, frame.data(), frame.size(), &total, nullptr), c.used);
        // A refused frame leaves the old values and the caller's total alone. An accepted one sets
        // the total to 0 here, since no cell is selected.
        EXPECT_EQ(grid.values[0], c.used ? 200 : 9);
        EXPECT_EQ(total, c.used ? 0 : -1);
    }
    MotionGrid grid;
    EXPECT_FALSE(UpdateMotionValues(grid, nullptr, 0, nullptr, nullptr));
}

TEST(MotionGridTest, EditingSelectsAndToggles) {
    MotionGrid grid;
    Size client{440, 360};  // cells of 20 x 20
    // The grid is 22 columns wide. The rectangle spans columns 30 / 20 = 1 to 50 / 20 = 2 and rows
    // 1 to 41 / 20 = 2, so row 1 gives 22 + 1 = 23 and 24, and row 2 gives 45 and 46.
    SelectCells(grid, client, {30, 30, 50, 41});
    std::vector<int> selected;
    for (int i = 0; i < kGridCells; ++i) {
        if (grid.mask[i]) {
            selected.push_back(i);
        }
    }
    EXPECT_EQ(selected, (std::vector<int>{23, 24, 45, 46}));
    ToggleCell(grid, client, {25, 25});
    EXPECT_EQ(grid.mask[23], 0);
    ToggleCell(grid, client, {25, 25});
    EXPECT_EQ(grid.mask[23], 1);
    // 441 / 22 still gives cells 20 wide, so x 440 falls in column 22, one past the last. It must
    // not be pulled back into column 21.
    ToggleCell(grid, {441, 360}, {440, 10});  // the strip right of the last whole cell
    EXPECT_EQ(grid.mask[21], 0);
}

TEST(AreaTest, TransformsForEveryRotationAndMirrorAreInverse) {
    const AreaBox box{10, 20, 30, 40};
    struct Row {
        int32_t rotation, mirror;
        AreaBox device;
    };
    // Boxes are x, y, width and height in percent. The mirror comes before the rotation: mirror 1
    // turns x 10 into 100 - 10 - 30 = 60, and rotation 1 then gives x = 100 - 20 - 40 = 40 and y =
    // 60 with the sides swapped. Rotation 7 acts as no rotation; it is not reduced to 3.
    const Row rows[] = {
        {0, 0, {10, 20, 30, 40}}, {0, 1, {60, 20, 30, 40}}, {0, 2, {10, 40, 30, 40}},
        {0, 3, {60, 40, 30, 40}}, {1, 0, {40, 10, 40, 30}}, {1, 1, {40, 60, 40, 30}},
        {1, 2, {20, 10, 40, 30}}, {1, 3, {20, 60, 40, 30}}, {2, 0, {60, 40, 30, 40}},
        {2, 1, {10, 40, 30, 40}}, {2, 2, {60, 20, 30, 40}}, {2, 3, {10, 20, 30, 40}},
        {3, 0, {20, 60, 40, 30}}, {3, 1, {20, 10, 40, 30}}, {3, 2, {40, 60, 40, 30}},
        {3, 3, {40, 10, 40, 30}}, {7, 1, {60, 20, 30, 40}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "R " << r.rotation << " M " << r.mirror);
        AreaBox device = TransformAreaBox(box, r.rotation, r.mirror, AreaDirection::kToDevice);
        EXPECT_EQ(device, r.device);
        // The way back has to undo the steps in reverse order, which the rows with both a turn and
        // a mirror check.
        EXPECT_EQ(TransformAreaBox(device, r.rotation, r.mirror, AreaDirection::kToWindow), box);
    }
}

TEST(AreaTest, ReadBackAndCommittedAreas) {
    // The argument holds corners and the result a position and size. A box that sticks out keeps
    // its size and is moved: {20, 0, 110, 10} is 90 wide, so x drops from 20 to 10.
    EXPECT_EQ(BoxOfArea({10, 20, 40, 60}), (AreaBox{10, 20, 30, 40}));
    EXPECT_EQ(BoxOfArea({20, 0, 110, 10}), (AreaBox{10, 0, 90, 10}));  // pushed back inside
    EXPECT_EQ(BoxOfArea({0, 50, 10, 150}), (AreaBox{0, 0, 10, 100}));

    Size client{300, 300};
    Rect drag{10, 10, 25, 25};  // 3.33 % to 8.33 %
    EXPECT_EQ(RubberBandOf(drag, client), (Rect{3, 3, 8, 8}));
    EXPECT_EQ(CommittedArea(drag, client, false), (Rect{3, 3, 8, 8}));
    EXPECT_EQ(CommittedArea(drag, client, true), (Rect{3, 3, 8, 8}));
    Rect wide{1, 1, 5, 5};  // 0.33 + 1.33 = 1.67: the region of interest rounds up
    EXPECT_EQ(CommittedArea(wide, client, false), (Rect{0, 0, 1, 1}));
    EXPECT_EQ(CommittedArea(wide, client, true), (Rect{0, 0, 2, 2}));
    // A client area without size gives an empty area instead of a division by zero.
    EXPECT_EQ(CommittedArea(wide, {0, 0}, true), (Rect{}));

    // 10 percent of 200 × 100 is (20, 10). That corner belongs to the area, while x 19 lies just
    // outside.
    EXPECT_TRUE(AreaContains({10, 10, 50, 50}, {200, 100}, {20, 10}));
    EXPECT_FALSE(AreaContains({10, 10, 50, 50}, {200, 100}, {19, 10}));
    EXPECT_FALSE(AreaContains({}, {200, 100}, {0, 0}));
}

TEST(AiLineTest, DrawingAndCrossingDirections) {
    AiLine line = AiLine::Reset();
    Size client{1000, 1000};
    // Clicks are turned into percent first: x 100 of 1000 becomes 10.
    LinePress(line, ClientPercent({100, 500}, client));
    LineMove(line, ClientPercent({130, 500}, client));  // 3 percent: no end yet
    LineRelease(line, ClientPercent({130, 500}, client));
    EXPECT_FALSE(line.IsComplete());
    AiLines none;
    none.fill(AiLine::Reset());
    none[0] = line;
    EXPECT_EQ(LinesXml(none), "<root></root>");  // only complete lines are written

    line = AiLine::Reset();
    LinePress(line, ClientPercent({100, 500}, client));
    LineMove(line, ClientPercent({800, 500}, client));
    LineRelease(line, ClientPercent({5000, 500}, client));  // clamped into the client area
    ASSERT_TRUE(line.IsComplete());
    EXPECT_EQ(line.end_x, 100);
    LinePress(line, ClientPercent({0, 0}, client));  // a complete line is not changed
    EXPECT_EQ(line.start_x, 10);
    line.end_x = 80;
    // For this line from left to right, directions 0 and 1 forbid opposite codes, and 2 forbids
    // nothing, which is code 0.
    const int32_t forbidden[] = {4, 2, 0};
    for (uint8_t d = 0; d < 3; ++d) {
        line.direction = d;
        EXPECT_EQ(ForbiddenDirection(line), forbidden[d]);
    }
    struct Case {
        int32_t dx, dy, plain, turned;
    };
    // All eight headings are covered. Each diagonal shares its code with one neighbouring axis,
    // such as (5, 5) with (0, 5), and turning the direction swaps 1 with 3 and 2 with 4.
    const Case cases[] = {{5, 5, 3, 1},  {5, 0, 4, 2},  {5, -5, 4, 2}, {-5, -5, 1, 3},
                          {-5, 0, 2, 4}, {-5, 5, 2, 4}, {0, 5, 3, 1},  {0, -5, 1, 3}};
    for (const Case& c : cases) {
        AiLine l = AiLine::Reset();
        l.start_x = l.start_y = 50;
        l.end_x = 50 + c.dx;
        l.end_y = 50 + c.dy;
        l.direction = 0;
        EXPECT_EQ(ForbiddenDirection(l), c.plain) << c.dx << "," << c.dy;
        l.direction = 1;
        EXPECT_EQ(ForbiddenDirection(l), c.turned) << c.dx << "," << c.dy;
    }
}

TEST(AiLineTest, XmlRoundTripAndHostileText) {
    AiLines lines;
    lines.fill(AiLine::Reset());
    // The stored forbidden field is 0 here, yet the XML below says 2: the writer works the value
    // out from the direction and the end points.
    lines[0] = {1, {}, kLineComplete, 0, 10, 50, 80, 50};
    lines[3] = {2, {}, kLineComplete, 0, 0, 0, 100, 100};
    std::string xml = LinesXml(lines);
    EXPECT_EQ(xml,
              "<root><line id='0' double_direct='1' forbidden_direct='2'><start_point x='10' "
              "y='50'/><end_point x='80' y='50'/></line><line id='3' double_direct='2' "
              "forbidden_direct='0'><start_point x='0' y='0'/><end_point x='100' "
              "y='100'/></line></root>");
    // Reading goes by element order and not by id, so the line written with id 3 comes back in the
    // second slot.
    AiLines read;
    ASSERT_TRUE(ReadLinesXml(xml, read));
    EXPECT_EQ(read[0].start_x, 10);
    EXPECT_EQ(read[0].direction, 1);
    EXPECT_EQ(read[0].forbidden, 2);
    EXPECT_EQ(read[1].end_y, 100);  // the second element fills slot 1
    EXPECT_FALSE(read[2].IsComplete());

    std::string many = "<r>";
    for (int i = 0; i < 20; ++i) {
        // The element names differ from the written form, so the reader must not depend on them.
        many += "<l double_direct='0'><s x='1' y='2'/><e x='30' y='40'/></l>";
    }
    ASSERT_TRUE(ReadLinesXml(many + "</r>", read));
    for (const AiLine& l : read) {
        EXPECT_TRUE(l.IsComplete());
    }
    AiLines before = read;
    // A text that fails to parse must leave the earlier lines untouched, to the last byte.
    for (const char* bad : {"not xml", "<root><line>", "<root></wrong>"}) {
        EXPECT_FALSE(ReadLinesXml(bad, read)) << bad;
        EXPECT_EQ(std::memcmp(&read, &before, sizeof(read)), 0) << bad;
    }
}

TEST(AiPolygonTest, EditingRefusesCrossingsAndTheEighthPointCloses) {
    AiPolygon p = AiPolygon::Reset();
    for (Point at : {Point{10, 10}, Point{50, 10}, Point{50, 50}, Point{10, 50}}) {
        PolygonPress(p, at);
    }
    EXPECT_EQ(p.count, 4);
    EXPECT_TRUE(WouldCrossItself(p, {60, 30}));
    PolygonPress(p, {60, 30});  // (50,50)-(10,50)-(60,30): crosses (50,10)-(50,50)
    EXPECT_EQ(p.count, 4);
    EXPECT_FALSE(WouldCrossItself(p, {5, 30}));
    // Four corners are in place, so these four points bring the count to eight. Each is chosen so
    // that the open outline does not cross itself.
    for (Point at : {Point{5, 30}, Point{6, 29}, Point{7, 28}, Point{8, 27}}) {
        PolygonPress(p, at);
    }
    EXPECT_EQ(p.count, kPolygonClosed);
    EXPECT_EQ(p.editing, 0);
    PolygonPress(p, {1, 1});  // closed: no more points
    EXPECT_EQ(p.points[7].x, 8);

    AiPolygon q = AiPolygon::Reset();
    PolygonPress(q, {10, 10});
    PolygonPress(q, {20, 10});
    // A right release closes the polygon only from three points on, so editing goes on after two.
    PolygonRightRelease(q);  // two points do not close
    EXPECT_NE(q.editing, 0);
    PolygonPress(q, {20, 20});
    PolygonRightRelease(q);
    EXPECT_EQ(q.count, kPolygonClosed);
    EXPECT_EQ(q.editing, 0);
    // Touching and collinear edges are not crossings.
    AiPolygon r = AiPolygon::Reset();
    PolygonPress(r, {0, 0});
    PolygonPress(r, {10, 0});
    EXPECT_FALSE(WouldCrossItself(r, {20, 0}));
}

TEST(AiPolygonTest, XmlRoundTripBothFormsAndHostileText) {
    AiPolygons polygons;
    polygons.fill(AiPolygon::Reset());
    AiPolygon& p = polygons[0];
    for (Point at : {Point{10, 10}, Point{50, 10}, Point{30, 40}}) {
        PolygonPress(p, at);
    }
    // Closing by right release makes the triangle complete. The other polygons are still empty and
    // do not appear in the XML.
    PolygonRightRelease(p);
    std::string xml = PolygonsXml(polygons);
    EXPECT_EQ(xml,
              "<root><polygon><area><point x='10' y='10' /><point x='50' y='10' /><point x='30' "
              "y='40' /></area></polygon></root>");
    AiPolygons read;
    ASSERT_TRUE(ReadPolygonsXml(xml, read));
    // All the point slots are compared, so the reader must leave unused ones just as Reset does.
    EXPECT_EQ(std::memcmp(&read[0].points, &p.points, sizeof(p.points)), 0);
    EXPECT_EQ(read[0].count, kPolygonClosed);
    EXPECT_EQ(read[0].editing, 0);
    EXPECT_EQ(PolygonsXml(read), xml);

    // The page's form: points right under <polygon>, for polygon 0.
    ASSERT_TRUE(ReadPolygonsXml(
        "<root><polygon><point x='1' y='2'/><point x='3' y='4'/></polygon></root>", read));
    // Two points are enough when they come from XML; the minimum of three holds for closing with
    // the mouse.
    EXPECT_EQ(read[0].points[1].x, 3);
    EXPECT_EQ(read[0].editing, 0);

    // Far more points than a polygon holds: the first eight are taken.
    std::string many = "<root><polygon>";
    for (int i = 0; i < 5000; ++i) {
        many += "<point x='" + std::to_string(i % 100) + "' y='5'/>";
    }
    ASSERT_TRUE(ReadPolygonsXml(many + "</polygon></root>", read));
    // Point i has x equal to i at the start, so x 7 in the last slot shows that the first points
    // were kept and not later ones.
    EXPECT_EQ(read[0].points[7].x, 7);
    std::string areas = "<root><polygon>";
    for (int i = 0; i < 12; ++i) {
        areas += "<area><point x='1' y='1'/><point x='9' y='9'/><point x='1' y='9'/></area>";
    }
    ASSERT_TRUE(ReadPolygonsXml(areas + "</polygon></root>", read));
    // Each area fills the next polygon, so the eighth one lands in slot 7.
    EXPECT_EQ(read[7].count, kPolygonClosed);

    // A first point with an unset coordinate leaves the polygon empty.
    ASSERT_TRUE(ReadPolygonsXml("<root><polygon><point x='-1' y='5'/></polygon></root>", read));
    EXPECT_EQ(read[0].points[0].x, -1);
    EXPECT_NE(read[0].editing, 0);

    AiPolygons before = read;
    // The text breaks off inside a tag. As with the lines, a failed read must not change the
    // output.
    EXPECT_FALSE(ReadPolygonsXml("<root><polygon><point x='1'", read));
    EXPECT_EQ(std::memcmp(&read, &before, sizeof(read)), 0);
}

TEST(OsdItemsTest, ItemsFromTheRecordAndPositionsWrittenBack) {
    // The 0xAB filling makes any byte that is written by mistake show up later.
    std::vector<uint8_t> config(kOsdConfigSize, 0xAB);
    // Each item has 32 bytes: a shown flag at 0, x at 8 and y at 10, both low byte first. Item 2
    // is switched off, and item 4 gets a y far outside the picture.
    for (int id = 0; id < 5; ++id) {
        config[id * 32] = id == 2 ? 0 : 1;
        config[id * 32 + 8] = uint8_t(10 * id);
        config[id * 32 + 9] = 0;
        config[id * 32 + 10] = id == 4 ? 200 : 5;
        config[id * 32 + 11] = 0;
    }
    std::vector<OsdItem> items = OsdItemsOfConfig(config);
    // The hidden item is left out of the list, so from there on list index and record number
    // differ: items[2] comes from record 3.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_STREQ(items[0].name, "[DateTime]");
    EXPECT_STREQ(items[2].name, "[Custom2]");
    EXPECT_EQ(items[3].y, 95);  // held inside
    EXPECT_EQ(items[3].colour, platform::gdi::Rgb(255, 182, 193));
    // A record that is too short gives no items at all, not the ones that would still fit.
    EXPECT_TRUE(OsdItemsOfConfig(std::span(config).first(411)).empty());

    // Positions are percent, so the item at 30, 5 starts at pixel (300, 50). The result is an
    // index into the list, or -1 when no item is hit.
    EXPECT_EQ(HitOsdItem(items, {1000, 1000}, {305, 55}), 2);  // custom 2 at 30, 5
    EXPECT_EQ(HitOsdItem(items, {1000, 1000}, {305, 200}), -1);
    items[0].x = 42;
    items[0].y = 7;
    // Item 0 goes back to the places it was read from, bytes 8 and 10 of its record.
    WriteOsdPositions(items, config);
    EXPECT_EQ(config[8], 42);
    EXPECT_EQ(config[10], 7);
    EXPECT_EQ(config[12], 0xAB);  // the rest is carried unchanged
}

}  // namespace
