// Reading the device's configuration records and answers that a session uses,
// and building the OSD text. Every length comes from the device and is
// checked before use. Thread-safe (no state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Configuration types and sizes.
inline constexpr uint32_t kConfigVideo = 3;  // NetVideoConfig
inline constexpr size_t kVideoConfigSize = 400;
inline constexpr uint32_t kConfigOsd = 5;  // NetOsdConfig
inline constexpr size_t kOsdConfigSize = 412;
inline constexpr uint32_t kConfigUpgradePort = 25;  // NetUpgradePortConfig
inline constexpr size_t kUpgradePortConfigSize = 76;
inline constexpr size_t kMediaInfoAnswerSize = 1024;

struct VideoStreamFormat {
    int width = 0;
    int height = 0;
    int frame_rate = 0;  // 0 when the device gives a zero divisor
};

// The stream's 56-byte entry of a NetVideoConfig (400 bytes); stream 0..5.
VideoStreamFormat ReadVideoStreamFormat(const uint8_t* config, int stream);

// The two parameter blocks of a media information answer: a u32 length A, A
// bytes, a u32 length B, B bytes.
struct MediaInfo {
    int width = 0;
    int height = 0;
    int frame_rate = 0;
    std::vector<uint8_t> first_block;
    std::vector<uint8_t> second_block;
};
// 0; -3 when the first block is empty or does not fit the answer; -4 when the
// second one is empty or does not fit (the first block is kept then).
int ReadMediaBlocks(const uint8_t* answer, size_t length, MediaInfo* info);

// "<osd ch='N'>" with one element for each item that is on, in the order
// date, title, custom1, custom2, alarm, then "</osd>".
std::string BuildOsdText(int channel, const uint8_t* osd_config);

// The upgrade port of a NetUpgradePortConfig (76 bytes).
uint16_t ReadUpgradePort(const uint8_t* config);
