#include "control/base/settings_saver.h"

#include <chrono>
#include <condition_variable>
#include <system_error>

#include "control/base/control_log.h"
#include "control/base/sys_param.h"

// The saves asked for since the saver's last End, shared with its thread.
struct SettingsSaver::Run {
    std::mutex lock;
    std::condition_variable ending_changed;
    bool due = false;      // lock: a save asked for has not been made
    bool saving = false;   // lock: SaveWhileDue is posted or runs
    bool ending = false;   // lock
    bool failing = false;  // the saving thread's: the last try failed, as the log says

    // The saving thread's task: saves until no save is due; a failed one
    // again after the retry interval, but once the end has come.
    void SaveWhileDue(const CSysParam& settings, uint32_t retry_ms) {
        std::unique_lock<std::mutex> guard(lock);
        while (due) {
            due = false;
            guard.unlock();
            Try(settings);
            guard.lock();
            if (failing && !due) {  // else newer values are tried at once
                due = true;
                if (ending) {
                    break;
                }
                ending_changed.wait_for(guard, std::chrono::milliseconds(retry_ms),
                                        [this] { return ending; });
            }
        }
        saving = false;
    }

    void End() {
        {
            std::lock_guard<std::mutex> guard(lock);
            ending = true;
        }
        ending_changed.notify_all();
    }

    bool Due() {
        std::lock_guard<std::mutex> guard(lock);
        return due;
    }

    void Try(const CSysParam& settings) {
        const int error = settings.Save();
        if (error != 0 && !failing) {
            control_log::Write("Save %s failed: %s", settings.IniPath().c_str(),
                               std::generic_category().message(error).c_str());
        }
        failing = error != 0;
    }
};

SettingsSaver::SettingsSaver(CSysParam& settings, uint32_t retry_ms)
    : settings_(settings), retry_ms_(retry_ms) {}

SettingsSaver::~SettingsSaver() {
    End();
}

void SettingsSaver::Request() {
    std::shared_ptr<Run> run;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!run_) {
            run_ = std::make_shared<Run>();
        }
        run = run_;
    }
    {
        std::lock_guard<std::mutex> guard(run->lock);
        run->due = true;
        if (run->saving) {
            return;  // the save that runs or waits takes the latest values
        }
        run->saving = true;
    }
    const CSysParam& settings = settings_;
    const uint32_t retry_ms = retry_ms_;
    if (!work_.Post([run, &settings, retry_ms] { run->SaveWhileDue(settings, retry_ms); })) {
        std::lock_guard<std::mutex> guard(run->lock);
        run->saving = false;  // no thread: the next request tries again
    }
}

bool SettingsSaver::End(uint32_t wait_ms) {
    std::shared_ptr<Run> run;
    {
        std::lock_guard<std::mutex> hold(lock_);
        run = std::move(run_);  // a later request starts a run of its own
    }
    if (!run) {
        return work_.End(wait_ms);
    }
    run->End();
    return work_.End(wait_ms) && !run->Due();
}
