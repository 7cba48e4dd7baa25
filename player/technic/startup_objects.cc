#include "player/technic/startup_objects.h"

#include "platform/base/mutex.h"
#include "player/technic/level_logger.h"
#include "player/technic/sn_mutex.h"

namespace {

// Closes the pool creation lock at unload.
struct PoolCreationLock {
    SNMutexImpl lock;
    ~PoolCreationLock() { lock.close(); }
};

// Defined in creation order in one unit: built in this order at load,
// destroyed in the reverse order at unload.
PoolCreationLock g_poolCreationLock;
// Every hold of it is scoped, so none is left to release at unload (unlocking a mutex that
// is not held is undefined).
platform::Mutex g_jpegLock;
LevelLogger g_levelLogger;

}  // namespace

SNMutexImpl& poolCreationLock() {
    return g_poolCreationLock.lock;
}

platform::Mutex& jpegLock() {
    return g_jpegLock;
}

LevelLogger& levelLogger() {
    return g_levelLogger;
}
