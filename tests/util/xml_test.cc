#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "util/vxml.h"

namespace VELDRA {
namespace {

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
        EXPECT_EQ(xml.Parse(c.text, 1), c.ok) << c.name;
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
    EXPECT_FALSE(xml.Parse(deep.c_str(), 1));
    EXPECT_NE(xml.ErrorId(), 0);

    std::string fine;
    for (int i = 0; i < 50; ++i) {
        fine += "<a k=\"<not a tag>\">";
    }
    fine += "<![CDATA[<x><x><x>]]><!-- <y> -->";
    for (int i = 0; i < 50; ++i) {
        fine += "</a>";
    }
    EXPECT_TRUE(xml.Parse(fine.c_str(), 1)) << xml.ErrorDesc();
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

}  // namespace
}  // namespace VELDRA
