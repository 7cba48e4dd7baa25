#include "control/record/descriptor_io.h"

#include <unistd.h>

#include <cerrno>

namespace record {

namespace {

// Moves all of size bytes through io(data, size, offset), resuming after
// interruptions and short transfers; false on an error (errno tells it) or at
// the end of the file. An offset of -1 stays -1 (the descriptor's position).
template <class Byte, class Io>
bool TransferAll(Byte* data, size_t size, int64_t offset, Io io) {
    while (size > 0) {
        const ssize_t n = io(data, size, offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        offset = offset < 0 ? offset : offset + n;
    }
    return true;
}

}  // namespace

bool WriteAll(int fd, const uint8_t* data, size_t size, int64_t offset) {
    return TransferAll(data, size, offset, [fd](const uint8_t* at, size_t n, int64_t where) {
        return where < 0 ? write(fd, at, n) : pwrite(fd, at, n, where);
    });
}

bool ReadAll(int fd, uint8_t* data, size_t size, int64_t offset) {
    return TransferAll(data, size, offset, [fd](uint8_t* at, size_t n, int64_t where) {
        return pread(fd, at, n, where);
    });
}

}  // namespace record
