#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/on_stack.h"
#include "tests/support/xml_parser_depth.h"
#include "tests/support/xml_texts.h"
#include "util/vxml.h"
#include "util/vxml_depth.h"

namespace VELDRA {
namespace {

using test_support::ManyAttributes;
using test_support::XmlNodes;

// The holder's answer for the text, parsed, which its check without a tree
// must have given too.
bool ParsedAndChecked(CVXml& xml, const char* text, int encoding) {
    const bool checked = xml.Check(text, encoding);
    const bool parsed = xml.Parse(text, encoding);
    EXPECT_EQ(checked, parsed) << "the check without a tree answers otherwise";
    return parsed;
}

struct XmlCase {
    const char* name;
    const char* text;
    bool ok;
    int error_id;
};

TEST(XmlTest, ParseTable) {
    const XmlCase cases[] = {
        {"one empty element", "<a/>", true, 0},
        {"declaration comment and root",
         "<?xml version=\"1.0\"?><!-- c --><r x=\"1\"><c/></r><!-- after -->", true, 0},
        {"two roots", "<a/><b/>", false, CVXml::kErrorOneRoot},
        {"two roots with content", "<a>1</a>\n<a>2</a>", false, CVXml::kErrorOneRoot},
        {"no element", "<?xml version=\"1.0\"?>", false, CVXml::kErrorOneRoot},
        {"empty text", "", false, TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY},
        {"unclosed element", "<a><b></a>", false, -1},
        {"mismatched end tag", "<a></b>", false, -1},
        {"unterminated value", "<a x=\"1/>", false, -1},
        {"truncated", "<a><b x=\"1\"", false, -1},
    };
    for (const XmlCase& c : cases) {
        CVXml xml;
        EXPECT_EQ(ParsedAndChecked(xml, c.text, 1), c.ok) << c.name;
        if (c.error_id >= 0) {
            EXPECT_EQ(xml.ErrorId(), c.error_id) << c.name;
        } else {
            EXPECT_NE(xml.ErrorId(), 0) << c.name;
            EXPECT_NE(xml.ErrorId(), CVXml::kErrorOneRoot)
                << c.name << ": the parser's error stays";
        }
    }
}

TEST(XmlTest, RootAndAttributes) {
    CVXml xml;
    ASSERT_TRUE(xml.Parse(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Login x=\"1\" name=\"caf\xC3\xA9\"/>", 1));
    TiXmlElement* root = xml.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Value(), "Login");
    EXPECT_EQ(CVXml::GetAttribute(root, "x"), "1");
    EXPECT_EQ(CVXml::GetAttribute(root, "name"), "caf\xC3\xA9");
    EXPECT_EQ(CVXml::GetAttribute(root, "missing"), "");
    EXPECT_EQ(CVXml::GetAttribute(nullptr, "x"), "");
}

TEST(XmlTest, MultiRootErrorNamesItselfAndRootStillReadable) {
    CVXml xml;
    EXPECT_FALSE(xml.Parse("<a/><b/>", 1));
    EXPECT_EQ(xml.ErrorDesc(), "Error there is only one root element.");
    ASSERT_NE(xml.GetRoot(), nullptr);
    EXPECT_STREQ(xml.GetRoot()->Value(), "a");
}

TEST(XmlTest, ParsingAgainEmptiesTheDocument) {
    CVXml xml;
    ASSERT_FALSE(xml.Parse("<a/><b/>", 1));
    ASSERT_TRUE(xml.Parse("<c/>", 1));
    EXPECT_EQ(xml.ErrorId(), 0);
    EXPECT_EQ(CVXmlNode(&xml.Document()).ChildElementCount(), 1);
    EXPECT_STREQ(xml.GetRoot()->Value(), "c");
    EXPECT_FALSE(xml.Parse(nullptr, 1));
    EXPECT_EQ(xml.GetRoot(), nullptr);
}

TEST(XmlTest, CheckingLeavesTheTreeAndTheErrorOfTheLastParse) {
    CVXml xml;
    EXPECT_TRUE(xml.Check("<c/>", 1));
    EXPECT_TRUE(xml.Empty());
    ASSERT_FALSE(xml.Parse("<a/><b/>", 1));
    EXPECT_TRUE(xml.Check("<c/>", 1));
    EXPECT_FALSE(xml.Check("<c>", 1));
    EXPECT_FALSE(xml.Check(nullptr, 1));
    EXPECT_EQ(xml.ErrorId(), CVXml::kErrorOneRoot);
    ASSERT_NE(xml.GetRoot(), nullptr);
    EXPECT_STREQ(xml.GetRoot()->Value(), "a");
}

TEST(XmlTest, ChildElementCountSkipsOtherNodes) {
    CVXml xml;
    ASSERT_TRUE(xml.Parse("<r>text<a/><!-- c --><b>t</b><c/></r>", 1));
    EXPECT_EQ(CVXmlNode(xml.GetRoot()).ChildElementCount(), 3);
    EXPECT_EQ(CVXmlNode(nullptr).ChildElementCount(), 0);
}

TEST(XmlTest, HostileNestingIsRefusedWithoutExhaustingTheStack) {
    std::string deep;
    for (int i = 0; i < 200000; ++i) {
        deep += "<a>";
    }
    CVXml xml;
    EXPECT_FALSE(ParsedAndChecked(xml, deep.c_str(), 1));
    EXPECT_NE(xml.ErrorId(), 0);

    std::string fine;
    for (int i = 0; i < 50; ++i) {
        fine += "<a k=\"<not a tag>\">";
    }
    fine += "<![CDATA[<x><x><x>]]><!-- <y> -->";
    for (int i = 0; i < 50; ++i) {
        fine += "</a>";
    }
    EXPECT_TRUE(ParsedAndChecked(xml, fine.c_str(), 1)) << xml.ErrorDesc();
}

// TinyXML steps over a UTF-8 sequence by the length its first byte announces:
// one cut off by the end of the text took it past the terminator (found by
// fuzzing). Each text ends at the end of a page with nothing readable behind
// it, so a read past the terminator crashes the test.
TEST(XmlTest, SequencesCutOffByTheEndStayInsideTheText) {
    const long page = sysconf(_SC_PAGESIZE);
    void* pages =
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);
    const std::string texts[] = {"<a>\xe1\xe1", "<a/>\xe1\xe1", "<a x='\xf0",
                                 "<Reply t='0'><Item>te</Item></Reply>\xe1\xe1\xe1\xe1\xe1"};
    for (const std::string& text : texts) {
        char* at = static_cast<char*>(pages) + page - (text.size() + 1);
        std::memcpy(at, text.c_str(), text.size() + 1);
        for (int encoding = 0; encoding < 3; ++encoding) {
            CVXml xml;
            xml.Parse(at, encoding);
        }
    }
    munmap(pages, 2 * page);
}

