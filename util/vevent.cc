/*
 * Wraps a platform event that may be absent and turns each outcome into a result code,
 * V_ERR_NOT_INIT standing for no event.
 */
#include "util/vevent.h"

#include <new>

#include "util/vresult.h"

namespace VELDRA {

CVEvent::CVEvent(ResetMode reset, Initial initial, Creation creation) {
    if (creation == kCreateNow) {
        // When memory runs out event_ stays empty and the constructor reports nothing; the owner
        // learns of it from IsCreated or from the codes of later calls.
        event_.reset(new (std::nothrow) platform::Event(
            reset == kManualReset ? platform::ResetPolicy::kManual : platform::ResetPolicy::kAuto,
            initial == kSignalled));
    }
}

CVEvent::~CVEvent() {
    Close();
}

int CVEvent::Close() {
    event_.reset();
    return V_OK;
}

int CVEvent::Set() {
    if (!event_) {
        return V_ERR_NOT_INIT;
    }
    event_->Set();
    return V_OK;
}

int CVEvent::Reset() {
    if (!event_) {
        return V_ERR_NOT_INIT;
    }
    event_->Reset();
    return V_OK;
}

int CVEvent::Wait(uint32_t ms) {
    if (!event_) {
        return V_ERR_NOT_INIT;
    }
    return event_->Wait(ms) ? V_OK : V_ERR_TIMEOUT;
}

}  // namespace VELDRA
