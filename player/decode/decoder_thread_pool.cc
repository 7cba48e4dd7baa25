#include "player/decode/decoder_thread_pool.h"

#include <atomic>
#include <thread>

#include "player/decode/engine_thread.h"
#include "player/decode/pass_waiter.h"
#include "player/technic/exit_registry.h"
#include "player/technic/startup_objects.h"

namespace {

std::atomic<DecoderThreadPool*> g_pool{nullptr};

}  // namespace

int processorCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return n >= 1 && n <= 8 ? static_cast<int>(n) : 2;
}

DecoderThreadPool* DecoderThreadPool::instance() {
    DecoderThreadPool* pool = g_pool.load();
    if (pool) {
        return pool;
    }
    SNMutexImpl& creation = poolCreationLock();
    creation.lock();
    pool = g_pool.load();
    if (!pool) {
        pool = new DecoderThreadPool(processorCount());
        deleteAtExit(pool);
        g_pool = pool;
    }
    creation.unlock();
    return pool;
}

DecoderThreadPool::DecoderThreadPool(int threadCount, PassWaiter* waiter) {
    PassWaiter& w = waiter ? *waiter : systemPassWaiter();
    for (int i = 0; i < threadCount; ++i) {
        threads_.push_back(std::make_unique<DecoderThread>(w));
    }
}

DecoderThreadPool::~DecoderThreadPool() {
    if (g_pool.load() == this) {
        g_pool = nullptr;
    }
    // A thread cannot stop itself: the one running the exit is left alone.
    for (auto& thread : threads_) {
        if (thread->isCurrentThread()) {
            (void)thread.release();
        }
    }
}

bool DecoderThreadPool::addPlayer(ScheduledPlayer* player) {
    ScopedLock hold(lock_);
    DecoderThread* best = nullptr;
    for (auto& thread : threads_) {
        if (thread->contains(player)) {
            return true;
        }
        if (!best || thread->playerCount() < best->playerCount()) {
            best = thread.get();
        }
    }
    if (best && best->add(player)) {
        best->start();
    }
    return true;
}

bool DecoderThreadPool::removePlayer(ScheduledPlayer* player, bool waitUntilUnused) {
    DecoderThread* owner = nullptr;
    {
        ScopedLock hold(lock_);
        for (auto& thread : threads_) {
            if (thread->remove(player)) {
                owner = thread.get();
                break;
            }
        }
    }
    if (!waitUntilUnused) {
        return owner != nullptr;
    }
    // The waits hold no lock of the pool: a callback of the pass waited for
    // may call the pool itself. On the player's own thread nothing is waited
    // for (the pass is still in it).
    for (auto& thread : threads_) {
        thread->waitUntilUnused(player);
    }
    // A thread left without players ends by itself; callers outside the
    // library's threads see it ended.
    if (owner && !onEngineThread()) {
        owner->waitUntilIdleEnded();
    }
    return owner != nullptr;
}

size_t DecoderThreadPool::playerCount(int thread) {
    ScopedLock hold(lock_);
    return threads_.at(thread)->playerCount();
}

bool DecoderThreadPool::isRunning(int thread) {
    ScopedLock hold(lock_);
    return threads_.at(thread)->isRunning();
}
