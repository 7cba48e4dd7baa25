// SettingsSaver: saves the settings (CSysParam::Save) from a thread of its
// own, so that no caller waits on the file system, and none waits behind
// another's save. Request asks for a save of the settings as they are then:
// those asked for while a save runs get one more save, of the latest values.
// A save the file system refuses (a share that keeps the file busy while
// another program reads it) is tried again every retry interval until one
// succeeds; the log says once that it failed, until one succeeds. End makes
// one more try of a save that is still due and waits for it up to its bound;
// a thread still saving then goes on alone with that one save.
//
// Thread-safe. The settings outlive the saver's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "control/base/file_work.h"

class CSysParam;

class SettingsSaver {
public:
    static constexpr uint32_t kRetryMs = 2000;
    // Two saves' worth of the file system's busy waits (CSysParam::Save).
    static constexpr uint32_t kEndWaitMs = 3000;

    explicit SettingsSaver(CSysParam& settings, uint32_t retry_ms = kRetryMs);
    ~SettingsSaver();
    SettingsSaver(const SettingsSaver&) = delete;
    SettingsSaver& operator=(const SettingsSaver&) = delete;

    void Request();
    // Whether the latest values are saved once it returns.
    bool End(uint32_t wait_ms = kEndWaitMs);

private:
    struct Run;

    CSysParam& settings_;
    const uint32_t retry_ms_;
    std::mutex lock_;
    std::shared_ptr<Run> run_;  // lock_: the saves since the last End
    FileWork work_{"SettingsSaver", 1};
};
