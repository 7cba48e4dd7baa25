// The name of a parameterised test case made from text, as GoogleTest's names
// allow: letters and digits kept, every other character an underscore, and
// "empty" for no text.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace test_support {

inline std::string ParamName(std::string_view text) {
    if (text.empty()) {
        return "empty";
    }
    std::string name(text);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

}  // namespace test_support
