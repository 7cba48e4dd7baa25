/*
 * Filters a message by level, builds one complete line and hands it to the debugger, the file, or
 * both. WriteV does the filtering and formatting without the file lock; WriteFile then holds that
 * lock while PrepareFile picks, opens or rotates the file and the line is written. The open handle
 * and the time its name was built for are shared between calls under that lock. The denied and
 * allowed level tables each have a lock of their own.
 */
#include "util/vlog.h"

#include <cstdint>

#include "platform/base/debug_output.h"
#include "util/vtext.h"

namespace VELDRA {

CVLog::CVLog(int min_level_, int outputs_) : min_level(min_level_), outputs(outputs_) {}

CVLog::~CVLog() {
    {
        CVAutoLock hold(&file_lock_);
        if (open_file_) {
            std::fclose(open_file_);
            open_file_ = nullptr;
        }
    }
    {
        CVAutoLock hold(&deny_lock_);
        denied_.RemoveAll();
    }
    CVAutoLock hold(&allow_lock_);
    allowed_.RemoveAll();
}

void CVLog::Write(const char* module, unsigned level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteV(module, level, format, args);
    va_end(args);
}

void CVLog::Write(unsigned level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteV(nullptr, level, format, args);
    va_end(args);
}

void CVLog::WriteV(const char* module, unsigned level, const char* format, va_list args) {
    if (IsDenied(level)) {
        return;
    }
    // Denial has already won by here; being allowed bypasses min_level but not file_min_level
    // below. The cast keeps the comparison signed: as unsigned, a min_level of -1 would become
    // 4294967295 and drop nearly every line.
    if (!IsAllowed(level) && static_cast<int64_t>(level) < min_level) {
        return;
    }
    const CVDateTime now = CVDateTime::GetCurrentTime();
    std::string line;
    if (head) {
        // A size-rotated file has no date in its name, so its lines carry the full date.
        if (file_flags & kSizeRotation) {
            v_format(line, "[%s](%s)", now.ToString().c_str(), LevelName(level).c_str());
        } else {
            v_format(line, "[%02d:%02d:%02d.%03d](%s)", now.GetHour(), now.GetMinute(),
                     now.GetSecond(), now.GetMillisecond(), LevelName(level).c_str());
        }
    }
    // With a head, level 15 and module "net" the line starts "[time](info5)net:", and without a
    // module "[time](info5):". With neither head nor module there is no colon.
    if (module && *module) {
        line += module;
        line += ':';
    } else if (head) {
        line += ':';
    }
    std::string message;
    line += v_vformat(message, format, args);
    if (newline) {
        line += '\n';
    }
    if (outputs & kToDebugger) {
        platform::DebugOutput(line);
    }
    if ((outputs & kToFile) && static_cast<int64_t>(level) >= file_min_level) {
        WriteFile(now, line);
    }
}

void CVLog::WriteFile(const CVDateTime& time, const std::string& line) {
    // Held from preparation to the final flush or close, so no other thread can rotate or close
    // the file in between.
    CVAutoLock hold(&file_lock_);
    FILE* file = (file_flags & kKeepOpen) ? open_file_ : nullptr;
    if (PrepareFile(time, file)) {
        std::fwrite(line.data(), 1, line.size(), file);
    }
    if (file_flags & kKeepOpen) {
        // Stored even when null: PrepareFile may have closed the old handle, which must not be
        // used again. The next line then tries to open the file afresh.
        open_file_ = file;
        if (file) {
            std::fflush(file);  // a line written is a line kept, even if the process dies
        }
    } else if (file) {
        std::fclose(file);
    }
}

bool CVLog::IsDenied(unsigned level) {
    CVAutoLock hold(&deny_lock_);
    uint32_t ignored;
    // Only the presence of the key counts; the value stored with it is ignored.
    return denied_.Lookup(level, ignored);
}

bool CVLog::IsAllowed(unsigned level) {
    CVAutoLock hold(&allow_lock_);
    uint32_t ignored;
    return allowed_.Lookup(level, ignored);
}

std::string CVLog::LevelName(unsigned level) {
    std::string name;
    if (level <= 9) {
        v_format(name, "debug%d", level);
    } else if (level == 10) {
        name = "DEBUG";
    } else if (level <= 19) {
        v_format(name, "info%d", level - 10);
    } else if (level == 20) {
        name = "INFO";
    } else if (level <= 29) {
        v_format(name, "warn%d", level - 20);
    } else if (level == 30) {
        name = "WARN";
    } else if (level <= 39) {
        v_format(name, "error%d", level - 30);
    } else if (level == 40) {
        name = "ERROR";
    } else {
        v_format(name, "%d", level);
    }
    return name;
}

std::string CVLog::FilePath(const CVDateTime& time) const {
    std::string path = base_name;
    // Base name "app" gives "app_" plus eight date digits and ".log" for daily files, but plain
    // "app.log" with size rotation.
    if (!(file_flags & kSizeRotation)) {
        path += time.Format("_%Y%m%d");
    }
    if (!extension.empty()) {
        path += '.';
        path += extension;
    }
    return path;
}

bool CVLog::PrepareFile(const CVDateTime& time, FILE*& file) {
    if (base_name.empty()) {
        return false;
    }
    if (file && (file_flags & kKeepForDay)) {
        if (time.IsSameDay(file_time_)) {
            // A file kept for its day still rotates by size.
            if (file_flags & kSizeRotation) {
                RotateIfFull(FilePath(file_time_), file);
            }
            return file != nullptr;
        }
        // The day has changed, so the kept handle is given up and the path is built again from the
        // new time.
        std::fclose(file);
        file = nullptr;
    }
    file_time_ = time;
    const std::string path = FilePath(time);
    if (!file) {
        // Append mode keeps lines already in the file, which matters when it is reopened for each
        // line.
        file = std::fopen(path.c_str(), "a");
        if (!file) {
            return false;
        }
    }
    if (file_flags & kSizeRotation) {
        RotateIfFull(path, file);
    }
    return file != nullptr;
}

void CVLog::RotateIfFull(const std::string& path, FILE*& file) const {
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return;
    }
    long size = std::ftell(file);
    // The size is checked before the line is written, so a file can pass the limit by one line: at
    // 511990 bytes a 100-byte line is still added, and the next call rotates.
    if (size < 0 || size < max_file_size) {
        return;
    }
    std::fclose(file);
    const std::string backup = path + ".bak";
    // Only one backup is kept; the previous one is removed to make way for the rename.
    std::remove(backup.c_str());
    std::rename(path.c_str(), backup.c_str());  // on failure the reopened file goes on growing
    // This may yield null, which reaches the caller through the reference and makes PrepareFile
    // return false.
    file = std::fopen(path.c_str(), "a");
}

}  // namespace VELDRA
