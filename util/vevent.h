// A waitable event, manual- or auto-reset. The device library waits for
// request replies with it.
//
// Set, Reset and Wait are thread-safe; construction and Close belong to the
// owner and must not race with the other calls.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/base/event.h"

namespace VELDRA {

class CVEvent {
public:
    enum ResetMode { kAutoReset, kManualReset };
    enum Initial { kClear, kSignalled };
    enum Creation { kCreateNow, kCreateLater };

    explicit CVEvent(ResetMode reset = kAutoReset, Initial initial = kClear,
                     Creation creation = kCreateNow);
    ~CVEvent();
    CVEvent(const CVEvent&) = delete;
    CVEvent& operator=(const CVEvent&) = delete;

    // 0 on success or when nothing was created.
    int Close();
    int Set();
    int Reset();
    // 0 when signalled, V_ERR_TIMEOUT when not within ms (0xFFFFFFFF: no limit).
    int Wait(uint32_t ms);
    bool IsCreated() const { return static_cast<bool>(event_); }

private:
    std::unique_ptr<platform::Event> event_;
};

}  // namespace VELDRA
