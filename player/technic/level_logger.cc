/*
 * Keeps the path, size limit, backup count and level under one lock and turns each message into a
 * line for writeLogLine. configure sets all four together; log copies the settings it needs under
 * the lock and writes after releasing it, so slow file work does not hold up configure or the
 * getters.
 */
#include "player/technic/level_logger.h"

#include <dlfcn.h>

#include <algorithm>

#include "player/technic/sn_logger.h"

namespace {

std::string moduleFilePath() {
    Dl_info info;
    // Asking dladdr about a function of this module yields the file that the module was loaded
    // from.
    if (!dladdr(reinterpret_cast<const void*>(&moduleFilePath), &info) || !info.dli_fname) {
        return std::string();
    }
    return info.dli_fname;
}

int sizeLimitForLevel(int level) {
    switch (level) {
        case 5:
            return 10240;
        case 4:
            return 5120;
        case 3:
            return 1024;
        case 2:
            return 500;
        default:
            return 200;
    }
}

}  // namespace

const char* LevelLogger::levelTag(int level) {
    static const char* const kTags[] = {"FATAL ", "ERROR ", "INFO  ", "DEBUG ", "TRACE "};
    // Level 2 gives the second tag; 0 or 6 gives six blanks, so the text after the tag keeps its
    // column.
    return level >= 1 && level <= 5 ? kTags[level - 1] : "      ";
}

void LevelLogger::log(int level, const std::string& tag, const std::string& message) {
    std::string path;
    int sizeLimit, backups;
    {
        std::lock_guard<std::mutex> hold(lock_);
        path = path_;
        sizeLimit = sizeLimit_;
        backups = backups_;
    }
    if (path.empty()) {
        return;
    }
    writeLogLine(path, tag, std::string("[") + levelTag(level) + "]" + " :" + message, sizeLimit,
                 backups);
}

void LevelLogger::configure(int level, const std::string& path) {
    std::lock_guard<std::mutex> hold(lock_);
    path_ = path.empty() ? moduleFilePath() + ".log" : path;
    // The limit comes from the level as given, before it is clamped: level 9 takes the default 200
    // but is stored as 5.
    sizeLimit_ = std::clamp(sizeLimitForLevel(level), 200, 10240);
    backups_ = 1;
    level_ = std::clamp(level, 1, 5);
}

std::string LevelLogger::path() const {
    std::lock_guard<std::mutex> hold(lock_);
    return path_;
}

int LevelLogger::sizeLimit() const {
    std::lock_guard<std::mutex> hold(lock_);
    return sizeLimit_;
}

int LevelLogger::backups() const {
    std::lock_guard<std::mutex> hold(lock_);
    return backups_;
}

int LevelLogger::level() const {
    std::lock_guard<std::mutex> hold(lock_);
    return level_;
}
