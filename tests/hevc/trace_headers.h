// Runs ffmpeg's trace_headers bitstream filter over a stream and returns its syntax
// structures with their elements in order: an independent reading of the same headers.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace hevc_test {

struct TraceSection {
    std::string name;  // "Video Parameter Set", "Sequence Parameter Set", ...
    std::vector<std::pair<std::string, long long>> elements;

    // Values of every element with this name, in order.
    std::vector<long long> all(const std::string& element) const {
        std::vector<long long> v;
        for (const auto& [n, value] : elements) {
            if (n == element)
                v.push_back(value);
        }
        return v;
    }
    long long get(const std::string& element, long long fallback = -1) const {
        auto v = all(element);
        return v.empty() ? fallback : v.front();
    }
};

inline std::vector<TraceSection> trace_headers(const std::string& path) {
    std::vector<TraceSection> out;
    const std::string cmd = "ffmpeg -nostdin -loglevel trace -i '" + path +
                            "' -c copy -bsf:v trace_headers -f null - 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return out;
    char line[1024];
    bool in_extradata = false;
    while (std::fgets(line, sizeof(line), p) != nullptr) {
        std::string s(line);
        const auto tag = s.find("[trace_headers @ ");
        if (tag == std::string::npos)
            continue;
        std::string text = s.substr(s.find(']', tag) + 2);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (text == "Extradata") {
            in_extradata = true;
            continue;
        }
        if (text.find("Packet") == 0) {
            in_extradata = false;
            continue;
        }
        if (in_extradata)
            continue;  // the same sets come again with the packets
        const auto eq = text.rfind(" = ");
        if (eq == std::string::npos) {
            if (text.find("nal_unit_type") == std::string::npos && !text.empty() &&
                !std::isdigit(static_cast<unsigned char>(text[0]))) {
                out.push_back({text, {}});
            }
            continue;
        }
        if (out.empty())
            continue;
        // "<bit position> <name> <bits> = <value>"
        size_t a = text.find_first_not_of("0123456789 ");
        size_t b = text.find(' ', a);
        out.back().elements.emplace_back(text.substr(a, b - a), std::stoll(text.substr(eq + 3)));
    }
    pclose(p);
    return out;
}

inline const TraceSection* first_section(const std::vector<TraceSection>& s,
                                         const std::string& name) {
    for (const auto& x : s) {
        if (x.name == name)
            return &x;
    }
    return nullptr;
}

}  // namespace hevc_test
