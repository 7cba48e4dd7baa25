/*
 * Hands a pass's wait unchanged to platform::WaitAny, through one object without state, built on
 * first use and shared.
 */
#include "player/decode/pass_waiter.h"

#include "platform/base/event.h"

namespace {

class SystemPassWaiter : public PassWaiter {
public:
    int waitAny(platform::Event* const* events, size_t count, uint32_t timeoutMs) override {
        return platform::WaitAny(events, count, timeoutMs);
    }
};

}  // namespace

PassWaiter& systemPassWaiter() {
    static SystemPassWaiter waiter;
    return waiter;
}
