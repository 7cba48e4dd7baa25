// A file created for writing and the libavformat I/O context over its
// descriptor. Buffered, the context gathers small writes before they go to
// the file; direct, every write goes to the file as it is made, for muxers
// that gather their data themselves. What was flushed is in the file, not in
// a buffer the process would take with it when it dies; RequestSync makes it
// durable soon, off the caller's thread (FileSyncer), Sync at once.
//
// Not thread-safe: one owner at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "control/record/file_syncer.h"

struct AVIOContext;

namespace record {

enum class Buffering { kBuffered, kDirect };

class FileOutput {
public:
    FileOutput() = default;
    ~FileOutput();
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    // Creates the file (or empties one of that name); false when it cannot.
    bool Open(const std::string& path, Buffering buffering);
    bool IsOpen() const { return io_ != nullptr; }
    AVIOContext* io() const { return io_; }
    // Writes what the context holds; false once any write has failed.
    bool Flush();
    // Where the context writes next; after Flush the end of the file's data.
    int64_t Position() const;
    // Reads or overwrites bytes at an offset, past the context (flush first).
    bool ReadAt(int64_t offset, uint8_t* data, size_t size) const;
    bool WriteAt(int64_t offset, const uint8_t* data, size_t size);
    // Cuts the file to size bytes and moves the context there (flush first).
    bool Truncate(int64_t size);
    bool Sync();
    void RequestSync();
    // The syncs asked of RequestSync since Open, for tests and benchmarks.
    int sync_requests() const { return sync_requests_; }
    // Closes the file as it stands (flush first to keep what the context holds).
    void Close();

private:
    static int WritePacket(void* opaque, uint8_t* data, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    int fd_ = -1;
    AVIOContext* io_ = nullptr;
    FileSyncer syncer_;
    int sync_requests_ = 0;
};

}  // namespace record
