// A process that ends while the file system does not answer it, as where a
// share's server has stopped: the listing of a folder being swept never
// answers (sweep), or no write of the recording under the folder does
// (record: the MP4 recorder records FOLDER/rec.mp4 and is destroyed at the
// end of main). It prints "held" once held, and returns from main; the
// process must end all the same, within a bounded time.
//
// usage: end_while_held sweep|record FOLDER
#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "control/record/copy_sweeper.h"
#include "control/record/mp4_recorder.h"
#include "tests/control/record/record_test_util.h"

namespace {

struct Hold {
    std::string folder;    // with a trailing "/"
    bool listing = false;  // its listing is held, else its writes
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

bool Held(bool listing, int fd) {
    const Hold& h = TheHold();
    return h.listing == listing && !h.folder.empty() &&
           (PathOfFd(fd) + "/").rfind(h.folder, 0) == 0;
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

template <class Real>
Real Next(const char* name) {
    return reinterpret_cast<Real>(dlsym(RTLD_NEXT, name));
}

void Record(const std::string& folder) {
    CMp4Recorder recorder;
    const std::string name = folder + "/rec.mp4";
    recorder.SetFileName(std::u16string(name.begin(), name.end()));
    recorder.Start();
    for (const record_test::Frame& frame : record_test::VideoFrames(record_test::kH264Cif, 0)) {
        recorder.InputFrame(frame.header, frame.payload.data(),
                            static_cast<uint32_t>(frame.payload.size()));
    }
    AwaitHeld();
    std::puts("held");
    std::fflush(stdout);
}

void Sweep(const std::string& folder) {
    record::SweepFolderOnce(folder + "/rec-0.mp4");
    AwaitHeld();
    std::puts("held");
    std::fflush(stdout);
}

}  // namespace

// Seen by the libraries this program loads, too.
extern "C" __attribute__((visibility("default"))) struct dirent* readdir(DIR* dir) {
    using Readdir = struct dirent* (*)(DIR*);
    static const auto real = Next<Readdir>("readdir");
    if (Held(true, dirfd(dir))) {
        HoldForever();
    }
    return real(dir);
}

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* data,
                                                                size_t size) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static const auto real = Next<Write>("write");
    if (Held(false, fd)) {
        HoldForever();
    }
    return real(fd, data, size);
}

extern "C" __attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* data,
                                                                 size_t size, off_t offset) {
    using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
    static const auto real = Next<Pwrite>("pwrite");
    if (Held(false, fd)) {
        HoldForever();
    }
    return real(fd, data, size, offset);
}

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "sweep" && mode != "record") {
        std::fputs("usage: end_while_held sweep|record FOLDER\n", stderr);
        return 2;
    }
    const std::string folder = argv[2];
    TheHold().folder = folder + "/";
    TheHold().listing = mode == "sweep";
    if (mode == "sweep") {
        Sweep(folder);
    } else {
        Record(folder);
    }
    return 0;
}
