// The waits of a scheduling pass, behind a seam: the system's wait-any in
// the program, a recording fake in tests.
//
// Thread-safe (the system form); a fake serves the tests' decoder threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {
class Event;
}

class PassWaiter {
public:
    virtual ~PassWaiter() = default;
    // As platform::WaitAny: the lowest signalled index (consumed), or
    // platform::kWaitTimeout, or another negative value on failure.
    virtual int waitAny(platform::Event* const* events, size_t count, uint32_t timeoutMs) = 0;
};

// platform::WaitAny.
PassWaiter& systemPassWaiter();
