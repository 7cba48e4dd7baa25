// The XML holder through which the device library reads reply and discovery
// payloads: a TinyXML document plus the rule that a payload has exactly one
// root element. Elements handed out belong to the document and stay valid
// until the next Parse, Clear or the destruction of the holder.
//
// Not thread-safe: one thread uses a holder at a time.
#pragma once

#include <tinyxml.h>

#include <string>

#include "util/vxml_depth.h"

namespace VELDRA {

class CVXmlNode {
public:
    explicit CVXmlNode(const TiXmlNode* node) : node_(node) {}
    // The number of the node's children that are elements (0 for a null node).
    int ChildElementCount() const;

private:
    const TiXmlNode* node_;
};

class CVXml {
public:
    static constexpr int kErrorOneRoot = 17;
    static constexpr const char* kErrorOneRootText = "Error there is only one root element.";
    // Deeper nesting than any payload needs; refused before parsing, measured
    // as the parser nests (util/vxml_depth.h), so that hostile input cannot
    // exhaust the stack of the recursive parser: a level takes about 230
    // bytes, the threads that parse have 1 MiB.
    static constexpr int kMaxDepth = 256;
    // More attributes in one start tag than any payload has; refused before
    // parsing as well, since the parser's check for a name given twice
    // compares each name with every one before it.
    static constexpr int kMaxAttributes = 256;

    CVXml() = default;
    virtual ~CVXml() = default;
    CVXml(const CVXml&) = delete;
    CVXml& operator=(const CVXml&) = delete;

    // encoding: 0 detect, 1 UTF-8, 2 legacy 8-bit. True when the text holds
    // exactly one root element and no error.
    bool Parse(const char* text, int encoding);
    // What Parse would answer, found without building a tree, whose nodes
    // cost some 60 times the text: for a text that is only checked. The
    // holder's tree and error stay as they were.
    bool Check(const char* text, int encoding) const;
    // Start tags of more than most attributes are refused by the next Parse
    // or Check (kMaxAttributes until set).
    void LimitAttributes(int most) { limits_.attributes = most; }
    // Texts of more than nodes nodes (elements, text, comments, CDATA,
    // declarations, unknown nodes) or more than attributes attributes in all
    // their start tags together are refused by the next Parse or Check. No
    // limit until set: a payload's tree is as large as its text allows.
    void LimitDocument(int nodes, int attributes) {
        limits_.nodes = nodes;
        limits_.all_attributes = attributes;
    }
    // Drops the tree of the last Parse; its error stays.
    void Clear() { document_.Clear(); }
    // True when no tree is held.
    bool Empty() const { return document_.NoChildren(); }
    // The first top-level element, null when there is none.
    TiXmlElement* GetRoot();
    // The attribute's value; "" for a null element or a missing attribute.
    static std::string GetAttribute(const TiXmlElement* element, const char* name);

    // The first error of the last Parse (0 and "" when none).
    int ErrorId() const;
    std::string ErrorDesc() const;

    TiXmlDocument& Document() { return document_; }

private:
    // Why a text of this shape is refused before parsing; null when it is not.
    const char* Refusal(const XmlShape& shape) const;
    void SetOwnError(int id, const char* text);

    TiXmlDocument document_;
    XmlLimits limits_{.depth = kMaxDepth, .attributes = kMaxAttributes};
    // Errors TinyXML's own table cannot name.
    int own_error_id_ = 0;
    std::string own_error_text_;
};

}  // namespace VELDRA
