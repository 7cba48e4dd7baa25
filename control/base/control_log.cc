/*
 * Formats a message, puts a local time stamp before it and hands the finished line to a file or
 * the debugger output. The only shared state is an atomic function pointer that is read again for
 * each line.
 */
#include "control/base/control_log.h"

#include <atomic>
#include <cstdio>

#include "platform/base/clock.h"
#include "platform/base/debug_output.h"

namespace control_log {
namespace {

constexpr size_t kLineBytes = 1024;  // the line buffer, terminating zero included

std::atomic<FileOf> g_file_of{nullptr};

void WriteLine(std::string_view line) {
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // replaces it.
    const FileOf file_of = g_file_of.load();
    const std::string path = file_of ? file_of() : std::string();
    if (path.empty()) {
        platform::DebugOutput(line);
        return;
    }
    if (FILE* file = std::fopen(path.c_str(), "ab+")) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
}

}  // namespace

void SetFileOf(FileOf file_of) {
    g_file_of.store(file_of);
}

void Write(const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteV(format, args);
    va_end(args);
}

void WriteV(const char* format, va_list args) {
    char message[kLineBytes];
    std::vsnprintf(message, sizeof message, format, args);  // always terminated
    const platform::LocalTime t = platform::LocalTimeNow();
    char prefix[64];
    const int prefix_length =
        std::snprintf(prefix, sizeof prefix, "[%04d-%02d-%02d %02d:%02d:%02d.%03d]OlvPlayerV4--",
                      t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
    std::string line(prefix, static_cast<size_t>(prefix_length));
    // Leaves room for the prefix, "\r\n" and a zero: a 38-byte prefix allows 983 message bytes.
    line += CutAtCharacter(message, kLineBytes - 1 - line.size() - 2);
    line += "\r\n";
    WriteLine(line);
}

std::string_view CutAtCharacter(std::string_view text, size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    size_t end = limit;
    // text[end] is the first byte dropped; while it is a continuation byte, the cut moves back to
    // that character's lead byte.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

}  // namespace control_log
