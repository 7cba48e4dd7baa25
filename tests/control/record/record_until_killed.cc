// A recording whose process dies: records the fixtures' video (and sound)
// through the real writer, then reports on standard output how many video
// frames it gave and waits, without stopping the recording, for the test
// to kill it (or for standard input to close, which ends it the same way).
// After the MP4 recorder's first sound block it waits until the file written
// anew with the sound has taken the old one's place, as it has when frames
// come in their own time.
//
// usage: record_until_killed WRITER VIDEO AUDIO KEYS SECONDS PATH [SOUND_FROM [LIMIT]]
//   WRITER     mp4 (the MP4 recorder; PATH is its file name) or dat (the .dat writer)
//   VIDEO      h264 or h265 (352x288, 25 fps)
//   AUDIO      none, alaw or aac
//   KEYS       second (a key frame each second, as the fixtures have them) or
//              once (only the first frame is marked as a key frame)
//   SECONDS    how much of the stream it gives (a fraction of a second too)
//   SOUND_FROM when the sound starts, in seconds (0 by default)
//   LIMIT      none (the default), or the size the MP4 recorder's first file may
//              reach from the first sound block on, after which a write kills
//              the process (SIGXFSZ): start (1 byte: the first write past it)
//              or size (the file's size then). Before that block it prints
//              "before sound", the video frames given and the file's size.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "control/record/mp4_recorder.h"
#include "control/record/va_writer.h"
#include "tests/control/record/record_test_util.h"

using namespace record_test;

namespace {

uint32_t MsOf(const char* seconds) {
    return static_cast<uint32_t>(std::lround(std::strtod(seconds, nullptr) * 1000));
}

std::vector<Frame> Stream(const std::string& video, const std::string& audio,
                          const std::string& keys, uint32_t sound_from_ms, uint32_t end_ms) {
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
    return Interleave(frames, Sound(audio == "aac" ? kAac : kAlaw, sound_from_ms, end_ms));
}

// The first file of the MP4 recorder with file name path ("a.mp4": "a-0.mp4").
std::string FirstFileOf(const std::string& path) {
    return path.substr(0, path.rfind(".mp4")) + "-0.mp4";
}

ino_t InodeOf(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// The first sound block has the MP4 recorder write its file anew beside the
// old one, which the new one replaces off the feeding thread. Frames come in
// their own time, so that the new file is in place long before a second of
// them has passed: here too, before the next frame (a generous guard).
void AwaitTheFileWrittenAnew(const std::string& path, ino_t old) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (InodeOf(FirstFileOf(path)) == old && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// From now on a write past the limit kills the process, without a core file.
void LimitFileSize(const std::string& limit, const std::string& path, int video) {
    struct stat status {};
    stat(FirstFileOf(path).c_str(), &status);
    std::printf("before sound %d %lld\n", video, static_cast<long long>(status.st_size));
    std::fflush(stdout);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(SIGXFSZ, SIG_DFL);
    const rlim_t bytes = limit == "start" ? 1 : static_cast<rlim_t>(status.st_size);
    const rlimit size{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &size);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7 || argc > 9) {
        std::fputs(
            "usage: record_until_killed WRITER VIDEO AUDIO KEYS SECONDS PATH "
            "[SOUND_FROM [LIMIT]]\n",
            stderr);
        return 2;
    }
    const std::string writer = argv[1];
    const std::string path = argv[6];
    const std::string limit = argc > 8 ? argv[8] : "none";
    const std::vector<Frame> frames =
        Stream(argv[2], argv[3], argv[4], argc > 7 ? MsOf(argv[7]) : 0, MsOf(argv[5]));
    CMp4Recorder mp4;
    CVAWriter dat;
    if (writer == "dat") {
        dat.SetFilePath(path);
    } else {
        mp4.SetFileName(std::u16string(path.begin(), path.end()));
        mp4.Start();
    }
    int video = 0;
    bool sound = false;
    for (const Frame& frame : frames) {
        const bool first_sound = frame.header.frame_type == 0 && !sound;
        if (first_sound && limit != "none") {
            LimitFileSize(limit, path, video);
        }
        sound = sound || frame.header.frame_type == 0;
        if (writer == "dat") {
            const Bytes block = BlockOf(frame);
            dat.Write(block.data(), static_cast<uint32_t>(block.size()));
        } else {
            const ino_t before = InodeOf(FirstFileOf(path));
            mp4.InputFrame(frame.header, frame.payload.data(),
                           static_cast<uint32_t>(frame.payload.size()));
            if (first_sound && before != 0) {
                AwaitTheFileWrittenAnew(path, before);
            }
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
