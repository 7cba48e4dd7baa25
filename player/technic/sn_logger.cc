/*
 * Appends stamped lines to a text file that is opened and closed around each line. A write builds
 * the line, takes the lock, opens in append mode, lets rotate() swap in an empty file once the
 * limit is reached, then writes and flushes. init has to come first, because write sends lines to
 * stdout until the marker is set.
 */
#include "player/technic/sn_logger.h"

#include <cstdio>

#include "platform/base/clock.h"

std::string dateText() {
    platform::LocalTime t = platform::LocalTimeNow();
    char text[32];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

void SNLogger::init(const std::string& path, int sizeLimit, int backups) {
    path_ = path;
    sizeLimit_ = sizeLimit;
    backups_ = backups < 1 ? 1 : backups;
    initMarker_ = kInitMarker;
}

bool SNLogger::rotate() {
    int64_t size = length();
    if (size < 0) {
        return false;
    }
    // The size before the new line counts: with a limit of 100, a file of 99 bytes still takes a
    // whole line, and the next write rotates.
    if (size < sizeLimit_) {
        return true;
    }
    close();
    // With backups_ at 3 the names end in .1, .2, .3 and then .1 again, whose old file is removed
    // first.
    std::string backup = path_ + "." + std::to_string(backupIndex_ + 1);
    std::remove(backup.c_str());
    std::rename(path_.c_str(), backup.c_str());
    if (!open(path_.c_str(), kWrite | kCreate)) {
        return false;
    }
    backupIndex_ = (backupIndex_ + 1) % backups_;
    return true;
}

void SNLogger::write(const std::string& tag, const std::string& message) {
    std::string line = dateText() + ",[" + tag + "] " + message + "\n";
    if (initMarker_ != kInitMarker) {
        std::printf("Logger is not inition,%s", line.c_str());
        return;
    }
    ScopedLock hold(lock_);
    if (open(path_.c_str(), kWrite | kCreate) && rotate()) {
        // Qualified, because this class's own two-string write hides the base's.
        SNStdioFile::write(line.data(), static_cast<int>(line.size()));
        flush();
    }
    close();
}

void writeLogLine(const std::string& path, const std::string& tag, const std::string& message,
                  int sizeLimit, int backups) {
    SNLogger logger;
    logger.init(path, sizeLimit, backups);
    logger.write(tag, message);
}
