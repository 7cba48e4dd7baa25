/*
 * Decodes little-endian fields at fixed offsets of raw device records and turns an OSD record into
 * its text. ReadMediaBlocks is given a length and checks against it; the other readers need a
 * buffer of the full record size.
 */
#include "control/session/device_config.h"

namespace {

constexpr size_t kStreamEntries = 76;
constexpr size_t kStreamEntrySize = 56;
constexpr size_t kOsdItemSize = 32;

uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

int32_t I32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
}

}  // namespace

VideoStreamFormat ReadVideoStreamFormat(const uint8_t* config, int stream) {
    // Stream 5 begins at 76 + 56 * 5 = 356, and the last byte read of it is 367, inside the
    // 400-byte record.
    const uint8_t* entry = config + kStreamEntries + kStreamEntrySize * static_cast<size_t>(stream);
    VideoStreamFormat format;
    format.width = U16(entry);
    format.height = U16(entry + 2);
    const uint16_t divisor = U16(entry + 10);
    // Integer division drops the fraction: 30000 over 1001 gives 29.
    format.frame_rate = divisor == 0 ? 0 : U16(entry + 8) / divisor;
    return format;
}

int ReadMediaBlocks(const uint8_t* answer, size_t length, MediaInfo* info) {
    // The sums are made in 64 bits, so a length near the 32-bit maximum cannot wrap and pass.
    const auto fits = [length](int64_t end) { return end <= static_cast<int64_t>(length); };
    if (!fits(4)) {
        return -3;
    }
    const int64_t a = I32(answer);
    if (a <= 0 || !fits(a + 4)) {
        return -3;
    }
    info->first_block.assign(answer + 4, answer + 4 + a);
    if (!fits(a + 8)) {
        return -4;
    }
    // With A = 10 the first block fills bytes 4 to 13, B lies at 14 and the second block begins at
    // 18.
    const int64_t b = I32(answer + 4 + a);
    if (b <= 0 || !fits(a + b + 8)) {
        return -4;
    }
    info->second_block.assign(answer + 8 + a, answer + 8 + a + b);
    return 0;
}

std::string BuildOsdText(int channel, const uint8_t* osd_config) {
    static const char* const kItems[] = {"date", "title", "custom1", "custom2", "alarm"};
    std::string text = "<osd ch='" + std::to_string(channel) + "'>";
    for (size_t i = 0; i < 5; ++i) {
        const uint8_t* item = osd_config + kOsdItemSize * i;
        if (item[0] == 0) {
            continue;
        }
        const std::string name = kItems[i];
        text += "<" + name + " on='1' x='" + std::to_string(U16(item + 8)) + "' y='" +
                std::to_string(U16(item + 10)) + "' ></" + name + ">";
    }
    return text + "</osd>";
}

uint16_t ReadUpgradePort(const uint8_t* config) {
    return U16(config + 10);
}
