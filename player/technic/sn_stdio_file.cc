/*
 * Wraps one C stream whose mode comes from the flag bits. open() replaces the stream, write()
 * fills a large buffer, and flush(), length() and close() push the buffered bytes out. A null
 * file_ is the closed state, which the methods test before they use the stream.
 */
#include "player/technic/sn_stdio_file.h"

#include <sys/stat.h>

SNStdioFile::~SNStdioFile() {
    close();
}

const char* SNStdioFile::modeFor(int flags) {
    // The access bits alone pick the case: 0x22 masks to 0x02 and gives "ab", while 0x03 matches
    // none and gives null.
    switch (flags & (kRead | kWrite | kReadWrite)) {
        case kRead:
            return "rb";
        case kWrite:
            return flags & kTruncate ? "wb" : "ab";
        case kReadWrite:
            if (!(flags & kCreate)) {
                return "r+b";
            }
            return flags & kTruncate ? "w+b" : "a+b";
        default:
            return nullptr;
    }
}

bool SNStdioFile::open(const char* path, int flags) {
    const char* mode = modeFor(flags);
    if (!path || !mode) {
        return false;
    }
    // Invalid arguments have returned by now and leave a stream that is already open untouched.
    close();
    file_ = std::fopen(path, mode);
    if (!file_) {
        return false;
    }
    // Full buffering; the C library sizes the buffer it allocates.
    std::setvbuf(file_, nullptr, _IOFBF, kBufferBytes);
    return true;
}

int SNStdioFile::write(const void* bytes, int n) {
    if (!bytes || !file_ || n < 0) {
        return -1;
    }
    size_t written = std::fwrite(bytes, 1, static_cast<size_t>(n), file_);
    // The error flag of a stream is sticky, so after one failure later writes answer -1 too until
    // the file is opened again.
    return written == static_cast<size_t>(n) && !std::ferror(file_) ? n : -1;
}

bool SNStdioFile::flush() {
    return file_ && std::fflush(file_) == 0;
}

int64_t SNStdioFile::length() {
    if (!file_) {
        return -1;
    }
    // fstat sees only what has left the stream's buffer.
    std::fflush(file_);
    struct stat info;
    if (fstat(fileno(file_), &info) != 0) {
        return -1;
    }
    return info.st_size;
}

bool SNStdioFile::close() {
    if (!file_) {
        return true;
    }
    bool ok = std::fclose(file_) == 0;
    // fclose ends the stream even when it reports a failure, so the pointer must not be used
    // again.
    file_ = nullptr;
    return ok;
}
