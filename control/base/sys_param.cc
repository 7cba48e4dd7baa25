/*
 * Holds the settings as one struct behind a mutex and moves them between memory and the ini file.
 * Get hands out a copy and Set goes through Change, so the record format is normalised and the
 * atomic log flag refreshed with every update. Load and Save work on copies, so the lock is not
 * held while the file is read or written.
 */
#include "control/base/sys_param.h"

#include "control/base/profile_file.h"

SysSettings CSysParam::Get() const {
    std::lock_guard<std::mutex> hold(lock_);
    return values_;
}

void CSysParam::Set(const SysSettings& settings) {
    Change([&](SysSettings& values) { values = settings; });
}

std::string CSysParam::IniPath() const {
    std::lock_guard<std::mutex> hold(lock_);
    return ini_path_;
}

void CSysParam::SetIniPath(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock_);
    ini_path_ = path;
}

void CSysParam::Load() {
    const std::string ini = IniPath();
    SysSettings s = Get();
    s.capture_path = profile::GetString(ini, "CAPTURE", "PATH", s.capture_path);
    s.quality = profile::GetInt(ini, "CAPTURE", "QUALITY", 10);
    s.capture_format = profile::GetInt(ini, "CAPTURE", "FORMAT", 1);
    s.record_path = profile::GetString(ini, "RECORD", "PATH", s.record_path);
    s.record_format = profile::GetInt(ini, "RECORD", "RECFORMAT", 0);
    s.stream_mode = profile::GetInt(ini, "PLAY", "STREAMMODE", 1);
    s.stretch_mode = profile::GetInt(ini, "PLAY", "STRETCHMODE", 1);
    s.decode_mode = profile::GetInt(ini, "PLAY", "DECODEMODE", 0);
    // A value without a leading number reads as 0, so "LOG=true" leaves the log switch off and
    // "LOG=1" turns it on.
    s.log = profile::GetInt(ini, "SYSTEM", "LOG", 0) != 0;
    Set(s);
}

// One write of the whole file: a key written alone could be lost where the
// file system refuses its replacement.
int CSysParam::Save() const {
    // One copy supplies every key, so a change made by another thread meanwhile cannot leave old
    // and new values mixed in the file.
    const SysSettings s = Get();
    const auto number = [](int value) { return std::to_string(value); };
    const profile::Setting settings[] = {
        {"CAPTURE", "PATH", s.capture_path},
        {"CAPTURE", "QUALITY", number(s.quality)},
        {"CAPTURE", "FORMAT", number(s.capture_format)},
        {"RECORD", "PATH", s.record_path},
        {"RECORD", "RECFORMAT", number(s.record_format)},
        {"PLAY", "STREAMMODE", number(s.stream_mode)},
        {"PLAY", "STRETCHMODE", number(s.stretch_mode)},
        {"PLAY", "DECODEMODE", number(s.decode_mode)},
        {"SYSTEM", "LOG", number(s.log ? 1 : 0)},
    };
    return profile::WriteStrings(IniPath(), settings, platform::BusyWait::kBrief);
}
