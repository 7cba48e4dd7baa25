#include "player/decode/snapshot_file.h"

#include <sys/stat.h>

#include "platform/base/files.h"

SnapshotFile::SnapshotFile(const std::string& path)
    : path_(path), file_(fopen(path.c_str(), "wb")) {
    struct stat status;
    regular_ = file_ && fstat(fileno(file_), &status) == 0 && S_ISREG(status.st_mode);
}

SnapshotFile::~SnapshotFile() {
    if (file_) {
        finish(false);
    }
}

bool SnapshotFile::finish(bool written) {
    // Some file systems report a failed write only when the file is closed.
    const bool closed = fclose(file_) == 0;
    file_ = nullptr;
    if (written && closed) {
        return true;
    }
    if (regular_) {
        platform::RemoveFile(path_);
    }
    return false;
}
