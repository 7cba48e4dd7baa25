// What the MP4 writer reads back and patches in the boxes its muxers wrote:
// each track's codec configuration in a movie box, where a movie fragment put
// each track's samples, and the size of the media data box in the head of a
// plain file.
//
// Stateless; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace record {

constexpr uint32_t BoxType(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
           uint32_t(uint8_t(d));
}

// The big-endian size field of the box whose head (8 bytes at least) is at data.
inline uint32_t BoxSize32(const uint8_t* data) {
    return uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 | data[3];
}

// A big-endian 64-bit field (a box's large size) at data.
inline uint64_t LoadBe64(const uint8_t* data) {
    return uint64_t{BoxSize32(data)} << 32 | BoxSize32(data + 4);
}

// The head of a box that reaches to the file's end and that readers skip
// (size 0, 'free'): what the head of a box kept from readers until it is
// whole reads as meanwhile.
inline constexpr uint8_t kSkippedBoxHead[8] = {0, 0, 0, 0, 'f', 'r', 'e', 'e'};

// The contents of the codec configuration box ('avcC', 'hvcC') of each
// track's first sample entry, in track order (empty for a track without one),
// from the boxes of a file's head. False when the head holds no movie box or
// a box in it does not fit.
bool ReadCodecConfigs(const uint8_t* head, size_t size, std::vector<std::vector<uint8_t>>* configs);

// One track's samples in a movie fragment: one run of them from data_offset.
struct FragmentRun {
    uint32_t track_id = 0;
    int64_t data_offset = 0;  // in the file
    std::vector<uint32_t> sizes;
};

// The runs of the movie fragment box ('moof', head included) that lies at
// moof_offset in the file. False when the bytes are not such a box, a
// track's samples are not one run whose place and sizes the box gives, or
// the runs hold more than max_samples in all.
bool ReadFragmentRuns(const uint8_t* moof, size_t size, int64_t moof_offset, size_t max_samples,
                      std::vector<FragmentRun>* runs);

// Makes the media data box ('mdat') that a plain file's head opens reach to
// end: its 32-bit size, or, beyond 4 GiB, a 64-bit size in the place of the
// empty 'wide' or 'free' box before it. False when the head holds no such box.
bool SetMediaDataEnd(std::vector<uint8_t>* head, int64_t end);

}  // namespace record
