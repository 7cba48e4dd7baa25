/*
 * Keeps idle connections in a list and lets reference counts decide which may be reused or
 * deleted.
 */
#include "util/vtcpsourcepool.h"

#include "util/vresult.h"

namespace VELDRA {

CVTcpSource* CVTcpSourcePool::GetFree() {
    if (!initialised_) {
        return nullptr;
    }
    CVAutoLock hold(&lock_);
    for (auto it = idle_.begin(); it != idle_.end(); ++it) {
        CVTcpSource* source = *it;
        if (source->GetRefCount() <= 0) {
            idle_.erase(it);
            // Resets a count below 0, so that the next AddRef gives 1 and its Release reaches
            // exactly 0.
            source->refs_.Exchange(0);
            return source;
        }
    }
    return nullptr;
}

bool CVTcpSourcePool::DeleteOneFree() {
    CVAutoLock hold(&lock_);
    for (auto it = idle_.begin(); it != idle_.end(); ++it) {
        CVTcpSource* source = *it;
        if (source->GetRefCount() < 1) {
            idle_.erase(it);
            delete source;
            return true;
        }
    }
    return false;
}

int CVTcpSourcePool::Put(CVTcpSource* source) {
    if (!initialised_) {
        return V_ERR_POOL_NOT_INIT;
    }
    if (!source) {
        return V_ERR_NULL;
    }
    CVAutoLock hold(&lock_);
    if (max_idle_ >= 0) {
        // DeleteOneFree takes lock_ again, so the lock must be re-entrant. With a maximum of 4 and
        // 4 pooled, one deletion makes room.
        while (static_cast<int>(idle_.size()) >= max_idle_ && DeleteOneFree()) {
        }
        if (static_cast<int>(idle_.size()) >= max_idle_ && source->GetRefCount() < 1) {
            delete source;  // nothing holds it and there is no room
            return V_OK;
        }
    }
    // A connection still referenced is pooled even beyond the maximum, since deleting it would
    // leave its holders a dangling pointer.
    idle_.push_back(source);
    return V_OK;
}

}  // namespace VELDRA
