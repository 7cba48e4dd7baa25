// The root of a component object: it answers the interfaces it exposes by
// identifier. Objects are owned through std::shared_ptr<Unknown>; an
// interface pointer obtained from QueryInterface is valid while its object
// lives.
//
// QueryInterface may be called from any thread.
#pragma once

#include "platform/com/guid.h"

namespace platform::com {

class Unknown {
public:
    static constexpr Guid kIid{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    virtual ~Unknown() = default;
    // The interface as a pointer to that interface's class (so that Query
    // below may cast it back), or null when the object does not expose it.
    virtual void* QueryInterface(const Guid& iid) = 0;
};

// Interface I of an object, or null. I names its identifier as I::kIid.
template <class I>
I* Query(Unknown& object) {
    return static_cast<I*>(object.QueryInterface(I::kIid));
}

}  // namespace platform::com
