/*
 * Has a thread of its own call fdatasync, driven by two flags under lock_: Request sets one, Stop
 * the other, and Main, woken through wake_, looks at stopping_ first.
 */
#include "control/record/file_syncer.h"

#include <unistd.h>

#include "platform/base/event.h"

namespace record {

FileSyncer::~FileSyncer() {
    Stop();
}

void FileSyncer::Request(int fd) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!thread_.HasThread()) {
        fd_ = fd;
        stopping_ = false;
        if (!thread_.Start([this] { return Main(); }, "FileSync", platform::StartMode::kRunning)) {
            return;  // the data reaches the disk when the system writes it back
        }
    }
    requested_ = true;
    wake_.notify_one();
}

void FileSyncer::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!thread_.HasThread()) {
            return;
        }
        stopping_ = true;
        wake_.notify_one();
    }
    // Joined with lock_ released, since Main must take it again to see stopping_ and return.
    thread_.Join(platform::kInfinite);
    std::lock_guard<std::mutex> guard(lock_);
    requested_ = false;
    fd_ = -1;
}

uint32_t FileSyncer::Main() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return requested_ || stopping_; });
        if (stopping_) {
            return 0;
        }
        // Cleared before the sync: a request made while fdatasync runs sets it again and gets
        // another one.
        requested_ = false;
        const int fd = fd_;
        guard.unlock();
        fdatasync(fd);
        guard.lock();
    }
}

}  // namespace record
