// A recording whose process dies: records the fixtures' video (and sound)
// through the real writer, then reports on standard output how many video
// frames it gave and waits, without stopping the recording, for the test
// to kill it (or for standard input to close, which ends it the same way).
// The MP4 recorder's writer has written each frame before the next is given,
// as it has when frames come in their own time; the AVI recorder's has
// written every frame given before the report.
//
// usage: record_until_killed WRITER VIDEO AUDIO KEYS SECONDS PATH [SOUND_FROM [AT]]
//   WRITER     mp4 (the MP4 recorder; PATH is its file name), avi (the AVI
//              recorder; the same) or dat (the .dat writer)
//   VIDEO      h264 or h265 (352x288, 25 fps), or h264_720p (1280x720, 10 fps,
//              a key frame each 0.4 s, some 750 KB a second)
//   AUDIO      none, alaw or aac
//   KEYS       second (a key frame each second, as the fixtures have them) or
//              once (only the first frame is marked as a key frame)
//   SECONDS    how much of the stream it gives (a fraction of a second too)
//   SOUND_FROM when the sound starts, in seconds (0 by default)
//   AT         where the process dies, other than once it has given every frame:
//              none (the default); the size the MP4 recorder's first file may
//              reach from the first sound block on, after which a write kills
//              the process (SIGXFSZ): start (1 byte: the first write past it)
//              or size (the file's size then), and before that block it prints
//              "before sound", the video frames given and the file's size; or
//              in the move of the file written anew for the sound over the old
//              one, where the process stops to be killed: before-rename (its
//              first rename), after-rename (once a rename has taken it), with
//              "fed" and the video frames given printed there; or at a write
//              into PATH's folder: write-N (the N-th write, counted from 1,
//              before it takes a byte) or in-write-N (once that write has
//              taken half its bytes), where the process dies (SIGKILL); or
//              copy-N: in that move, renames onto the recording's name take
//              the file there away and are refused, as by a share that removes
//              the target before its server refuses, and the process dies at
//              the N-th write into the folder from the first refusal on; or
//              paced: the frames are given at their own pace, from when the
//              first is given, without waiting for the writer.
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "control/record/avi_recorder.h"
#include "control/record/mp4_recorder.h"
#include "control/record/va_writer.h"
#include "tests/control/record/disk_stand_in.h"
#include "tests/control/record/record_test_util.h"

using namespace record_test;