XmlShape Measured(const std::string& text, int encoding) {
    return MeasureXml(test_support::PaddedXml(text).c_str(), TiXmlEncoding(encoding), {});
}

// The measure's figures are the parser's own: how deep it went, the nodes
// and attributes it kept, its root elements and whether it failed.
void ExpectTheParsersShape(const std::string& text, int encoding) {
    const test_support::ParsedXml parsed =
        test_support::ParseXmlDirectly(text, TiXmlEncoding(encoding));
    const XmlShape measured = Measured(text, encoding);
    EXPECT_EQ(measured.depth, parsed.depth);
    EXPECT_EQ(measured.nodes, parsed.nodes);
    EXPECT_EQ(measured.all_attributes, parsed.attributes);
    EXPECT_EQ(measured.roots, parsed.roots);
    EXPECT_EQ(measured.error, parsed.error);
}

// Texts whose nesting a reader that is not the parser gets wrong: a UTF-8
// lead byte that takes the bytes after it (a closing quote, a '<') into one
// character, a numeric character reference that reaches to the first ';'
// beyond, byte-order marks read as white space, and the encoding that a
// leading mark or a declaration chooses for a text of unknown encoding. Each
// text is prefix, unit kUnits times, suffix; the parser (on the test's own
// 8 MiB) says how deep it really goes, the measure must agree, and
// the wrapper on the stack of the threads that parse in the program refuses
// the deep ones, survives them all and otherwise answers as the parser.
struct NestingCase {
    const char* name;
    int encoding;
    const char* prefix;
    const char* unit;
    const char* suffix;
    bool deep;  // the parser nests one level a unit

