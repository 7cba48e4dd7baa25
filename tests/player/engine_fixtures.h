// Media fixtures for the stream engine tests: the committed elementary
// streams cut into access units, frames built from them, and helpers to run
// the ffmpeg tools as independent peers.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "player/engine/media_frame.h"
#include "tests/player/temp_dir.h"

namespace player_test {

struct AccessUnit {
    std::string bytes;
    bool key = false;
};

inline std::string FixturePath(const std::string& name) {
    return std::string(LUMO_SOURCE_DIR) + "/tests/fixtures/player/" + name;
}

// Cuts an Annex B stream at its access unit delimiters (H.264 NAL type 9,
// H.265 NAL type 35). An access unit is a key frame when it holds an IDR
// (H.264 type 5) or IRAP picture (H.265 types 16 to 21).
inline std::vector<AccessUnit> SplitAccessUnits(const std::string& stream, bool hevc) {
    std::vector<AccessUnit> units;
    std::vector<size_t> begins;
    for (size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) {
            continue;
        }
        size_t begin = i > 0 && stream[i - 1] == 0 ? i - 1 : i;
        uint8_t head = static_cast<uint8_t>(stream[i + 3]);
        int type = hevc ? (head >> 1) & 0x3F : head & 0x1F;
        if (type == (hevc ? 35 : 9)) {
            units.push_back({});
            begins.push_back(begin);
        } else if (!units.empty() && (hevc ? (type >= 16 && type <= 21) : type == 5)) {
            units.back().key = true;
        }
        i += 2;
    }
    for (size_t u = 0; u < units.size(); ++u) {
        size_t end = u + 1 < begins.size() ? begins[u + 1] : stream.size();
        units[u].bytes = stream.substr(begins[u], end - begins[u]);
    }
    return units;
}

// A frame that borrows its payload from `bytes`.
inline std::unique_ptr<MediaFrame> MakeFrame(const std::string& bytes, int media, int codec,
                                             bool key, int number, int64_t micros) {
    auto frame = std::make_unique<MediaFrame>();
    frame->setKind(1)
        .setMediaType(media)
        .setCodecType(codec)
        .setFrameType(media == 1 ? (key ? 1 : 2) : 0)
        .setFrameNumber(number)
        .setTimestamp(micros)
        .setRate(media == 1 ? 25 : 8000)
        .setWidth(media == 1 ? 64 : 0)
        .setHeight(media == 1 ? 64 : 0);
    frame->setDataRef(reinterpret_cast<const uint8_t*>(bytes.data()),
                      static_cast<uint32_t>(bytes.size()));
    return frame;
}

// Runs a shell command; its standard output, or nothing when it failed.
inline bool RunCommand(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) {
        return false;
    }
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
        text.append(chunk, n);
    }
    int status = pclose(pipe);
    if (output) {
        *output = text;
    }
    return status == 0;
}

}  // namespace player_test
