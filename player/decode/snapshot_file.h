// A snapshot file while it is written: created or replaced, and removed again
// when its write or its close fails, so that a full disk or a share that
// refuses the last bytes leaves no short picture behind. Only a regular file
// is removed: a device or pipe named as the path stays.
//
// One thread uses a file at a time.
#pragma once

#include <cstdio>
#include <string>

class SnapshotFile {
public:
    // Opens the path (UTF-8, used as it is) for writing, truncating it.
    explicit SnapshotFile(const std::string& path);
    // A file not finished is closed and removed.
    ~SnapshotFile();
    SnapshotFile(const SnapshotFile&) = delete;
    SnapshotFile& operator=(const SnapshotFile&) = delete;

    // Null when the file could not be created.
    FILE* stream() const { return file_; }
    // Closes the created file; removes it unless written and closed cleanly.
    // True when the whole picture is in it.
    bool finish(bool written);

private:
    std::string path_;
    FILE* file_;
    bool regular_ = false;
};
