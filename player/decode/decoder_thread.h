// DecoderThread: one thread of the decoder pool and the players assigned to
// it. Its scheduling pass, repeated while the thread runs, waits until the
// earliest frame is due (or a frame arrives for an idle player), then decodes
// and draws; players due within 5 ms of one another are served together;
// paused players have their last picture redrawn. A thread whose last player
// left ends at its next pass, unless a player comes first.
//
// The players a pass serves are a copy of the player set taken at its start,
// and each is looked up in the set again before use. The set's lock is never
// held while waiting or calling out, so a decode or draw callback inside a
// pass may add and remove players of any thread (its own included); only a
// caller on another thread waits for the pass to be done with a player.
// Every wait of the pass also ends when a player is added or removed, so
// such a caller never waits long.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/base/event.h"
#include "player/technic/gthread.h"
#include "player/technic/safe_pointer.h"

class PassWaiter;
class ScheduledPlayer;

class DecoderThread {
public:
    explicit DecoderThread(PassWaiter& waiter);
    // Stops the thread (never call it from the thread itself).
    ~DecoderThread();
    DecoderThread(const DecoderThread&) = delete;
    DecoderThread& operator=(const DecoderThread&) = delete;

    // One scheduling pass; 0, or 1 when the thread is to end (no players
    // left since the last one was removed).
    int schedule();

    bool contains(const ScheduledPlayer* player) const;
    size_t playerCount() const;
    // True when the thread has to be started (again) for the player.
    bool add(ScheduledPlayer* player);
    // False when the player was not in the set. Once the set is empty the
    // thread ends at its next pass.
    bool remove(ScheduledPlayer* player);
    // Returns once no pass uses the player (at once on this very thread).
    void waitUntilUnused(const ScheduledPlayer* player);
    // Returns once a thread without players has ended (at once on this very
    // thread, or when a player came meanwhile).
    void waitUntilIdleEnded();
    // Starts the loop, after the end of a previous one.
    void start();
    // Ends the loop and waits for it (never call it from the thread itself).
    void stop();

    // Between a start and the end of the loop.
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
    // The player set for a pass, which becomes the pass's players; empty
    // with *end set when the thread is to end.
    std::vector<ScheduledPlayer*> beginPass(bool* end);
    void endPass();

    PassWaiter& waiter_;
    mutable std::mutex setLock_;
    std::condition_variable setChanged_;
    std::vector<ScheduledPlayer*> players_;      // borrowed
    std::vector<ScheduledPlayer*> passPlayers_;  // those of the running pass
    bool running_ = false;                       // started, loop not ended
    bool endWhenIdle_ = false;                   // the last player left

    // Set when a player is added or removed: ends the pass's waits.
    platform::Event wake_{platform::ResetPolicy::kAuto, false};
    SafePointer<GThread> thread_;
};
