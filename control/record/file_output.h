// A file created for writing and the libavformat I/O context over its
// descriptor. Buffered, the context gathers small writes before they go to
// the file; direct, every write goes to the file as it is made, for muxers
// that gather their data themselves. What was flushed is in the file, not in
// a buffer the process would take with it when it dies; RequestSync makes it
// durable soon, off the caller's thread (FileSyncer), Sync at once.
//
// A file opened beside another (OpenBeside) takes that one's place only once
// it is written and durable (MoveOver); until then no name leads to it, or
// only a hidden one, and closing it removes it.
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

// How a file opened beside another is kept from view until it takes that
// one's place: with no name where the file system allows it (nothing of it
// stays when the process dies), else under a hidden name of its own.
enum class Beside { kUnnamedWherePossible, kHiddenName };

class FileOutput {
public:
    FileOutput() = default;
    ~FileOutput();
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    // Creates the file (or empties one of that name); false when it cannot.
    bool Open(const std::string& path, Buffering buffering);
    // Creates a new file in the folder of path, leaving path as it is.
    bool OpenBeside(const std::string& path, Buffering buffering,
                    Beside beside = Beside::kUnnamedWherePossible);
    // The file opened beside path, flushed and synced, replaces path; the
    // folder is synced too. False when it cannot (path is then as it was).
    bool MoveOver(const std::string& path);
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
    // Closes the file as it stands (flush first to keep what the context holds);
    // one opened beside another and not moved over is removed.
    void Close();

private:
    bool OpenContext(Buffering buffering);
    // Gives the unnamed file a hidden name beside path.
    bool LinkHidden(const std::string& path);
    static int WritePacket(void* opaque, uint8_t* data, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    int fd_ = -1;
    AVIOContext* io_ = nullptr;
    FileSyncer syncer_;
    int sync_requests_ = 0;
    bool beside_ = false;  // opened beside another file, not yet moved over it
    std::string hidden_;   // its hidden name; empty while it has none
};

}  // namespace record
