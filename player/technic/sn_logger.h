// SNLogger: a size-limited text log with numbered backup files. Each line is
// "YYYY-MM-DD hh:mm:ss,[tag] message" and a line feed.
//
// One logger's writes are serialised by its own lock; writeLogLine uses a
// fresh logger each time, so its lines are not serialised with each other.
#pragma once

#include <cstdint>
#include <string>

#include "player/technic/sn_mutex.h"
#include "player/technic/sn_stdio_file.h"

class SNLogger : public SNStdioFile {
public:
    SNLogger() = default;

    // backups below 1 count as 1.
    void init(const std::string& path, int sizeLimit, int backups);
    // Rotates when the file has reached the size limit, then appends the line.
    // A line that cannot be written is lost; before init it goes to stdout.
    void write(const std::string& tag, const std::string& message);

private:
    static constexpr uint32_t kInitMarker = 0x99887766;

    bool rotate();

    std::string path_;
    int sizeLimit_ = 0;
    int backups_ = 1;
    int backupIndex_ = 0;
    SNMutex lock_;
    uint32_t initMarker_ = 0;
};

// Appends one line through a temporary logger (the backup is always path.1).
void writeLogLine(const std::string& path, const std::string& tag, const std::string& message,
                  int sizeLimit, int backups);

// The local date and time as "YYYY-MM-DD hh:mm:ss".
std::string dateText();
