#include "control/record/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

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

constexpr const char* kOwnFiles = "/proc/self/fd";

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// ".NAME.xxxxxx" beside path, the x random letters or digits.
std::string HiddenNameBeside(const std::string& path) {
    static constexpr char kSymbols[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kSymbols - 2);
    const size_t start = path.rfind('/') + 1;  // 0 without a folder
    std::string name = path.substr(0, start) + "." + path.substr(start) + ".";
    for (int i = 0; i < 6; ++i) {
        name += kSymbols[pick(random)];
    }
    return name;
}

// Tries make(name) with hidden names beside path until one is not taken yet;
// the name made in *name. False on any other failure.
template <class Make>
bool MakeHiddenName(const std::string& path, std::string* name, Make make) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = HiddenNameBeside(path);
        if (make(*name)) {
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    name->clear();
    return false;
}

// Makes a rename in the folder of path durable. Some file systems refuse to
// sync a folder; the rename then reaches the disk when the system writes it
// back.
void SyncFolder(const std::string& path) {
    const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

FileOutput::~FileOutput() {
    Close();
}

bool FileOutput::Open(const std::string& path, Buffering buffering) {
    Close();
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return OpenContext(buffering);
}

bool FileOutput::OpenBeside(const std::string& path, Buffering buffering, Beside beside) {
    Close();
    // An unnamed file is named later through /proc, which a system may lack.
    if (beside == Beside::kUnnamedWherePossible && access(kOwnFiles, X_OK) == 0) {
        fd_ = open(FolderOf(path).c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
    }
    if (fd_ < 0) {
        MakeHiddenName(path, &hidden_, [this](const std::string& name) {
            fd_ = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return fd_ >= 0;
        });
    }
    beside_ = true;
    return OpenContext(buffering);
}

bool FileOutput::OpenContext(Buffering buffering) {
    if (fd_ >= 0) {
        io_ = NewWriteContext(kBufferSize, this, &FileOutput::WritePacket, &FileOutput::Seek);
    }
    if (io_ == nullptr) {
        Close();
        return false;
    }
    io_->direct = buffering == Buffering::kDirect;
    sync_requests_ = 0;
    return true;
}

bool FileOutput::MoveOver(const std::string& path) {
    if (!beside_ || !Flush() || !Sync() || (hidden_.empty() && !LinkHidden(path)) ||
        std::rename(hidden_.c_str(), path.c_str()) != 0) {
        return false;
    }
    beside_ = false;
    hidden_.clear();
    SyncFolder(path);
    return true;
}

bool FileOutput::LinkHidden(const std::string& path) {
    const std::string self = std::string(kOwnFiles) + "/" + std::to_string(fd_);
    return MakeHiddenName(path, &hidden_, [&self](const std::string& name) {
        return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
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
    if (beside_ && !hidden_.empty()) {
        unlink(hidden_.c_str());
    }
    beside_ = false;
    hidden_.clear();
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
