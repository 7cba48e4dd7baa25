// Verbs: the actions an object offers its host beside its interfaces, the
// component layer's counterpart of DoVerb. Properties shows the object's
// property pages.
//
// An object runs a verb on the thread that owns its window, whatever thread
// asks; the call returns when the verb has ended (a frame has been closed).
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/result.h"

namespace platform::com {

inline constexpr int32_t kOleVerbProperties = -7;

class OleVerbs {
public:
    static constexpr Guid kIid{
        0x5A3C2E71, 0x8E4B, 0x4C0D, {0x9B, 0x61, 0x2F, 0x7D, 0x15, 0xA0, 0xC4, 0x38}};

    virtual ~OleVerbs() = default;
    // The verb's windows are owned by the top-level window that holds the
    // object's window. kOk; kNotImplemented for a verb the object does not
    // offer; kUnexpected when the object has no window; or the verb's own
    // failure.
    virtual HResult DoVerb(int32_t verb) = 0;
};

}  // namespace platform::com
