// COlvPlayerV4PropPage: the control's one property page, "General". It holds
// no controls and exchanges no data; its class is registered beside the
// control's so that a host finds it by its ProgID.
//
// Thread-safe (it has no state).
#pragma once

#include "platform/com/unknown.h"

class COlvPlayerV4PropPage final : public platform::com::Unknown {
public:
    static constexpr const char* kCaption = "General";

    void* QueryInterface(const platform::com::Guid& iid) override;
};
