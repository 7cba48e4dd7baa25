// The log writer: one line per call (optional time-and-level head, optional
// module tag, the message, optional line feed) to the debugger output, to a
// log file, or both, with level filtering, daily file names or size rotation.
//
// Any thread may write. The settings are public members: set them before
// the first write; they are read without a lock.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "util/vdatetime.h"
#include "util/vlock.h"
#include "util/vmap.h"

namespace VELDRA {

class CVLog {
public:
    // Output bits.
    static constexpr int kToDebugger = 1;
    static constexpr int kToFile = 2;
    // File flag bits.
    static constexpr int kKeepOpen = 1;       // keep the file open between lines
    static constexpr int kKeepForDay = 0x10;  // keep an open file for the rest of its day
    static constexpr int kSizeRotation = 0x20;

    CVLog() : CVLog(0, kToDebugger) {}
    CVLog(int min_level, int outputs);
    virtual ~CVLog();
    CVLog(const CVLog&) = delete;
    CVLog& operator=(const CVLog&) = delete;

    // A null or empty module writes no module tag.
    void Write(const char* module, unsigned level, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void Write(unsigned level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void WriteV(const char* module, unsigned level, const char* format, va_list args);

    bool IsDenied(unsigned level);
    bool IsAllowed(unsigned level);
    static std::string LevelName(unsigned level);
    // Makes file ready for one line of the given time: opens, keeps or
    // rotates it. False when no file can be written.
    bool PrepareFile(const CVDateTime& time, FILE*& file);

    int min_level;
    int file_min_level = 0;
    int outputs;
    int file_flags = kKeepForDay;
    bool head = true;
    bool newline = true;
    int max_file_size = 512000;
    std::string base_name;  // path without date suffix and extension; empty: no file
    std::string extension = "log";

private:
    std::string FilePath(const CVDateTime& time) const;
    void RotateIfFull(const std::string& path, FILE*& file) const;
    void WriteFile(const CVDateTime& time, const std::string& line);

    FILE* open_file_ = nullptr;  // file lock
    CVLock deny_lock_;
    CVLock allow_lock_;
    CVLock file_lock_;
    CVDateTime file_time_;  // file lock: the time the file name was last built for
    // Levels always dropped and always written; nothing in the library fills them.
    CVMap<uint32_t, uint32_t, uint32_t, uint32_t> denied_{17};
    CVMap<uint32_t, uint32_t, uint32_t, uint32_t> allowed_{17};
};

}  // namespace VELDRA
