// A process that ends while its file system does not answer it, as where a
// share's server has stopped, or answers it only slowly: the listing of a
// folder being swept never answers (sweep), or no write of the recording
// under the folder does (record: the MP4 recorder records FOLDER/rec.mp4
// and is destroyed at the end of main), or each write takes half a second
// (slow: the same recording; large: a recording of one picture of 48 MiB,
// which main leaves before its first fragment is written). It prints "held"
// once held, or "given" once the frames are given, and returns from main;
// the process must end all the same: within a bounded time where its file
// system does not answer, once the recording is written where it does.
//
// usage: end_while_held sweep|record|slow|large FOLDER
#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "control/record/copy_sweeper.h"
#include "control/record/mp4_recorder.h"
#include "tests/control/record/record_test_util.h"

namespace {

constexpr auto kSlowWrite = std::chrono::milliseconds(500);
constexpr size_t kLargePicture = 48 << 20;

// What the file system does under the folder.
enum class Rule {
    kListingHeld,  // no listing answers
    kWritesHeld,   // no write answers
    kWritesSlow,   // each write takes kSlowWrite
};

struct Hold {
    std::string folder;  // with a trailing "/"
    Rule rule = Rule::kWritesHeld;
    std::mutex lock;
    std::condition_variable held_changed;
    bool held = false;  // lock
};

// Never destroyed: held threads are still in it while the process ends.
Hold& TheHold() {
    static Hold* const hold = new Hold;
    return *hold;
}

std::string PathOfFd(int fd) {
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

bool Under(Rule rule, int fd) {
    const Hold& h = TheHold();
    return h.rule == rule && !h.folder.empty() && (PathOfFd(fd) + "/").rfind(h.folder, 0) == 0;
}

// Says so, and never answers.
[[noreturn]] void HoldForever() {
    Hold& h = TheHold();
    {
        std::lock_guard<std::mutex> guard(h.lock);
        h.held = true;
    }
    h.held_changed.notify_all();
    for (;;) {
        pause();
    }
}

void AwaitHeld() {
    Hold& h = TheHold();
    std::unique_lock<std::mutex> guard(h.lock);
    h.held_changed.wait(guard, [&h] { return h.held; });
}

// A write to fd as the rule has it.
void TakeWrite(int fd) {
    if (Under(Rule::kWritesHeld, fd)) {
        HoldForever();
    }
    if (Under(Rule::kWritesSlow, fd)) {
        std::this_thread::sleep_for(kSlowWrite);
    }
}

template <class Real>
Real Next(const char* name) {
    return reinterpret_cast<Real>(dlsym(RTLD_NEXT, name));
}

void Say(const char* line) {
    std::puts(line);
    std::fflush(stdout);
}

// Two seconds of pictures, or the first of them made kLargePicture long.
std::vector<record_test::Frame> Frames(bool large) {
    std::vector<record_test::Frame> frames = record_test::VideoFrames(record_test::kH264Cif, 0);
    if (large) {
        frames.resize(1);
        record_test::Padded(frames[0], kLargePicture, &frames[0].payload);
        frames[0].header.payload_length = static_cast<uint32_t>(frames[0].payload.size());
    }
    return frames;
}

void Record(const std::string& folder, bool large) {
    CMp4Recorder recorder;
    const std::string name = folder + "/rec.mp4";
    recorder.SetFileName(std::u16string(name.begin(), name.end()));
    recorder.Start();
    for (const record_test::Frame& frame : Frames(large)) {
        recorder.InputFrame(frame.header, frame.payload.data(),
                            static_cast<uint32_t>(frame.payload.size()));
    }
    if (TheHold().rule == Rule::kWritesHeld) {
        AwaitHeld();
        Say("held");
    } else {
        Say("given");
    }
}

void Sweep(const std::string& folder) {
    record::SweepFolderOnce(folder + "/rec-0.mp4");
    AwaitHeld();
    Say("held");
}

}  // namespace

// Seen by the libraries this program loads, too.
extern "C" __attribute__((visibility("default"))) struct dirent* readdir(DIR* dir) {
    using Readdir = struct dirent* (*)(DIR*);
    static const auto real = Next<Readdir>("readdir");
    if (Under(Rule::kListingHeld, dirfd(dir))) {
        HoldForever();
    }
    return real(dir);
}

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* data,
                                                                size_t size) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static const auto real = Next<Write>("write");
    TakeWrite(fd);
    return real(fd, data, size);
}

extern "C" __attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* data,
                                                                 size_t size, off_t offset) {
    using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
    static const auto real = Next<Pwrite>("pwrite");
    TakeWrite(fd);
    return real(fd, data, size, offset);
}

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "sweep" && mode != "record" && mode != "slow" && mode != "large") {
        std::fputs("usage: end_while_held sweep|record|slow|large FOLDER\n", stderr);
        return 2;
    }
    const std::string folder = argv[2];
    Hold& h = TheHold();
    h.rule = mode == "sweep"    ? Rule::kListingHeld
             : mode == "record" ? Rule::kWritesHeld
                                : Rule::kWritesSlow;
    h.folder = folder + "/";
    if (mode == "sweep") {
        Sweep(folder);
    } else {
        Record(folder, mode == "large");
    }
    return 0;
}
