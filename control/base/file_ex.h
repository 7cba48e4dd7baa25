// A standard I/O file that closes itself. Used by one thread at a time.
#pragma once

#include <cstdio>

class CFileEx {
public:
    CFileEx() = default;
    virtual ~CFileEx() { Close(); }
    CFileEx(const CFileEx&) = delete;
    CFileEx& operator=(const CFileEx&) = delete;

    // Closes a file already open first; false when the file cannot be opened.
    bool Open(const char* path, const char* mode) {
        Close();
        file_ = std::fopen(path, mode);
        return file_ != nullptr;
    }
    void Close() {
        if (file_) {
            std::fclose(file_);
            file_ = nullptr;
        }
    }
    FILE* Get() const { return file_; }
    bool IsOpen() const { return file_ != nullptr; }

private:
    FILE* file_ = nullptr;
};
