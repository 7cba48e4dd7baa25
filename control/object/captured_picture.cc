#include "control/object/captured_picture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "control/base/directories.h"
#include "control/record/file_output.h"

namespace {

constexpr size_t kCopyChunk = 1 << 16;

// Copies all of from into out, from their starts.
bool CopyAll(int from, record::FileOutput& out) {
    std::vector<uint8_t> chunk(kCopyChunk);
    for (off_t at = 0;;) {
        const ssize_t n = pread(from, chunk.data(), chunk.size(), at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n == 0;
        }
        if (!out.WriteAt(at, chunk.data(), static_cast<size_t>(n))) {
            return false;
        }
        at += n;
    }
}

}  // namespace

CapturedPicture::CapturedPicture() : fd_(memfd_create("snapshot", MFD_CLOEXEC)) {
    if (fd_ >= 0) {
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
}

CapturedPicture::~CapturedPicture() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

// Written beside the file and moved over it once whole and durable, so that
// a page that looks for the file finds all of it or none.
bool CapturedPicture::WriteTo(const std::string& path) const {
    if (fd_ < 0) {
        return false;
    }
    CreateFolderOf(path);
    record::FileOutput out;
    return out.OpenBeside(path, record::Buffering::kDirect) && CopyAll(fd_, out) &&
           out.MoveOver(path, nullptr);
}
