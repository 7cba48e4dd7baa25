#include "control/record/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include "control/record/write_context.h"

namespace record {

namespace {

constexpr int kBufferSize = 32768;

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

}  // namespace

FileOutput::~FileOutput() {
    Close();
}

bool FileOutput::Open(const std::string& path, Buffering buffering) {
    Close();
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        return false;
    }
    io_ = NewWriteContext(kBufferSize, this, &FileOutput::WritePacket, &FileOutput::Seek);
    if (io_ == nullptr) {
        Close();
        return false;
    }
    io_->direct = buffering == Buffering::kDirect;
    sync_requests_ = 0;
    return true;
}

bool FileOutput::Flush() {
    if (io_ == nullptr) {
        return false;
    }
    avio_flush(io_);
    return io_->error >= 0;
}

int64_t FileOutput::Position() const {
    return io_ != nullptr ? avio_tell(io_) : -1;
}

bool FileOutput::ReadAt(int64_t offset, uint8_t* data, size_t size) const {
    return fd_ >= 0 && offset >= 0 && ReadAll(fd_, data, size, offset);
}

bool FileOutput::WriteAt(int64_t offset, const uint8_t* data, size_t size) {
    return fd_ >= 0 && offset >= 0 && WriteAll(fd_, data, size, offset);
}

bool FileOutput::Truncate(int64_t size) {
    return fd_ >= 0 && size >= 0 && ftruncate(fd_, size) == 0 &&
           avio_seek(io_, size, SEEK_SET) == size;
}

bool FileOutput::Sync() {
    return fd_ >= 0 && fdatasync(fd_) == 0;
}

void FileOutput::RequestSync() {
    if (fd_ >= 0) {
        ++sync_requests_;
        syncer_.Request(fd_);
    }
}

void FileOutput::Close() {
    syncer_.Stop();
    FreeWriteContext(&io_);
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

int FileOutput::WritePacket(void* opaque, uint8_t* data, int size) {
    const auto* self = static_cast<const FileOutput*>(opaque);
    if (!WriteAll(self->fd_, data, static_cast<size_t>(size), -1)) {
        return AVERROR(errno != 0 ? errno : EIO);
    }
    return size;
}

int64_t FileOutput::Seek(void* opaque, int64_t offset, int whence) {
    const auto* self = static_cast<const FileOutput*>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat status {};
        return fstat(self->fd_, &status) == 0 ? status.st_size : AVERROR(errno);
    }
    const off_t position = lseek(self->fd_, offset, whence & ~AVSEEK_FORCE);
    return position >= 0 ? position : AVERROR(errno);
}

}  // namespace record
