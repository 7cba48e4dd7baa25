// The stream objects of the process whose handles are live, so that a stream
// handle can be checked before use: a stale, foreign or wrong-kind handle is
// refused instead of followed. A handle ends when it is stopped or its session
// logs out (Forget), even while library threads still hold its object.
//
// Threading: all operations are thread-safe under one lock; Acquire takes
// its reference under that lock, so an object being deleted is never handed
// out.
#pragma once

#include "netsdk/session/ref_holder.h"

namespace NETSDK {

class CStreamObj;

class CStreamRegistry {
public:
    static void Track(CStreamObj* object);
    static void Forget(CStreamObj* object);
    // The live object behind a handle, with a reference; null otherwise.
    static CRef<CStreamObj> Acquire(void* handle);
};

}  // namespace NETSDK
