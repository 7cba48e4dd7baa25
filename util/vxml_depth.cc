#include "util/vxml_depth.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace VELDRA {
namespace {

// The parser's own reading pieces, which it keeps for its node classes.
struct Reader : TiXmlBase {
    using TiXmlBase::ReadName;
    using TiXmlBase::SkipWhiteSpace;
    using TiXmlBase::StringEqual;
};

// The parser's choice of node for the text at a '<'.
struct Identifier : TiXmlNode {
    using TiXmlNode::Identify;
};

// Text, which the parser keeps unless it is blank.
struct Text : TiXmlText {
    Text() : TiXmlText("") {}
    using TiXmlText::Blank;
};

// TiXmlDocument::Parse, TiXmlElement::Parse and TiXmlElement::ReadValue as
// walks over the text; every other node is read by the parser's own class.
class ShapeScan {
public:
    ShapeScan(TiXmlEncoding encoding, const XmlLimits& limits)
        : encoding_(encoding), limits_(limits) {}

    XmlShape Document(const char* p);

private:
    // Counts a node the parser keeps; false past the limit.
    bool Node() { return ++shape_.nodes <= limits_.nodes; }
    std::unique_ptr<TiXmlNode> Identify(const char* p);
    const char* Element(const char* p);
    const char* StartTag(const char* p);
    const char* Content(const char* p, bool* child);
    const char* EndTag(const char* p);
    const char* Skip(const char* p) const { return Reader::SkipWhiteSpace(p, encoding_); }
    void TakeEncodingOf(const TiXmlDeclaration& declaration);

    TiXmlEncoding encoding_;
    const XmlLimits limits_;
    XmlShape shape_;
    TiXmlElement identifier_{""};                 // the parent Identify names in the nodes it makes
    std::vector<std::string> end_tags_;           // of the open elements, the innermost last
    std::unordered_set<std::string> attributes_;  // the names of the start tag being read
};

XmlShape ShapeScan::Document(const char* p) {
    if (!p || !*p) {
        shape_.error = true;
        return shape_;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(p);
    if (encoding_ == TIXML_ENCODING_UNKNOWN && bytes[0] == 0xEF && bytes[1] == 0xBB &&
        bytes[2] == 0xBF) {
        encoding_ = TIXML_ENCODING_UTF8;
    }
    p = Skip(p);
    bool kept = false;  // a node at the top level, without which the document is empty
    while (p && *p) {
        const std::unique_ptr<TiXmlNode> node = Identify(p);
        if (!node) {
            break;
        }
        kept = true;
        if (node->ToElement()) {
            ++shape_.roots;
            p = Element(p);
            shape_.error = shape_.error || !p;
        } else if (!Node()) {
            break;
        } else {
            p = node->Parse(p, nullptr, encoding_);
            if (node->ToDeclaration()) {
                TakeEncodingOf(*node->ToDeclaration());
            }
        }
        p = Skip(p);
    }
    shape_.error = shape_.error || !kept;
    return shape_;
}

std::unique_ptr<TiXmlNode> ShapeScan::Identify(const char* p) {
    return std::unique_ptr<TiXmlNode>((identifier_.*&Identifier::Identify)(p, encoding_));
}

// A declaration at the top level of a text of unknown encoding chooses it.
void ShapeScan::TakeEncodingOf(const TiXmlDeclaration& declaration) {
    if (encoding_ != TIXML_ENCODING_UNKNOWN) {
        return;
    }
    const char* named = declaration.Encoding();
    const bool utf8 = *named == 0 ||
                      Reader::StringEqual(named, "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
                      Reader::StringEqual(named, "UTF8", true, TIXML_ENCODING_UNKNOWN);
    encoding_ = utf8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY;
}

// An element and everything inside it, from its start tag; past its end, or
// null where the parser fails (and so stops) or the limit is passed.
const char* ShapeScan::Element(const char* p) {
    end_tags_.clear();
    for (;;) {
        // p is at a start tag, one level inside the open elements.
        shape_.depth = std::max(shape_.depth, int(end_tags_.size()) + 1);
        if (shape_.depth > limits_.depth || !Node() || !(p = StartTag(p))) {
            return nullptr;
        }
        bool child = false;
        while (!end_tags_.empty() && !child) {
            p = Content(p, &child);
            if (p && !child) {
                p = EndTag(p);
            }
            if (!p) {
                return nullptr;
            }
        }
        if (!child) {
            return p;
        }
    }
}

// Up to the end of a start tag; an element with content is opened.
const char* ShapeScan::StartTag(const char* p) {
    p = Skip(p);
    if (!p || *p != '<') {
        return nullptr;
    }
    std::string name;
    p = Reader::ReadName(Skip(p + 1), &name, encoding_);
    if (!p || !*p) {
        return nullptr;
    }
    attributes_.clear();
    for (;;) {
        p = Skip(p);
        if (!p || !*p) {
            return nullptr;
        }
        if (*p == '/') {
            return p[1] == '>' ? p + 2 : nullptr;
        }
        if (*p == '>') {
            end_tags_.push_back("</" + name);
            return p + 1;
        }
        TiXmlAttribute attribute;
        p = attribute.Parse(p, nullptr, encoding_);
        if (!p || !*p || !attributes_.insert(attribute.NameTStr()).second) {
            return nullptr;  // a name given twice is an error
        }
        shape_.attributes = std::max(shape_.attributes, int(attributes_.size()));
        if (shape_.attributes > limits_.attributes ||
            ++shape_.all_attributes > limits_.all_attributes) {
            return nullptr;
        }
    }
}

// The content of the innermost open element, up to its end tag or to the
// start tag of a child element (*child).
const char* ShapeScan::Content(const char* p, bool* child) {
    const char* with_white_space = p;
    p = Skip(p);
    while (p && *p) {
        if (*p != '<') {
            Text text;
            p = text.Parse(TiXmlBase::IsWhiteSpaceCondensed() ? p : with_white_space, nullptr,
                           encoding_);
            if (!text.Blank() && !Node()) {
                return nullptr;
            }
        } else if (Reader::StringEqual(p, "</", false, encoding_)) {
            return p;
        } else {
            const std::unique_ptr<TiXmlNode> node = Identify(p);
            if (!node) {
                return nullptr;
            }
            if (node->ToElement()) {
                *child = true;
                return p;
            }
            if (!Node()) {
                return nullptr;
            }
            p = node->Parse(p, nullptr, encoding_);
        }
        with_white_space = p;
        p = Skip(p);
    }
    return nullptr;  // the end of the text inside an element
}

// The end tag of the innermost open element, which it closes.
const char* ShapeScan::EndTag(const char* p) {
    const std::string& end_tag = end_tags_.back();
    if (!Reader::StringEqual(p, end_tag.c_str(), false, encoding_)) {
        return nullptr;
    }
    p = Skip(p + end_tag.size());
    if (!p || *p != '>') {
        return nullptr;
    }
    end_tags_.pop_back();
    return p + 1;
}

}  // namespace

XmlShape MeasureXml(const char* text, TiXmlEncoding encoding, const XmlLimits& limits) {
    return ShapeScan(encoding, limits).Document(text);
}

}  // namespace VELDRA
