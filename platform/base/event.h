// Waitable events with the semantics of the system's code: manual-reset events
// stay signalled until reset; auto-reset events release one wait and reset.
// WaitAny waits on up to 64 events and, like the system's multiple-object
// wait, answers the lowest signalled index and consumes only that event.
//
// Thread-safe; any thread may set, reset or wait.
#pragma once

#include "platform/base/export.h"

#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr size_t kMaxWaitObjects = 64;

enum class ResetPolicy { kAuto, kManual };

class PLATFORM_EXPORT Event {
public:
    Event(ResetPolicy policy, bool initially_signalled);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True when signalled within timeout_ms (kInfinite waits without limit).
    bool Wait(uint32_t timeout_ms);
    bool IsSignalled() const;

private:
    friend int WaitAny(Event* const* events, size_t count, uint32_t timeout_ms);
    struct Waiter;

    bool TryConsume();
    void AddWaiter(Waiter* waiter);
    void RemoveWaiter(Waiter* waiter);

    const bool manual_;
    bool signalled_;
    Waiter* waiters_ = nullptr;  // intrusive list, guarded by the event table lock
};

inline constexpr int kWaitTimeout = -1;
inline constexpr int kWaitInvalid = -2;

// Index of the lowest signalled event, kWaitTimeout, or kWaitInvalid for a
// count of 0, above kMaxWaitObjects, or a null entry.
PLATFORM_EXPORT int WaitAny(Event* const* events, size_t count, uint32_t timeout_ms);

}  // namespace platform
