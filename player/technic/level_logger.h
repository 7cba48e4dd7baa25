// The process-wide level logger: lines tagged with a level, written through
// writeLogLine to a size-limited file. Writes nothing while it has no path.
//
// Thread-safe.
#pragma once

#include <mutex>
#include <string>

class LevelLogger {
public:
    LevelLogger() = default;

    // Writes "[LEVEL ] :message" under the tag; no level is filtered out.
    void log(int level, const std::string& tag, const std::string& message);
    // Size limit by level; an empty path takes the module's file name + ".log".
    void configure(int level, const std::string& path);

    std::string path() const;
    int sizeLimit() const;
    int backups() const;
    int level() const;

    // Six characters naming a level.
    static const char* levelTag(int level);

private:
    mutable std::mutex lock_;
    std::string path_;
    int sizeLimit_ = 200;
    int backups_ = 1;
    int level_ = 2;
};
