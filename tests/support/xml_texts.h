// XML texts of many nodes or attributes, for the tests of the bounds that
// the parsing of untrusted text keeps.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// count nodes: the units in turn, each one node.
inline std::string XmlNodes(const std::vector<std::string>& units, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += units[size_t(i) % units.size()];
    }
    return text;
}

// A start tag of count distinct attributes, named aaa, aab, ..., not closed.
inline std::string ManyAttributes(const std::string& name, int count) {
    std::string text = "<" + name;
    for (int i = 0; i < count; ++i) {
        text += std::string(" ") + char('a' + i / 676 % 26) + char('a' + i / 26 % 26) +
                char('a' + i % 26) + "=''";
    }
    return text;
}

}  // namespace test_support
