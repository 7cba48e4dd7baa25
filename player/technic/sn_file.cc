/*
 * Wraps one POSIX file descriptor, with a negative fd_ meaning that no file is open. Opening
 * replaces the file held before, and reading, writing and positioning answer -1 or false without
 * one. A read may return fewer bytes than asked, a write goes on until all are out, and seek keeps
 * its target between 0 and the present length.
 */
#include "player/technic/sn_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

SNFile::~SNFile() {
    close();
}

int SNFile::systemFlags(int flags) {
    // Reading is the default. kReadWrite is tested after kWrite and wins when both are set;
    // kTruncate counts only together with kCreate.
    int system = O_RDONLY;
    if (flags & kWrite) {
        system = O_WRONLY;
    }
    if (flags & kReadWrite) {
        system = O_RDWR;
    }
    if (flags & kCreate) {
        system |= O_CREAT;
        if (flags & kTruncate) {
            system |= O_TRUNC;
        }
    }
    return system | O_CLOEXEC;
}

bool SNFile::open(const char* path, int flags) {
    if (!path) {
        return false;
    }
    // A null path has returned by now and left the current file open; a path that fails to open
    // does not.
    close();
    fd_ = ::open(path, systemFlags(flags), 0644);
    return fd_ >= 0;
}

int SNFile::read(void* buffer, int n) {
    if (!buffer || fd_ < 0 || n < 0) {
        return -1;
    }
    ssize_t got;
    do {
        got = ::read(fd_, buffer, static_cast<size_t>(n));
    } while (got < 0 && errno == EINTR);
    return got < 0 ? -1 : static_cast<int>(got);
}

int SNFile::write(const void* data, int n) {
    if (!data || fd_ < 0 || n < 0) {
        return -1;
    }
    const char* bytes = static_cast<const char*>(data);
    int done = 0;
    while (done < n) {
        // The system may take only part of the data, so each pass sends the rest from done on.
        ssize_t put = ::write(fd_, bytes + done, static_cast<size_t>(n - done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // Zero progress counts as failure, as retrying could loop forever. Earlier parts may
        // already be in the file.
        if (put <= 0) {
            return -1;
        }
        done += static_cast<int>(put);
    }
    return n;
}

bool SNFile::seek(int64_t offset, int whence) {
    int64_t size = length();
    int64_t here = position();
    if (size < 0 || here < 0) {
        return false;
    }
    int64_t target;
    switch (whence) {
        case kBegin:
            if (offset < 0) {
                return false;
            }
            target = std::min(offset, size);
            break;
        // With size 100 and position 40, an offset of 70 exceeds the remaining 60 and lands on
        // 100; -50 lands on 0.
        case kCurrent:
            // Saturate rather than overflow on absurd offsets.
            target = offset > size - here ? size : std::max<int64_t>(here + offset, 0);
            break;
        case kEnd:
            if (offset > 0) {
                return false;
            }
            target = std::max<int64_t>(size + offset, 0);
            break;
        default:
            return false;
    }
    return ::lseek(fd_, static_cast<off_t>(target), SEEK_SET) == target;
}

int64_t SNFile::position() const {
    if (fd_ < 0) {
        return -1;
    }
    return ::lseek(fd_, 0, SEEK_CUR);
}

int64_t SNFile::length() const {
    struct stat info;
    if (fd_ < 0 || fstat(fd_, &info) != 0) {
        return -1;
    }
    return info.st_size;
}

bool SNFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Reset so that a second close, such as the destructor's, cannot hit a descriptor number
        // the system has since reused.
        fd_ = -1;
    }
    return true;
}
