// TinyXML itself as the oracle of the XML wrapper's measure: the text parsed
// directly. The parser keeps every node it made, also those of a parse that
// failed, so the depth of its tree is how deep it went, and its nodes and
// attributes are those it kept. A level takes some 230 bytes of the stack
// and three bytes of text: the 8 MiB of a test's or a fuzzer's main thread
// hold every text up to 64 KiB.
#pragma once

#include <tinyxml.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Zero bytes after a text, as the wrapper parses it: the parser may step past the end.
inline std::string PaddedXml(std::string text) {
    text.append(8, '\0');
    return text;
}

struct ParsedXml {
    int depth = 0;          // how deep the parser went
    int nodes = 0;          // the nodes it kept, at every level
    int attributes = 0;     // the attributes it kept, of every element
    int roots = 0;          // the elements at the top level
    bool error = false;     // the parser's
    bool accepted = false;  // no error and one root element
};

// The tree of a document, walked without recursion.
inline void WalkXmlTree(const TiXmlDocument& document, ParsedXml* parsed) {
    std::vector<std::pair<const TiXmlNode*, int>> pending;  // a node and its element level
    for (const TiXmlNode* n = document.FirstChild(); n; n = n->NextSibling()) {
        pending.emplace_back(n, 1);
    }
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        ++parsed->nodes;
        const TiXmlElement* element = node->ToElement();
        if (!element) {
            continue;
        }
        parsed->depth = std::max(parsed->depth, level);
        for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
            ++parsed->attributes;
        }
        for (const TiXmlNode* n = element->FirstChild(); n; n = n->NextSibling()) {
            pending.emplace_back(n, level + 1);
        }
    }
}

inline ParsedXml ParseXmlDirectly(const std::string& text, TiXmlEncoding encoding) {
    const std::string padded = PaddedXml(text);
    TiXmlDocument document;
    document.Parse(padded.c_str(), nullptr, encoding);
    ParsedXml parsed;
    WalkXmlTree(document, &parsed);
    for (const TiXmlElement* e = document.FirstChildElement(); e; e = e->NextSiblingElement()) {
        ++parsed.roots;
    }
    parsed.error = document.Error();
    parsed.accepted = !parsed.error && parsed.roots == 1;
    return parsed;
}

}  // namespace test_support
