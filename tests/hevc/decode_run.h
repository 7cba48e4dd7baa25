// Whole-stream decoding runs for the decoder tests: the pictures a decoder hands out (with
// their MD5, POC, stamp, type, user data and error flag), the fixtures' expected MD5s, and
// helpers that cut a stream into NAL units or access units.
#pragma once

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "player/hevc/api/h265d_create.h"
#include "tests/hevc/decoder_harness.h"
#include "tests/support/files.h"

namespace hevc_test {

struct Picture {
    std::string md5;
    int poc;
    int64_t stamp;
    int frame_type;
    int user_len;
    std::vector<uint8_t> user;
    int error_flag;
    int layer;

    bool operator==(const Picture&) const = default;
};

inline void PrintTo(const Picture& p, std::ostream* os) {
    *os << "{POC " << p.poc << " layer " << p.layer << " md5 " << p.md5 << " stamp " << p.stamp
        << " type " << p.frame_type << " user " << p.user_len << " error " << p.error_flag << "}";
}

inline std::string md5_hex(const uint8_t* data, size_t n) {
    return test_support::md5Hex(data, n);
}

// The lines a shell command writes to its standard output.
inline std::vector<std::string> run_lines(const std::string& cmd) {
    std::vector<std::string> lines;
    const std::string text = test_support::runCommand(cmd);
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at + 1));
        at = end + 1;
    }
    return lines;
}

// The MD5 of a picture's samples (8-bit samples as bytes, others as 16-bit little endian).
inline std::string picture_md5(const IOLV265D_OutArgs& o) {
    std::vector<uint8_t> samples;
    auto plane = [&](const void* p, int stride, int w, int h, int depth) {
        const int bytes = depth > 8 ? 2 : 1;
        for (int y = 0; y < h; y++) {
            const auto* row = static_cast<const uint8_t*>(p) + size_t(y) * stride * bytes;
            samples.insert(samples.end(), row, row + size_t(w) * bytes);
        }
    };
    plane(o.pY, o.iYStride, o.iWidth, o.iHeight, o.iBitDepthY);
    plane(o.pU, o.iUVStride, (o.iWidth + 1) / 2, (o.iHeight + 1) / 2, o.iBitDepthC);
    plane(o.pV, o.iUVStride, (o.iWidth + 1) / 2, (o.iHeight + 1) / 2, o.iBitDepthC);
    return md5_hex(samples.data(), samples.size());
}

inline std::vector<std::string> expected_md5(const std::string& name) {
    return test_support::readMd5List(fixture(name + ".md5"));
}

struct DecodeRun {
    Harness h;
    void* dec = nullptr;
    std::vector<Picture> pictures;
    int errors = 0;
    std::vector<int32_t> failures;  // the codes of the failed calls

    // threads 0: single-threaded; otherwise multithreaded with that many workers. A decoder
    // of two layers holds the pictures of both.
    explicit DecodeRun(IOLV265D_OutputOrder order = IH265D_DISPLAY_ORDER, int max_w = 416,
                       int threads = 0, int max_h = 240, bool layers = false) {
        IOLV265D_InitParam p = h.params(max_w, max_h);
        p.eOutputOrder = order;
        p.iLayerExtFlag = layers ? 1 : 0;
        p.iMaxRefNum = layers ? 2 * p.iMaxRefNum : p.iMaxRefNum;
        p.eThreadType = threads > 0 ? IH265D_MULTI_THREAD : IH265D_SINGLE_THREAD;
        EXPECT_EQ(h265d::h265d_create_decoder(&dec, &p, threads), 0);
        object(dec)->iVerifyHash = 1;
    }
    ~DecodeRun() { IOLV265D_Delete(dec); }
    void decode(const std::vector<uint8_t>& data, size_t piece = 0) {
        errors += feed(
            dec, data, piece, [this](const IOLV265D_OutArgs& o) { keep(o); }, &failures);
    }
    void keep(const IOLV265D_OutArgs& o) {
        pictures.push_back({picture_md5(o), o.iPoc, o.llTimeStamp, o.eFrameType, o.iUserDataLen,
                            std::vector<uint8_t>(o.pUserDataBuf, o.pUserDataBuf + o.iUserDataLen),
                            o.iErrorFlag, o.iLayerId});
    }
    // Of every picture, or of one layer's.
    std::vector<std::string> md5s(int layer = -1) const {
        std::vector<std::string> v;
        for (const auto& p : pictures) {
            if (layer < 0 || p.layer == layer)
                v.push_back(p.md5);
        }
        return v;
    }
};

// Each NAL unit of an Annex B stream with its start code.
inline std::vector<std::vector<uint8_t>> nal_units(const std::vector<uint8_t>& data) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= data.size(); i++) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            starts.push_back(i > 0 && data[i - 1] == 0 ? i - 1 : i);
    }
    std::vector<std::vector<uint8_t>> units;
    for (size_t k = 0; k < starts.size(); k++) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : data.size();
        units.emplace_back(data.begin() + starts[k], data.begin() + end);
    }
    return units;
}

inline int nal_type(const std::vector<uint8_t>& unit) {
    const size_t at = unit[2] == 1 ? 3 : 4;
    return (unit[at] >> 1) & 63;
}

inline std::vector<uint8_t> join(const std::vector<std::vector<uint8_t>>& units) {
    std::vector<uint8_t> out;
    for (const auto& u : units)
        out.insert(out.end(), u.begin(), u.end());
    return out;
}

// Splits a stream at its access unit delimiters.
inline std::vector<std::vector<uint8_t>> access_units(const std::vector<uint8_t>& data) {
    std::vector<std::vector<uint8_t>> units;
    size_t start = 0;
    for (size_t i = 4; i + 4 < data.size(); i++) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1 &&
            (data[i + 4] >> 1) == 35) {
            units.emplace_back(data.begin() + start, data.begin() + i);
            start = i;
        }
    }
    units.emplace_back(data.begin() + start, data.end());
    return units;
}

}  // namespace hevc_test
