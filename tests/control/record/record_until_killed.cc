// A recording whose process dies: records the fixtures' video (and sound)
// through the real writer, then reports on standard output how many video
// frames it gave and waits, without stopping the recording, for the test
// to kill it (or for standard input to close, which ends it the same way).
//
// usage: record_until_killed WRITER VIDEO AUDIO KEYS SECONDS PATH
//   WRITER  mp4 (the MP4 recorder; PATH is its file name) or dat (the .dat writer)
//   VIDEO   h264 or h265 (352x288, 25 fps)
//   AUDIO   none, alaw or aac
//   KEYS    second (a key frame each second, as the fixtures have them) or
//           once (only the first frame is marked as a key frame)
//   SECONDS how much of the stream it gives (a fraction of a second too)
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "control/record/mp4_recorder.h"
#include "control/record/va_writer.h"
#include "tests/control/record/record_test_util.h"

using namespace record_test;

namespace {

// The repeated frames stamped before end_ms.
std::vector<Frame> RepeatUntil(const std::vector<Frame>& frames, uint32_t period_ms,
                               uint32_t end_ms) {
    std::vector<Frame> all = Repeat(frames, static_cast<int>(end_ms / period_ms) + 1, period_ms);
    all.erase(std::remove_if(all.begin(), all.end(),
                             [end_ms](const Frame& f) { return f.header.timestamp_ms >= end_ms; }),
              all.end());
    return all;
}

std::vector<Frame> Stream(const std::string& video, const std::string& audio,
                          const std::string& keys, uint32_t end_ms) {
    const std::vector<Frame> clip = VideoFrames(video == "h265" ? kH265Cif : kH264Cif, 0);
    std::vector<Frame> frames = RepeatUntil(clip, 2000, end_ms);
    if (keys == "once") {
        for (size_t i = 1; i < frames.size(); ++i) {
            frames[i].header.frame_type = 3;
        }
    }
    if (audio == "none") {
        return frames;
    }
    const AudioSource& source = audio == "aac" ? kAac : kAlaw;
    const std::vector<Frame> blocks = AudioFrames(source, 0);
    const uint32_t period = static_cast<uint32_t>(blocks.size()) * source.frame_ms;
    return Interleave(frames, RepeatUntil(blocks, period, end_ms));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fputs("usage: record_until_killed WRITER VIDEO AUDIO KEYS SECONDS PATH\n", stderr);
        return 2;
    }
    const std::string writer = argv[1];
    const std::string path = argv[6];
    const auto end_ms = static_cast<uint32_t>(std::lround(std::strtod(argv[5], nullptr) * 1000));
    const std::vector<Frame> frames = Stream(argv[2], argv[3], argv[4], end_ms);
    CMp4Recorder mp4;
    CVAWriter dat;
    if (writer == "dat") {
        dat.SetFilePath(path);
    } else {
        mp4.SetFileName(std::u16string(path.begin(), path.end()));
        mp4.Start();
    }
    int video = 0;
    for (const Frame& frame : frames) {
        if (writer == "dat") {
            const Bytes block = BlockOf(frame);
            dat.Write(block.data(), static_cast<uint32_t>(block.size()));
        } else {
            mp4.InputFrame(frame.header, frame.payload.data(),
                           static_cast<uint32_t>(frame.payload.size()));
        }
        video += frame.header.frame_type != 0;
    }
    std::printf("fed %d\n", video);
    std::fflush(stdout);
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    _exit(3);  // as a kill: no writer closes its file
}