namespace {

uint32_t MsOf(const char* seconds) {
    return static_cast<uint32_t>(std::lround(std::strtod(seconds, nullptr) * 1000));
}

std::vector<Frame> Stream(const std::string& video, const std::string& audio,
                          const std::string& keys, uint32_t sound_from_ms, uint32_t end_ms) {
    const VideoSource& source = video == "h265"        ? kH265Cif
                                : video == "h264_720p" ? kH264Hd
                                                       : kH264Cif;
    const std::vector<Frame> clip = VideoFrames(source, 0);
    const auto period_ms = static_cast<uint32_t>(clip.size() * 1000 / source.rate);
    std::vector<Frame> frames = RepeatUntil(clip, period_ms, end_ms);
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

// Where the move stops, and the video frames given so far.
enum class Hold { kNone, kBeforeRename, kAfterRename };
std::atomic<Hold> hold{Hold::kNone};
std::atomic<int> given{0};

// For copy-N: the write to die at from the first refused rename on (0: no
// such rule), whether the move has begun, the recording's folder, and the
// rule that kills (made at the first refusal, on the writer's thread).
std::atomic<int> copy_killed_at{0};
std::atomic<bool> moving{false};
std::string folder;
std::unique_ptr<ScopedDisk> copy_killing;
std::once_flag copy_refused;

std::string NameOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// A rename onto the recording's own name (a visible .mp4).
bool OntoTheName(const char* to) {
    const std::string name = NameOf(to);
    return name[0] != '.' && name.ends_with(".mp4");
}

// The move of a file written anew (a pending copy) over the recording.
bool IsTheMove(const char* from, const char* to) {
    return NameOf(from).find(".pending-") != std::string::npos && OntoTheName(to);
}

// In the move, for copy-N: the file at to goes, and the rename is refused.
int RemovedAndRefused(const char* to) {
    unlink(to);
    std::call_once(copy_refused, [] {
        copy_killing = std::make_unique<ScopedDisk>(folder, DiskRule::kKilled, copy_killed_at);
    });
    errno = EBUSY;
    return -1;
}

// Waits to be killed (or for standard input to close).
[[noreturn]] void AwaitTheEnd() {
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    _exit(3);  // as a kill: no writer closes its file
}

void SayFed() {
    std::printf("fed %d\n", given.load());
    std::fflush(stdout);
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

// The rule that kills the process at a write into path's folder where at
// names one ("write-N", "in-write-N"); null otherwise.
std::unique_ptr<ScopedDisk> KillAtAWrite(const std::string& at, const std::string& path) {
    for (const auto& [prefix, rule] : {std::pair{"write-", DiskRule::kKilled},
                                       std::pair{"in-write-", DiskRule::kKilledInAWrite}}) {
        if (at.rfind(prefix, 0) == 0) {
            return std::make_unique<ScopedDisk>(path.substr(0, path.rfind('/')), rule,
                                                std::atoll(at.c_str() + std::strlen(prefix)));
        }
    }
    return nullptr;
}

}  // namespace

// Seen by the libraries this program loads, too: a move over a recording
// stops here where asked, or is refused.
extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    const bool move = IsTheMove(from, to);
    moving = moving || move;
    if (copy_killed_at > 0 && moving && OntoTheName(to)) {
        return RemovedAndRefused(to);
    }
    if (move && hold == Hold::kBeforeRename) {
        SayFed();
        AwaitTheEnd();
    }
    const int result = real(from, to);
    if (move && result == 0 && hold == Hold::kAfterRename) {
        SayFed();
        AwaitTheEnd();
    }
    return result;
}

// For copy-N, renames that must not replace are unknown, as through a
// share's client.
extern "C" __attribute__((visibility("default"))) int renameat2(int from_folder, const char* from,
                                                                int to_folder, const char* to,
                                                                unsigned int flags) {
    using Rename = int (*)(int, const char*, int, const char*, unsigned int);
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "renameat2"));
    if (copy_killed_at > 0 && (flags & RENAME_NOREPLACE) != 0) {
        errno = EINVAL;
        return -1;
    }
    return real(from_folder, from, to_folder, to, flags);
}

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
    const std::string at = argc > 8 ? argv[8] : "none";
    const bool limit = at == "start" || at == "size";
    const bool paced = at == "paced";
    hold = at == "before-rename"  ? Hold::kBeforeRename
           : at == "after-rename" ? Hold::kAfterRename
                                  : Hold::kNone;
    folder = path.substr(0, path.rfind('/'));
    if (at.rfind("copy-", 0) == 0) {
        copy_killed_at = std::atoi(at.c_str() + std::strlen("copy-"));
    }
    const std::vector<Frame> frames =
        Stream(argv[2], argv[3], argv[4], argc > 7 ? MsOf(argv[7]) : 0, MsOf(argv[5]));
    const std::unique_ptr<ScopedDisk> killing = KillAtAWrite(at, path);
    CMp4Recorder mp4;
    CAviRecorder avi;
    CVAWriter dat;
    record::QueuedRecorder* const recorder = writer == "mp4"
                                                 ? static_cast<record::QueuedRecorder*>(&mp4)
                                             : writer == "avi" ? &avi
                                                               : nullptr;
    if (recorder == nullptr) {
        dat.SetFilePath(path);
    } else {
        recorder->SetFileName(std::u16string(path.begin(), path.end()));
        recorder->Start();
    }
    const auto start = std::chrono::steady_clock::now();
    bool sound = false;
    for (const Frame& frame : frames) {
        const bool first_sound = frame.header.frame_type == 0 && !sound;
        if (first_sound && limit) {
            LimitFileSize(at, path, given);
        }
        sound = sound || frame.header.frame_type == 0;
        given += frame.header.frame_type != 0;
        if (paced) {
            std::this_thread::sleep_until(start +
                                          std::chrono::milliseconds(frame.header.timestamp_ms));
        }
        if (recorder == nullptr) {
            const Bytes block = BlockOf(frame);
            dat.Write(block.data(), static_cast<uint32_t>(block.size()));
            continue;
        }
        recorder->InputFrame(frame.header, frame.payload.data(),
                             static_cast<uint32_t>(frame.payload.size()));
        if (recorder == &mp4 && !paced) {
            mp4.Drain();
        }
    }
    if (recorder != nullptr && !paced) {
        recorder->Drain();
    }
    SayFed();
    AwaitTheEnd();
}
