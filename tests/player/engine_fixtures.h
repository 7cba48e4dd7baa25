// Media fixtures for the stream engine tests: the committed elementary
// streams cut into access units, frames built from them, and helpers to run
// the ffmpeg tools as independent peers.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "player/engine/frame_to_ts_converter.h"
#include "player/engine/media_frame.h"
#include "player/technic/sn_av_frame_head.h"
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

// One frame of the own framed stream: its 40-byte head and the payload.
struct OwnFrame {
    uint32_t number = 0;
    uint64_t timestamp = 0;
    int media = 1;
    int codec = 1;
    int type = 1;  // 1 key, 2 other, 0 audio
    int rate = 25;
    std::string payload;
};

inline std::string OwnFormatBytes(const OwnFrame& f) {
    SNAVFrameHead head;
    head.frameNumber = f.number;
    head.setTimestamp(f.timestamp);
    head.dataLength = static_cast<int32_t>(f.payload.size());
    head.frameType = static_cast<uint8_t>(f.type);
    head.mediaType = static_cast<uint8_t>(f.media);
    head.codecType = static_cast<uint8_t>(f.codec);
    head.rate = static_cast<uint8_t>(f.rate);
    std::string bytes(40, '\0');
    head.writeFrameHead(reinterpret_cast<uint8_t*>(bytes.data()), 40);
    return bytes + f.payload;
}

// A payload whose bytes tell its frame apart from every other one.
inline std::string Payload(uint32_t number, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((number * 131 + i * 7) & 0xFF);
    }
    return bytes;
}

// Video frames numbered first.. with a key frame every `gop`, 40 ms apart,
// each followed by one audio frame; as the own format or as the TS the
// recorder writes.
struct Recording {
    uint32_t first = 100;
    int frames = 100;
    int gop = 10;
    size_t videoBytes = 1500;
    size_t audioBytes = 0;  // 0: no audio
    int rate = 25;
};

inline std::string OwnFormatRecording(const Recording& r) {
    std::string out;
    for (int i = 0; i < r.frames; ++i) {
        uint32_t number = r.first + static_cast<uint32_t>(i);
        uint64_t micros = 1000000 + static_cast<uint64_t>(i) * 40000;
        out += OwnFormatBytes(
            {number, micros, 1, 1, i % r.gop == 0 ? 1 : 2, r.rate, Payload(number, r.videoBytes)});
        if (r.audioBytes > 0) {
            out += OwnFormatBytes({number, micros, 2, 102, 0, 8, Payload(~number, r.audioBytes)});
        }
    }
    return out;
}

inline std::string TsRecording(const Recording& r) {
    FrameToTSConverter converter;
    std::string out;
    for (int i = 0; i < r.frames; ++i) {
        uint32_t number = r.first + static_cast<uint32_t>(i);
        int64_t micros = 1000000 + int64_t{i} * 40000;
        std::string video = Payload(number, r.videoBytes);
        auto frame = MakeFrame(video, 1, 1, i % r.gop == 0, static_cast<int>(number), micros);
        frame->setRate(r.rate);
        MediaFrame* packets = nullptr;
        converter.convert(*frame, &packets);
        out.append(reinterpret_cast<const char*>(packets->getData()), packets->getDataLength());
        if (r.audioBytes > 0) {
            std::string audio = Payload(~number, r.audioBytes);
            auto sound = MakeFrame(audio, 2, 102, false, 0, micros);
            converter.convert(*sound, &packets);
            out.append(reinterpret_cast<const char*>(packets->getData()), packets->getDataLength());
        }
    }
    return out;
}

// Runs a shell command (its error output discarded); true when it succeeded.
inline bool RunCommand(const std::string& command, std::string* output = nullptr) {
    bool succeeded = false;
    std::string text = test_support::runCommand(command + " 2>/dev/null", &succeeded);
    if (output) {
        *output = std::move(text);
    }
    return succeeded;
}

}  // namespace player_test
