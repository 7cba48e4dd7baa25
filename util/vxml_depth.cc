#include "util/vxml_depth.h"

#include <algorithm>
#include <limits>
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

// TiXmlDocument::Parse, TiXmlElement::Parse and TiXmlElement::ReadValue as
// walks over the text; every other node is read by the parser's own class.
class DepthScan {
public:
    DepthScan(TiXmlEncoding encoding, int depth_limit, int attribute_limit)
        : encoding_(encoding), limit_(depth_limit), attribute_limit_(attribute_limit) {}

    XmlShape Document(const char* p);

private:
    std::unique_ptr<TiXmlNode> Identify(const char* p);
    const char* Element(const char* p);
    const char* StartTag(const char* p);
    const char* Content(const char* p, bool* child);
    const char* EndTag(const char* p);
    const char* Skip(const char* p) const { return Reader::SkipWhiteSpace(p, encoding_); }
    void TakeEncodingOf(const TiXmlDeclaration& declaration);

    TiXmlEncoding encoding_;
    const int limit_;
    const int attribute_limit_;
    int deepest_ = 0;
    int most_attributes_ = 0;
    TiXmlElement identifier_{""};                 // the parent Identify names in the nodes it makes
    std::vector<std::string> end_tags_;           // of the open elements, the innermost last
    std::unordered_set<std::string> attributes_;  // the names of the start tag being read
};

XmlShape DepthScan::Document(const char* p) {
    if (!p || !*p) {
        return {};
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(p);
    if (encoding_ == TIXML_ENCODING_UNKNOWN && bytes[0] == 0xEF && bytes[1] == 0xBB &&
        bytes[2] == 0xBF) {
        encoding_ = TIXML_ENCODING_UTF8;
    }
    p = Skip(p);
    while (p && *p) {
        const std::unique_ptr<TiXmlNode> node = Identify(p);
        if (!node) {
            break;
        }
        if (node->ToElement()) {
            p = Element(p);
        } else {
            p = node->Parse(p, nullptr, encoding_);
            if (node->ToDeclaration()) {
                TakeEncodingOf(*node->ToDeclaration());
            }
        }
        p = Skip(p);
    }
    return {std::min(deepest_, limit_ + 1), most_attributes_};
}

std::unique_ptr<TiXmlNode> DepthScan::Identify(const char* p) {
    return std::unique_ptr<TiXmlNode>((identifier_.*&Identifier::Identify)(p, encoding_));
}

// A declaration at the top level of a text of unknown encoding chooses it.
void DepthScan::TakeEncodingOf(const TiXmlDeclaration& declaration) {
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
const char* DepthScan::Element(const char* p) {
    end_tags_.clear();
    for (;;) {
        // p is at a start tag, one level inside the open elements.
        deepest_ = std::max(deepest_, int(end_tags_.size()) + 1);
        if (deepest_ > limit_ || !(p = StartTag(p))) {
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
const char* DepthScan::StartTag(const char* p) {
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
        most_attributes_ = std::max(most_attributes_, int(attributes_.size()));
        if (most_attributes_ > attribute_limit_) {
            return nullptr;
        }
    }
}

// The content of the innermost open element, up to its end tag or to the
// start tag of a child element (*child).
const char* DepthScan::Content(const char* p, bool* child) {
    const char* with_white_space = p;
    p = Skip(p);
    while (p && *p) {
        if (*p != '<') {
            TiXmlText text("");
            p = text.Parse(TiXmlBase::IsWhiteSpaceCondensed() ? p : with_white_space, nullptr,
                           encoding_);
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
            p = node->Parse(p, nullptr, encoding_);
        }
        with_white_space = p;
        p = Skip(p);
    }
    return nullptr;  // the end of the text inside an element
}

// The end tag of the innermost open element, which it closes.
const char* DepthScan::EndTag(const char* p) {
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

XmlShape MeasureXml(const char* text, TiXmlEncoding encoding, int depth_limit,
                    int attribute_limit) {
    return DepthScan(encoding, depth_limit, attribute_limit).Document(text);
}

int XmlParseDepth(const char* text, TiXmlEncoding encoding, int limit) {
    return MeasureXml(text, encoding, limit, std::numeric_limits<int>::max()).depth;
}

}  // namespace VELDRA
