// The top-level boxes of an MP4 file, walked by their size fields: how the
// tests see where a recording ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "control/record/mp4_boxes.h"

namespace test_support {

struct Mp4Box {
    std::string type;
    size_t at = 0;
    size_t size = 0;
};

// The file's top-level boxes in order; one that does not fit in the file
// (a box cut short) ends the list as type "cut". A box of size 0 reaches to
// the end of the file.
inline std::vector<Mp4Box> TopLevelBoxes(const uint8_t* file, size_t size) {
    std::vector<Mp4Box> boxes;
    for (size_t at = 0; at < size;) {
        size_t box = at + 8 <= size ? record::BoxSize32(file + at) : 0;
        if (box == 0 && at + 8 <= size) {
            box = size - at;
        }
        if (box < 8 || box > size - at) {
            boxes.push_back({"cut", at, size - at});
            break;
        }
        boxes.push_back({std::string(file + at + 4, file + at + 8), at, box});
        at += box;
    }
    return boxes;
}

inline std::vector<Mp4Box> TopLevelBoxes(const std::vector<uint8_t>& file) {
    return TopLevelBoxes(file.data(), file.size());
}

}  // namespace test_support
