// The player's recorded-file reader over a file of the input's bytes: the open
// (which measures the file), every frame in file order, video frames, steps
// back to key frames and seeks by frame number, through windows of several
// sizes.
//
// Input: u8 options (bit 0: the own framed format, else MPEG-TS; bits 1-2: the
// window size), then the file.
#include "player/engine/av_file_reader.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/player_frames.h"

namespace {

constexpr int kWindows[4] = {188 * 8, 188 * 40, 65536, 188 * 1400};
constexpr int kMaxFrames = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::MemoryFile file;
    fuzz::InputReader in(data, size);
    const uint8_t options = in.u8();
    const std::span<const uint8_t> bytes = in.rest();
    if (!file.assign(bytes.data(), bytes.size())) {
        return 0;
    }
    AVFileReader reader(kWindows[(options >> 1) & 3]);
    reader.setFileType((options & 1) ? AVFileReader::kTypeOwn : AVFileReader::kTypeTs);
    if (reader.open(file.path().c_str()) != 0) {
        return 0;
    }
    MediaFrame* frame = nullptr;
    for (int i = 0; i < kMaxFrames && reader.nextFrame(&frame) == 0; ++i) {
        fuzz::TouchFrame(frame);
    }
    if (reader.prevKeyFrame(&frame) == 0) {
        fuzz::TouchFrame(frame);
    }
    const int64_t numbers[] = {reader.firstFrameNumber(), reader.lastFrameNumber(),
                               (reader.firstFrameNumber() + reader.lastFrameNumber()) / 2, -1};
    for (int64_t number : numbers) {
        if (reader.seekToFrameNumber(number, &frame) == 0) {
            fuzz::TouchFrame(frame);
            for (int i = 0; i < 4 && reader.nextVideoFrame(&frame) == 0; ++i) {
                fuzz::TouchFrame(frame);
            }
        }
    }
    reader.close();
    return 0;
}
