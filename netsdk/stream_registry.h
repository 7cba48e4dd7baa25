// The live stream objects of the process, so that a stream handle can be
// checked before use: a stale, foreign or wrong-kind handle is refused
// instead of followed.
//
// Threading: all operations are thread-safe under one lock; Acquire takes
// its reference under that lock, so an object being deleted is never handed
// out.
#pragma once

#include "netsdk/ref_holder.h"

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
