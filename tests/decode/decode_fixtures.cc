/*
 * Loads a committed stream with its frame sizes, checksums or header fields, and reduces a decoded
 * picture to a checksum that tests can compare with ffmpeg's. The loaders build their paths
 * through fixturePath. An empty fixture fails the running test through an EXPECT, but the loader
 * still returns what it read.
 */
#include "tests/decode/decode_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/files.h"

namespace decode_test {

std::string fixturePath(const std::string& file) {
    return test_support::fixturePath("decode", file);
}

Stream loadStream(const std::string& file) {
    Stream stream;
    stream.bytes = test_support::readFile(fixturePath(file));
    EXPECT_FALSE(stream.bytes.empty()) << file;
    const size_t fileSize = stream.bytes.size();
    // The file size is taken before the padding goes on, so the check after the loop compares the
    // summed frame sizes with the file alone.
    stream.bytes.resize(fileSize + kPadding, 0);
    std::ifstream sizes(fixturePath(file.substr(0, file.rfind('.')) + ".sizes"));
    size_t offset = 0;
    size_t size = 0;
    int key = 0;
    while (sizes >> size >> key) {
        stream.frames.push_back({offset, size, key == 1});
        offset += size;
    }
    EXPECT_EQ(offset, fileSize) << file;
    return stream;
}

std::vector<std::string> loadMd5(const std::string& name) {
    const std::vector<std::string> sums = test_support::readMd5List(fixturePath(name + ".md5"));
    EXPECT_FALSE(sums.empty()) << name;
    return sums;
}

std::map<std::string, int64_t> loadSps(const std::string& name) {
    std::ifstream in(fixturePath(name + ".sps"));
    std::map<std::string, int64_t> fields;
    std::string field;
    int64_t value = 0;
    while (in >> field >> value) {
        fields.emplace(field, value);  // the first of repeated names wins
    }
    EXPECT_FALSE(fields.empty()) << name;
    return fields;
}

int64_t tracedField(const std::string& trace, const std::string& field) {
    const size_t at = trace.find(" " + field + " ");
    // When the field is absent, this search starts at npos and finds nothing either, so the result
    // is -1.
    const size_t equals = trace.find(" = ", at);
    return at == std::string::npos || equals == std::string::npos
               ? -1
               : std::stoll(trace.substr(equals + 3));
}

std::string pictureMd5(const DecodedPicture& picture, int width, int height) {
    // Chroma sides round up, so a width of 175 gives 88 samples a row.
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    std::vector<uint8_t> packed;
    packed.reserve(static_cast<size_t>(width) * height + 2 * cw * ch);
    for (int y = 0; y < height; ++y) {
        // Rows are copied without their stride padding, which would otherwise change the checksum.
        const uint8_t* row = picture.planes[0] + static_cast<ptrdiff_t>(y) * picture.strides[0];
        packed.insert(packed.end(), row, row + width);
    }
    for (int plane = 1; plane <= 2; ++plane) {
        for (int y = 0; y < ch; ++y) {
            if (picture.format == picture_format::kNv12) {
                const uint8_t* row =
                    picture.planes[1] + static_cast<ptrdiff_t>(y) * picture.strides[1];
                for (int x = 0; x < cw; ++x) {
                    // NV12 keeps both chroma planes in planes[1] as byte pairs: for x = 3, plane 1
                    // takes byte 6 and plane 2 byte 7.
                    packed.push_back(row[2 * x + plane - 1]);
                }
            } else {
                const uint8_t* row =
                    picture.planes[plane] + static_cast<ptrdiff_t>(y) * picture.strides[plane];
                packed.insert(packed.end(), row, row + cw);
            }
        }
    }
    return test_support::md5Hex(packed.data(), packed.size());
}

}  // namespace decode_test
