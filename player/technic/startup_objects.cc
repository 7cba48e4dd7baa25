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

// Releases a hold of the unloading thread, if any, before the lock goes.
struct JpegLock {
    platform::Mutex lock;
    ~JpegLock() { lock.Unlock(); }
};

// Defined in creation order in one unit: built in this order at load,
// destroyed in the reverse order at unload.
PoolCreationLock g_poolCreationLock;
JpegLock g_jpegLock;
LevelLogger g_levelLogger;

}  // namespace

SNMutexImpl& poolCreationLock() {
    return g_poolCreationLock.lock;
}

platform::Mutex& jpegLock() {
    return g_jpegLock.lock;
}

LevelLogger& levelLogger() {
    return g_levelLogger;
}
