// A snapshot's picture, held in memory until it is written to its file. The
// player library writes the picture into an anonymous memory file as it would
// into any file (under path()), on the windows' thread, which so never waits
// on the snapshot folder; WriteTo then puts it in its file, on a thread that
// may wait for the folder's file system.
//
// Not thread-safe: one thread at a time (the capture, then the writer).
#pragma once

#include <string>

class CapturedPicture {
public:
    CapturedPicture();
    ~CapturedPicture();
    CapturedPicture(const CapturedPicture&) = delete;
    CapturedPicture& operator=(const CapturedPicture&) = delete;

    // The name the picture is written under; empty where the system gave no
    // memory file.
    const std::string& path() const { return path_; }
    // Writes the picture into the file at path, created or replaced once it
    // is whole, in a folder made where it is missing; a file at path stays as
    // it was where the picture cannot be written. True when it is in its
    // file.
    bool WriteTo(const std::string& path) const;

private:
    int fd_ = -1;
    std::string path_;
};
