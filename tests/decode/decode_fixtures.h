// Test helpers: the committed media fixtures of tests/fixtures/decode, split
// into frames as ffprobe splits them, with ffmpeg's picture checksums and
// trace of the first sequence parameter set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "player/decode/decoded_picture.h"

namespace decode_test {

// Bytes readable after every frame, as FFmpeg's decoders expect.
inline constexpr size_t kPadding = 64;

struct StreamFrame {
    size_t offset;
    size_t size;
    bool key;
};

struct Stream {
    std::vector<uint8_t> bytes;  // the file, followed by kPadding zero bytes
    std::vector<StreamFrame> frames;

    const uint8_t* data(const StreamFrame& f) const { return bytes.data() + f.offset; }
};

// tests/fixtures/decode/<file>.
std::string fixturePath(const std::string& file);
// The stream file (NAME.264, NAME.265 or NAME.mjpeg) and NAME.sizes.
Stream loadStream(const std::string& file);
// NAME.md5: the checksums in display order.
std::vector<std::string> loadMd5(const std::string& name);
// NAME.sps: field name to value.
std::map<std::string, int64_t> loadSps(const std::string& name);

// The value ffmpeg's header trace (the trace_headers filter) gives the first
// occurrence of a field; -1 when it does not name it.
int64_t tracedField(const std::string& trace, const std::string& field);

// MD5 of the picture as packed planar 8-bit 4:2:0 (what ffmpeg's framemd5 of
// yuv420p hashes); NV12 pictures are de-interleaved first.
std::string pictureMd5(const DecodedPicture& picture, int width, int height);

}  // namespace decode_test
