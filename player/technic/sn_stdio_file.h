// SNStdioFile: a thin C-stream file. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

class SNStdioFile {
public:
    enum Flags {
        kRead = 0x01,
        kWrite = 0x02,
        kReadWrite = 0x04,
        kCreate = 0x20,
        kTruncate = 0x40,
    };

    SNStdioFile() = default;
    ~SNStdioFile();
    SNStdioFile(const SNStdioFile&) = delete;
    SNStdioFile& operator=(const SNStdioFile&) = delete;

    // Exactly one of read, write and read-write; false otherwise, for a null
    // path or a failed open. A stream already open is closed first.
    bool open(const char* path, int flags);
    // n, or -1 for a null buffer, no stream or a stream error.
    int write(const void* bytes, int n);
    bool flush();
    // The file length, or -1 without a stream.
    int64_t length();
    bool close();
    bool isOpen() const { return file_ != nullptr; }

    // The stream mode for a flag combination, or null when it is invalid.
    static const char* modeFor(int flags);

private:
    static constexpr size_t kBufferBytes = 2097160;

    FILE* file_ = nullptr;
};
