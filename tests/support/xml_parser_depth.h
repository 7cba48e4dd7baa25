// TinyXML itself as the oracle of the XML wrapper's nesting measure: the
// text parsed directly. The parser keeps every node it made, also those of a
// parse that failed, so the depth of its tree is how deep it went. A level
// takes some 230 bytes of the stack and three bytes of text: the 8 MiB of a
// test's or a fuzzer's main thread hold every text up to 64 KiB.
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

// The deepest element level of a tree, walked without recursion.
inline int XmlTreeDepth(const TiXmlNode* root) {
    int deepest = 0;
    std::vector<std::pair<const TiXmlElement*, int>> pending;
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        pending.emplace_back(e, 1);
    }
    while (!pending.empty()) {
        const auto [element, level] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, level);
        for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
            pending.emplace_back(e, level + 1);
        }
    }
    return deepest;
}

struct ParsedXml {
    int depth = 0;          // how deep the parser went
    bool accepted = false;  // no error and one root element
};

inline ParsedXml ParseXmlDirectly(const std::string& text, TiXmlEncoding encoding) {
    const std::string padded = PaddedXml(text);
    TiXmlDocument document;
    document.Parse(padded.c_str(), nullptr, encoding);
    ParsedXml parsed;
    parsed.depth = XmlTreeDepth(&document);
    int roots = 0;
    for (const TiXmlElement* e = document.FirstChildElement(); e; e = e->NextSiblingElement()) {
        ++roots;
    }
    parsed.accepted = !document.Error() && roots == 1;
    return parsed;
}

}  // namespace test_support
