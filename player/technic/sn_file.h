// SNFile: a file opened by UTF-8 name with 64-bit positions. Every failure is
// reported as -1 or false, never as an exception. Used by one thread at a time.
#pragma once

#include <cstdint>

class SNFile {
public:
    enum Flags {
        kRead = 0x01,
        kWrite = 0x02,
        kReadWrite = 0x04,
        kCreate = 0x20,
        kTruncate = 0x40,  // with kCreate
        kShare = 0x80,     // files are always shared here
    };
    enum Whence { kBegin = 0, kCurrent = 1, kEnd = 2 };

    SNFile() = default;
    ~SNFile();
    SNFile(const SNFile&) = delete;
    SNFile& operator=(const SNFile&) = delete;

    // Closes any file open before; the flags of this call alone count.
    bool open(const char* path, int flags);
    // Bytes read (0 at the end), or -1.
    int read(void* buffer, int n);
    // n after writing all of it, or -1.
    int write(const void* data, int n);
    // Moves within the file: targets beyond either end are clamped to it,
    // except a negative offset from the beginning and a positive one from the
    // end, which fail.
    bool seek(int64_t offset, int whence);
    int64_t position() const;
    int64_t length() const;
    // True in every case.
    bool close();
    bool isOpen() const { return fd_ >= 0; }

    // The open(2) flags for a flag combination.
    static int systemFlags(int flags);

private:
    int fd_ = -1;
};
