// DecoderThread: one thread of the decoder pool and the players assigned to
// it. Its scheduling pass, repeated while the thread runs, waits until the
// earliest frame is due (or a frame arrives for an idle player), then decodes
// and draws; players due within 5 ms of one another are served together;
// paused players have their last picture redrawn.
//
// The pass holds the thread lock; the pool adds and removes players under it
// from callers' threads. Every wait of the pass also ends when a player is
// added or removed, so a caller never waits long for a pass. Decode and draw
// callbacks run inside the pass, on this thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "platform/base/event.h"
#include "player/technic/gthread.h"
#include "player/technic/safe_pointer.h"
#include "player/technic/sn_mutex.h"

class PassWaiter;
class ScheduledPlayer;

class DecoderThread {
public:
    explicit DecoderThread(PassWaiter& waiter);
    // Stops the thread (never call it from the thread itself).
    ~DecoderThread();
    DecoderThread(const DecoderThread&) = delete;
    DecoderThread& operator=(const DecoderThread&) = delete;

    // One scheduling pass; 0.
    int schedule();

    // Only the pool calls these, under its lock.
    bool contains(const ScheduledPlayer* player) const;
    size_t playerCount() const;
    void add(ScheduledPlayer* player);
    // Erases the player once the running pass has ended.
    bool remove(ScheduledPlayer* player);
    // The thread repeats the pass until stopped; stop waits for the running
    // pass (never call it from the thread itself).
    void start();
    void stop();

    bool isRunning() const;
    bool isCurrentThread() const;

private:
    static constexpr int kIdleWaitMs = 20;
    static constexpr int kPausedWaitMs = 100;
    static constexpr size_t kMaxPlayerEvents = platform::kMaxWaitObjects - 1;

    // Sleeps, unless the player set changes; true when it did.
    bool sleepMs(int ms);
    int waitOn(std::vector<platform::Event*>& events, int ms);
    void serve(ScheduledPlayer* player);

    // Marks a change of the player set from its start (which ends the pass's
    // waits) to its end; passes hold back meanwhile.
    class ChangeScope {
    public:
        explicit ChangeScope(DecoderThread& thread);
        ~ChangeScope();

    private:
        DecoderThread& thread_;
    };

    PassWaiter& waiter_;
    std::atomic<int> pendingChanges_{0};
    SNMutex lock_;
    std::vector<ScheduledPlayer*> players_;  // borrowed
    // Set when a player is added or removed: ends the pass's waits.
    platform::Event wake_{platform::ResetPolicy::kAuto, false};
    SafePointer<GThread> thread_;
};