    friend void PrintTo(const NestingCase& c, std::ostream* out) { *out << c.name; }
};

constexpr int kUnits = 6000;  // some 1.3 MB of the parser's stack when nested

class XmlNestingTest : public ::testing::TestWithParam<NestingCase> {};

TEST_P(XmlNestingTest, TheMeasureAgreesWithTheParserAndTheWrapperSurvives) {
    const NestingCase& c = GetParam();
    std::string text = c.prefix;
    for (int i = 0; i < kUnits; ++i) {
        text += c.unit;
    }
    text += c.suffix;
    const test_support::ParsedXml parsed =
        test_support::ParseXmlDirectly(text, TiXmlEncoding(c.encoding));
    EXPECT_EQ(parsed.depth >= kUnits, c.deep) << parsed.depth;
    ExpectTheParsersShape(text, c.encoding);
    bool accepted = true;
    std::string error;
    ASSERT_TRUE(test_support::RunOnParsingStack([&] {
        CVXml xml;
        accepted = ParsedAndChecked(xml, text.c_str(), c.encoding);
        error = xml.ErrorDesc();
    }));
    if (c.deep) {
        EXPECT_FALSE(accepted);
        EXPECT_EQ(error, "Error document nested too deeply.");
    } else {
        EXPECT_EQ(accepted, parsed.accepted) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, XmlNestingTest,
    ::testing::Values(
        NestingCase{"plain", 1, "", "<a>", "", true},
        NestingCase{"four_byte_lead_takes_the_closing_quote", 1, "<a b='\xF0'xx'>", "<a>", "",
                    true},
        NestingCase{"four_byte_lead_inside_the_value", 1, "<a b='\xF0xx'>", "<a>", "", false},
        NestingCase{"three_byte_lead_takes_a_double_quote", 1, "<a b=\"\xE0\"x\">", "<a>", "",
                    true},
        NestingCase{"two_byte_lead_takes_the_quote", 1, "<a b='\xC3'x'>", "<a>", "", true},
        NestingCase{"lead_in_text_takes_the_end_tag", 1, "", "<a>\xE0</a>", "", true},
        NestingCase{"cut_off_lead_at_the_end", 1, "", "<a>", "\xF0", true},
        NestingCase{"mark_inside_a_start_tag", 1, "<\xEF\xBB\xBFr>", "<a>", "", true},
        NestingCase{"marks_inside_end_tags", 1, "", "<a></a\xEF\xBF\xBF>", "", false},
        NestingCase{"reference_in_text_takes_the_end_tag", 1, "", "<a>&#</a>#1;", "", true},
        NestingCase{"hex_reference_in_text_takes_the_end_tag", 1, "", "<a>&#x</a>x1;", "", true},
        NestingCase{"reference_in_text_takes_the_elements", 1, "<r>&#", "<a>", "#1;</r>", false},
        NestingCase{"reference_takes_a_quote", 1, "<a b='&#'&#1;'>", "<a>", "", true},
        NestingCase{"reference_takes_the_start_tags", 1, "<r b='&#'>", "<a>", "#1;'/>", false},
        NestingCase{"reference_without_digits_ends_the_parse", 1, "<r>&#y;", "<a>", "", false},
        NestingCase{"quote_in_a_comment", 1, "<!-- ' -->", "<a>", "", true},
        NestingCase{"cdata_with_a_quote_and_a_tag", 1, "", "<a><![CDATA[ ' <b> ]]>", "", true},
        NestingCase{"unknown_node_ends_at_its_first_close", 1, "<!DOCTYPE r [ '>' ]>", "<a>", "",
                    false},
        NestingCase{"declaration_value_holds_a_close", 1, "<?xml version='>'?>", "<a>", "", true},
        NestingCase{"unquoted_value", 1, "<r b=x>", "<a>", "", true},
        NestingCase{"self_closed_units", 1, "<r>", "<a b='1'/>", "</r>", false},
        NestingCase{"attribute_given_twice_stops", 1, "<r b='1' b='2'>", "<a>", "", false},
        NestingCase{"unknown_encoding_reads_bytes", 0, "<a b='\xF0'xx'>", "<a>", "", false},
        NestingCase{"unknown_encoding_with_a_mark_reads_utf8", 0, "\xEF\xBB\xBF<a b='\xF0'xx'>",
                    "<a>", "", true},
        NestingCase{"unknown_encoding_declared_without_a_name_reads_utf8", 0,
                    "<?xml version='1.0'?><a b='\xF0'xx'>", "<a>", "", true},
        NestingCase{"unknown_encoding_declared_by_reference", 0,
                    "<?xml encoding='&#85;tf-8'?><a b='\xF0'xx'>", "<a>", "", true},
        NestingCase{"unknown_encoding_declared_legacy", 0,
                    "<?xml encoding='ISO-8859-1'?><a b='\xF0'xx'>", "<a>", "", false},
        NestingCase{"legacy_reads_bytes", 2, "<a b='\xF0'xx'>", "<a>", "", false},
        NestingCase{"legacy_mark_is_no_white_space", 2, "\xEF\xBB\xBF", "<a>", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Exactly as deep as the wrapper allows, and one level more.
TEST(XmlTest, TheDepthLimitIsExact) {
    for (const int levels : {CVXml::kMaxDepth, CVXml::kMaxDepth + 1}) {
        std::string text;
        for (int i = 0; i < levels; ++i) {
            text += "<a x='\xC3\xA9'>t";
        }
        for (int i = 0; i < levels; ++i) {
            text += "</a>";
        }
        bool accepted = false;
        ASSERT_TRUE(test_support::RunOnParsingStack([&] {
            CVXml xml;
            accepted = ParsedAndChecked(xml, text.c_str(), 1);
        }));
        EXPECT_EQ(accepted, levels <= CVXml::kMaxDepth) << levels;
    }
}

// The parser compares each attribute's name with every one before it in its
// tag: thousands of attributes in one tag (a message of 64 KiB holds 7,706)
// are refused before it reads them, in any element; a name given twice is
// still an error.
TEST(XmlTest, StartTagsOfThousandsOfAttributesAreRefused) {
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {
        {ManyAttributes("a", CVXml::kMaxAttributes) + "/>", true},
        {ManyAttributes("a", CVXml::kMaxAttributes + 1) + "/>", false},
        {ManyAttributes("a", 7706) + "/>", false},
        {"<r><b/>" + ManyAttributes("a", 7706) + "></a></r>", false},
        {ManyAttributes("a", 100) + " aab='again'/>", false},
    };
    for (const auto& c : cases) {
        CVXml xml;
        EXPECT_EQ(ParsedAndChecked(xml, c.text.c_str(), 1), c.accepted) << c.text.substr(0, 40);
    }
    CVXml xml;
    ASSERT_FALSE(xml.Parse(cases[2].text.c_str(), 1));
    EXPECT_EQ(xml.ErrorDesc(), "Error element with too many attributes.");
}

// A lower limit for one holder (the host's commands), and the measure's
// count, which stops one past its limit.
TEST(XmlTest, TheAttributeLimitOfAHolder) {
    CVXml xml;
    xml.LimitAttributes(32);
    EXPECT_TRUE(ParsedAndChecked(xml, (ManyAttributes("a", 32) + "/>").c_str(), 1));
    EXPECT_FALSE(ParsedAndChecked(xml, (ManyAttributes("a", 33) + "/>").c_str(), 1));
    const std::string text = test_support::PaddedXml(ManyAttributes("a", 7706) + "/>");
    EXPECT_EQ(MeasureXml(text.c_str(), TIXML_ENCODING_UTF8, {.depth = 10}).attributes, 7706);
    const XmlLimits limits{.depth = 10, .attributes = 100};
    EXPECT_EQ(MeasureXml(text.c_str(), TIXML_ENCODING_UTF8, limits).attributes, 101);
    EXPECT_EQ(MeasureXml(text.c_str(), TIXML_ENCODING_UTF8, limits).depth, 1);
}

// Each kind of node the parser keeps, counted as it keeps them: blank text
// is not kept, text is one node up to the next markup, a failed parse keeps
// what it made up to its error. Around the root, a node cut off by the end
// of the text is an error for some kinds and not for others, and so is
// nothing but blanks.
struct ShapeCase {
    const char* name;
    const char* text;

    friend void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }
};

class XmlShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(XmlShapeTest, TheMeasureCountsWhatTheParserKeeps) {
    for (int encoding = 0; encoding < 3; ++encoding) {
        SCOPED_TRACE(encoding);
        ExpectTheParsersShape(GetParam().text, encoding);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, XmlShapeTest,
    ::testing::Values(
        ShapeCase{"elements", "<r><a/><b></b><c><d/></c></r>"},
        ShapeCase{"text_between_elements", "<r>x<a/>y z<a/>z</r>"},
        ShapeCase{"blank_text", "<r> <a/>\n\t<a/> </r>"},
        ShapeCase{"text_blank_by_reference", "<r><a/>&#32;<a/>&#x9;&#10;<a/></r>"},
        ShapeCase{"text_of_references_and_utf8", "<r>caf\xC3\xA9 &amp;<a/>&#65;</r>"},
        ShapeCase{"comments_inside_and_around", "<!-- a --><r><!----><!-- b --></r><!-- c -->"},
        ShapeCase{"cdata", "<r><![CDATA[x]]><![CDATA[]]>t<![CDATA[ ]]></r>"},
        ShapeCase{"declarations_and_unknown_nodes",
                  "<?xml version='1.0'?><!DOCTYPE r><r><?pi x?><!x><?xml v='2'?></r><?e?>"},
        ShapeCase{"attributes_across_elements", "<r a='1' b='2'><c d='3'/><e f='4' g='5'/></r>"},
        ShapeCase{"a_name_given_twice_keeps_what_came_before", "<r><a/><b x='1' x='2'/><c/></r>"},
        ShapeCase{"an_attribute_cut_off", "<r><a x='1' y='2/></r>"},
        ShapeCase{"unclosed_comment", "<r><a>text<!-- c"},
        ShapeCase{"text_at_the_end", "<r><a/>abc"},
        ShapeCase{"two_roots", "<r/><!-- between --><s>t</s>"},
        ShapeCase{"text_after_the_root", "<r/>tail<s/>"},
        ShapeCase{"text_before_the_root", "head<r/>"}, ShapeCase{"empty", ""},
        ShapeCase{"only_blanks", " \n\t "}, ShapeCase{"only_a_comment", "<!-- c -->"},
        ShapeCase{"comment_cut_off_after_the_root", "<r/><!-- c"},
        ShapeCase{"cdata_after_the_root", "<r/><![CDATA[x]]>"},
        ShapeCase{"cdata_cut_off_after_the_root", "<r/><![CDATA[x"},
        ShapeCase{"declaration_cut_off_after_the_root", "<r/><?xml version='1'"},
        ShapeCase{"unknown_cut_off_after_the_root", "<r/><!DOCTYPE r"},
        ShapeCase{"declaration_cut_off_inside_the_root", "<r><?xml version='1'"},
        ShapeCase{"second_root_cut_off", "<r/><s"}, ShapeCase{"second_root_unclosed", "<r/><s>"},
        ShapeCase{"end_tag_at_the_top", "<r/></r>"}),
    [](const auto& info) { return std::string(info.param.name); });

// A holder's node limit, on every kind of node, inside the root and at the
// top level; the default holder, as the device library parses its payloads,
// takes a payload of thousands of nodes.
TEST(XmlTest, TheNodeLimitOfAHolderIsExact) {
    constexpr int kNodes = 16;
    const struct {
        const char* name;
        std::vector<std::string> units;
        bool top_level;  // before the root, else inside it
    } cases[] = {
        {"elements", {"<a/>"}, false},
        {"text and elements", {"t", "<a/>"}, false},
        {"comments", {"<!---->"}, false},
        {"cdata", {"<![CDATA[]]>"}, false},
        {"unknown", {"<!x>", "<?x?>", "<!DOCTYPE r>"}, false},
        {"declarations", {"<?xml v='1'?>"}, false},
        {"comments at the top", {"<!---->"}, true},
        {"declarations and unknown at the top", {"<?xml v='1'?>", "<!x>"}, true},
    };
    for (const auto& c : cases) {
        for (const int nodes : {kNodes, kNodes + 1}) {
            const std::string units = XmlNodes(c.units, nodes - 1);
            const std::string text = c.top_level ? units + "<r/>" : "<r>" + units + "</r>";
            ASSERT_EQ(Measured(text, 1).nodes, nodes) << c.name;
            CVXml holder;
            holder.LimitDocument(kNodes, 1 << 20);
            EXPECT_EQ(ParsedAndChecked(holder, text.c_str(), 1), nodes == kNodes)
                << c.name << " " << nodes;
            if (nodes > kNodes) {
                EXPECT_EQ(holder.ErrorDesc(), "Error document with too many nodes.") << c.name;
            }
        }
    }
    for (const int levels : {kNodes, kNodes + 1}) {
        const std::string nested = XmlNodes({"<a>"}, levels) + XmlNodes({"</a>"}, levels);
        CVXml holder;
        holder.LimitDocument(kNodes, 1 << 20);
        EXPECT_EQ(ParsedAndChecked(holder, nested.c_str(), 1), levels == kNodes) << levels;
    }
    const std::string payload = "<r>" + XmlNodes({"<a/>"}, 16000) + "</r>";
    CVXml device;
    EXPECT_TRUE(ParsedAndChecked(device, payload.c_str(), 0)) << device.ErrorDesc();
}

// The attributes of every start tag together, under a holder's limit,
// whatever each tag carries.
TEST(XmlTest, TheAttributeLimitOfADocumentIsExact) {
    constexpr int kAttributes = 32;
    const std::string root = ManyAttributes("r", 16) + ">";
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {
        {root + ManyAttributes("a", 16) + "/></r>", true},
        {root + ManyAttributes("a", 17) + "/></r>", false},
        {root + ManyAttributes("a", 8) + "/>" + ManyAttributes("b", 9) + "/></r>", false},
        {ManyAttributes("r", 33) + "/>", false},
    };
    for (const auto& c : cases) {
        CVXml holder;
        holder.LimitDocument(1 << 20, kAttributes);
        EXPECT_EQ(ParsedAndChecked(holder, c.text.c_str(), 1), c.accepted) << c.text;
        if (!c.accepted) {
            EXPECT_EQ(holder.ErrorDesc(), "Error document with too many attributes.");
        }
    }
}

}  // namespace
}  // namespace VELDRA
