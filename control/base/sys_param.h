// The process-wide settings of the player control, kept in "OlvPlayerV4.ini"
// in the settings folder:
//
//   [CAPTURE] PATH, QUALITY, FORMAT    [RECORD] PATH, RECFORMAT
//   [PLAY] STREAMMODE, STRETCHMODE, DECODEMODE    [SYSTEM] LOG
//
// Numbers are decimal text, the log switch 0 or 1.
//
// Thread-safe: every control of the process reads and changes the settings
// from its callers' threads; Get answers a consistent copy. Only Load and
// Save touch the file.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

struct SysSettings {
    int stream_mode = 1;
    int stretch_mode = 1;
    int decode_mode = 0;  // 0 software, 2 GPU
    std::string capture_path;
    int quality = 10;
    int capture_format = 1;  // 0 BMP, other values JPEG
    int record_format = 0;   // 0 MP4, 1 AVI
    std::string record_path;
    bool log = false;  // true: the log goes to "OlvPlayerV4.log", else to the debugger
};

class CSysParam {
public:
    CSysParam() = default;
    virtual ~CSysParam() = default;
    CSysParam(const CSysParam&) = delete;
    CSysParam& operator=(const CSysParam&) = delete;

    SysSettings Get() const;
    void Set(const SysSettings& settings);
    // Changes the settings in one step: update(SysSettings&).
    template <class Update>
    void Change(Update&& update) {
        std::lock_guard<std::mutex> hold(lock_);
        update(values_);
        values_.record_format = values_.record_format != 0 ? 1 : 0;
        log_ = values_.log;
    }
    bool LogToFile() const { return log_.load(); }

    std::string IniPath() const;
    void SetIniPath(const std::string& path);

    // Reads the ini file; a missing file or key keeps the current value.
    void Load();
    // Writes every setting, in one replacement of the file, trying the rename
    // again for about a second while the file system says the file is busy;
    // 0, or the errno of the step that failed, the file as it was. Waits on
    // the file system: the settings' saver (settings_saver.h) calls it.
    int Save() const;

private:
    mutable std::mutex lock_;
    SysSettings values_;    // lock_
    std::string ini_path_;  // lock_
    std::atomic<bool> log_{false};
};
