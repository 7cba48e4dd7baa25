// TinyXML itself as the oracle of the XML wrapper's nesting measure: the
// text parsed directly, on a stack that holds any depth. The parser keeps
// every node it made, also those of a parse that failed, so the depth of
// its tree is how deep it went.
#pragma once

#include <tinyxml.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/on_stack.h"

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

// Nothing when the thread could not be made.
inline std::optional<ParsedXml> ParseXmlDirectly(const std::string& text, TiXmlEncoding encoding) {
    constexpr size_t kHugeStack = size_t{64} << 20;
    const std::string padded = PaddedXml(text);
    ParsedXml parsed;
    int roots = 0;
    const bool ran = RunOnStack(kHugeStack, [&] {
        TiXmlDocument document;
        document.Parse(padded.c_str(), nullptr, encoding);
        parsed.depth = XmlTreeDepth(&document);
        for (const TiXmlElement* e = document.FirstChildElement(); e; e = e->NextSiblingElement()) {
            ++roots;
        }
        parsed.accepted = !document.Error() && roots == 1;
    });
    return ran ? std::optional<ParsedXml>(parsed) : std::nullopt;
}

}  // namespace test_support
