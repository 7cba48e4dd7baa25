// DecoderThreadPool: the process's decoder threads, one per processor (1 to
// 8, otherwise 2). A player that plays is assigned to the thread with the
// fewest players and stays there until it stops; a thread runs while it has
// players.
//
// Thread-safe, also from inside a decode or draw callback: the pool lock
// serialises the changes of the player sets and is never held while waiting
// for a thread.
#pragma once

#include <memory>
#include <vector>

#include "player/decode/decoder_thread.h"
#include "player/technic/sn_mutex.h"
#include "player/technic/sn_object.h"

class PassWaiter;
class ScheduledPlayer;

// The number of decoder threads to build.
int processorCount();

class DecoderThreadPool : public SNObject {
public:
    // The process's pool, created on the first call and deleted at exit.
    static DecoderThreadPool* instance();

    // A pool of its own (tests): threadCount threads, none started.
    explicit DecoderThreadPool(int threadCount, PassWaiter* waiter = nullptr);
    ~DecoderThreadPool() override;

    // True; a player already in the pool stays where it is.
    bool addPlayer(ScheduledPlayer* player);
    // True when it was found. Returns once no pass uses the player (also
    // one that was removed before), except on the player's own decoder
    // thread, whose pass is still in it, and unless told not to wait: then
    // a pass may still be in the player, but none serves it afterwards.
    bool removePlayer(ScheduledPlayer* player, bool waitUntilUnused = true);

    int threadCount() const { return static_cast<int>(threads_.size()); }
    // Under the pool lock: the players of thread i and whether it runs.
    size_t playerCount(int thread);
    bool isRunning(int thread);

private:
    SNMutex lock_;
    std::vector<std::unique_ptr<DecoderThread>> threads_;
};
