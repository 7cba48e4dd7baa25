/*
 * Keeps the set of live stream handles in one process-wide map under one lock. A stream enters it
 * in its constructor and leaves when its handle ends or, at the latest, in its destructor. Acquire
 * turns a raw handle into a counted reference.
 */
#include "netsdk/stream/stream_registry.h"

#include "netsdk/stream/stream_obj.h"
#include "util/vlock.h"
#include "util/vmap.h"

namespace NETSDK {
namespace {

struct Registry {
    VELDRA::CVLock lock;
    VELDRA::CVMapPtrToPtr live{17};  // lock; handle -> 1, no reference held
};

Registry& TheRegistry() {
    // Never destroyed: receive threads may end objects while the process exits.
    static Registry* const registry = new Registry();
    return *registry;
}

}  // namespace

void CStreamRegistry::Track(CStreamObj* object) {
    Registry& registry = TheRegistry();
    VELDRA::CVAutoLock hold(&registry.lock);
    // The value only marks presence; the key is what matters.
    registry.live[object] = reinterpret_cast<void*>(1);
}

void CStreamRegistry::Forget(CStreamObj* object) {
    Registry& registry = TheRegistry();
    VELDRA::CVAutoLock hold(&registry.lock);
    registry.live.RemoveKey(object);
}

CRef<CStreamObj> CStreamRegistry::Acquire(void* handle) {
    Registry& registry = TheRegistry();
    VELDRA::CVAutoLock hold(&registry.lock);
    void* live = nullptr;
    // The handle is compared as a plain address and not dereferenced until it is found.
    if (!handle || !registry.live.Lookup(handle, live)) {
        return CRef<CStreamObj>();
    }
    auto* object = static_cast<CStreamObj*>(handle);
    // TryAddRef can fail when the last reference has just gone. The memory is still valid here,
    // because the destructor has to wait for this lock in Forget.
    return CRef<CStreamObj>(object->TryAddRef() ? object : nullptr);
}

}  // namespace NETSDK
