// Device frames (header and payload) of the CIF H.264 fixture, as a preview
// stream hands them to a video window.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Cuts a recorded stream into payloads by a text index and puts a 28-byte header before the one
// asked for. The constructor loads payloads and key flags side by side, and Frame builds a fresh
// buffer from them on each call.
constexpr int32_t kPictureWidth = 352;
constexpr int32_t kPictureHeight = 288;
constexpr uint8_t kCodecH264 = 1;

class FixtureFrames {
public:
    FixtureFrames() {
        std::string dir = std::string(LUMO_SOURCE_DIR) + "/tests/fixtures/netsdk/";
        std::ifstream media(dir + "h264_cif.264", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(media)), {});
        std::ifstream index(dir + "h264_cif.index");
        size_t size = 0;
        int key = 0;
        std::string md5;
        size_t at = 0;
        // Each entry gives a size, a key flag and a digest that is read but not checked. Reading
        // stops at the first entry that would run past the media.
        while (index >> size >> key >> md5 && at + size <= bytes.size()) {
            payloads_.push_back({bytes.begin() + at, bytes.begin() + at + size});
            keys_.push_back(key != 0);
            at += size;
        }
    }
    size_t size() const { return payloads_.size(); }
    // Needs at least one loaded payload, since i wraps round by their number.
    std::vector<uint8_t> Frame(size_t i, uint32_t number, uint8_t codec = kCodecH264) const {
        const std::vector<uint8_t>& payload = payloads_[i % payloads_.size()];
        std::vector<uint8_t> frame(28 + payload.size(), 0);
        // Multi-byte fields are written low byte first.
        auto put16 = [&](size_t at, uint32_t v) {
            frame[at] = uint8_t(v);
            frame[at + 1] = uint8_t(v >> 8);
        };
        auto put32 = [&](size_t at, uint32_t v) {
            put16(at, v);
            put16(at + 2, v >> 16);
        };
        put16(0, 0x727a);
        frame[2] = keys_[i % keys_.size()] ? 1 : 2;
        put32(4, number);
        // Both fields follow from the frame number: number 50 gives 2000 and 2.
        put32(8, number * 40);
        put32(12, number * 40 / 1000);
        frame[16] = codec;
        put16(18, kPictureWidth);
        put16(20, kPictureHeight);
        frame[22] = 25;
        put32(24, uint32_t(payload.size()));
        std::copy(payload.begin(), payload.end(), frame.begin() + 28);
        return frame;
    }

private:
    std::vector<std::vector<uint8_t>> payloads_;
    std::vector<bool> keys_;
};
