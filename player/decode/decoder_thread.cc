/*
 * Runs the scheduling loop of one pool thread. A pass copies the player set, asks each player when
 * its next frame is due, sorts the answers, waits and serves. setLock_ guards both player lists
 * and the two flags; wake_ cuts the pass's waits short, and setChanged_ wakes callers waiting for
 * the pass or for the thread's end. A caller starts the thread when add returns true, and after
 * remove calls waitUntilUnused before it destroys the player, as the lists only borrow pointers.
 */
#include "player/decode/decoder_thread.h"

#include <algorithm>

#include "platform/base/debug_output.h"
#include "platform/base/thread.h"
#include "player/decode/engine_thread.h"
#include "player/decode/pass_waiter.h"
#include "player/decode/schedule_plan.h"
#include "player/decode/scheduled_player.h"
#include "player/technic/function_holder.h"

namespace {

int noop() {
    return 0;
}

}  // namespace

DecoderThread::DecoderThread(PassWaiter& waiter)
    : waiter_(waiter),
      thread_(new GThread(function_holder::of(&DecoderThread::schedule, this), "DecoderThread",
                          function_holder::of(&noop), function_holder::of(&noop))) {}

DecoderThread::~DecoderThread() {
    stop();
}

bool DecoderThread::contains(const ScheduledPlayer* player) const {
    std::lock_guard<std::mutex> hold(setLock_);
    return std::find(players_.begin(), players_.end(), player) != players_.end();
}

size_t DecoderThread::playerCount() const {
    std::lock_guard<std::mutex> hold(setLock_);
    return players_.size();
}

bool DecoderThread::isRunning() const {
    std::lock_guard<std::mutex> hold(setLock_);
    return running_;
}

bool DecoderThread::isCurrentThread() const {
    // The state is checked too, since the system may give the id of an ended thread to another
    // one.
    return thread_->info()->state == GThreadInfo::kRunning &&
           thread_->info()->threadId == platform::CurrentThreadId();
}

bool DecoderThread::add(ScheduledPlayer* player) {
    bool start;
    {
        std::lock_guard<std::mutex> hold(setLock_);
        players_.push_back(player);
        endWhenIdle_ = false;
        start = !running_;
        // Set under the lock before the thread really runs, so that of two callers adding at once
        // only one is told to start it.
        running_ = true;
    }
    setChanged_.notify_all();
    wake_.Set();
    return start;
}

bool DecoderThread::remove(ScheduledPlayer* player) {
    {
        std::lock_guard<std::mutex> hold(setLock_);
        auto it = std::find(players_.begin(), players_.end(), player);
        if (it == players_.end()) {
            return false;
        }
        players_.erase(it);
        endWhenIdle_ = players_.empty();
    }
    // The running pass may still hold the player in its copy; the wake only makes it finish
    // sooner.
    wake_.Set();
    return true;
}

void DecoderThread::waitUntilUnused(const ScheduledPlayer* player) {
    // On this thread the pass is further up the call stack and could not end while it waited here
    // for itself.
    if (isCurrentThread()) {
        return;
    }
    std::unique_lock<std::mutex> hold(setLock_);
    auto unused = [&] {
        return std::find(passPlayers_.begin(), passPlayers_.end(), player) == passPlayers_.end();
    };
    if (unused()) {
        return;
    }
    wake_.Set();  // ends the pass's wait, if it waits
    setChanged_.wait(hold, unused);
}

void DecoderThread::waitUntilIdleEnded() {
    if (isCurrentThread()) {
        return;
    }
    std::unique_lock<std::mutex> hold(setLock_);
    setChanged_.wait(hold, [&] { return !running_ || !endWhenIdle_; });
}

void DecoderThread::start() {
    // A loop that ended by itself is joined first; it has nothing left to do.
    thread_->stop();
    // add has already set running_; taking it back after a failed start lets the next add ask for
    // a start again.
    if (!thread_->start()) {
        std::lock_guard<std::mutex> hold(setLock_);
        running_ = false;
    }
}

void DecoderThread::stop() {
    // Set before the thread is stopped, so that a waiting pass comes back without using up its
    // whole wait.
    wake_.Set();
    thread_->stop();
    {
        std::lock_guard<std::mutex> hold(setLock_);
        running_ = false;
    }
    setChanged_.notify_all();
}

int DecoderThread::waitOn(std::vector<platform::Event*>& events, int ms) {
    return waiter_.waitAny(events.data(), events.size(), static_cast<uint32_t>(ms));
}

// wake_ resets itself when a wait takes it, and a signal set while nobody waits is kept and ends
// the next wait at once. A timeout and a failed wait both give false.
bool DecoderThread::sleepMs(int ms) {
    platform::Event* wake[] = {&wake_};
    return waiter_.waitAny(wake, 1, static_cast<uint32_t>(ms)) >= 0;
}

void DecoderThread::serve(ScheduledPlayer* player) {
    if (player->decodeOneFrame()) {
        player->playOneFrame();
    }
}

std::vector<ScheduledPlayer*> DecoderThread::beginPass(bool* end) {
    std::lock_guard<std::mutex> hold(setLock_);
    // Deciding to end and clearing running_ happen under one lock. An add that comes before keeps
    // the loop alive; one that comes after finds running_ false and has the thread started again.
    // An empty set alone does not end the thread: endWhenIdle_ is set only by remove.
    if (players_.empty() && endWhenIdle_) {
        running_ = false;
        *end = true;
        setChanged_.notify_all();
        return {};
    }
    passPlayers_ = players_;
    return players_;
}

void DecoderThread::endPass() {
    {
        std::lock_guard<std::mutex> hold(setLock_);
        passPlayers_.clear();
    }
    setChanged_.notify_all();
}

int DecoderThread::schedule() {
    EngineThreadMark engine;
    bool end = false;
    // A callback may remove players while the pass runs: work on a copy and
    // look a player up again before each use.
    const std::vector<ScheduledPlayer*> players = beginPass(&end);
    if (end) {
        return 1;
    }
    // Ends the pass on every return below. Without it passPlayers_ would stay filled and a caller
    // in waitUntilUnused would go on waiting.
    struct PassEnd {
        DecoderThread& thread;
        ~PassEnd() { thread.endPass(); }
    } passEnd{*this};
    if (players.empty()) {
        sleepMs(kIdleWaitMs);
        return 0;
    }
    std::vector<platform::Event*> waitSet;
    std::vector<schedule::Entry> entries;
    bool anyFrames = false;
    bool allPaused = true;
    for (size_t i = 0; i < players.size(); ++i) {
        ScheduledPlayer* p = players[i];
        const bool paused = p->isPaused();
        int due = schedule::kPaused;
        if (!paused && p->isQueueEmpty()) {
            // One place in the wait set is kept for wake_. An idle player beyond the limit gets no
            // event of its own and is looked at again in the next pass.
            if (waitSet.size() < kMaxPlayerEvents) {
                waitSet.push_back(&p->frameArrivedEvent());
            }
            due = schedule::kEmpty;
        } else if (!paused) {
            due = p->nextFrameDelay();
            anyFrames = anyFrames || due != schedule::kEmpty;
        }
        allPaused = allPaused && paused;
        entries.push_back({static_cast<int>(i), due, paused});
    }
    const bool anyIdle = !waitSet.empty();
    waitSet.push_back(&wake_);
    // With no frame to time, the pass only waits for an arrival and lets the next one measure the
    // delays. The sleep after a failed wait keeps the loop from spinning.
    if (!anyFrames && anyIdle) {
        const int result = waitOn(waitSet, kIdleWaitMs);
        if (result < 0 && result != platform::kWaitTimeout) {
            platform::DebugOutput("WaitForMultipleObjects.....1.\n");
            sleepMs(kIdleWaitMs);
        }
        return 0;
    }
    const std::vector<schedule::Entry> sorted = schedule::sortByDue(entries);
    const schedule::Wait wait = schedule::waitFor(sorted);
    int waitMs = wait.ms;
    bool servedDueNow = false;
    for (size_t k = 0; k < sorted.size(); ++k) {
        const schedule::Entry& e = sorted[k];
        ScheduledPlayer* p = players[e.player];
        if (e.paused) {
            // Only when all players are paused does the pass slow down, once, before the first
            // redraw. A sleep cut short means that the set has changed, so the copy is dropped.
            if (k == 0 && allPaused && sleepMs(kPausedWaitMs)) {
                return 0;
            }
            if (contains(p)) {
                p->redrawPaused();
            }
            continue;
        }
        if (e.due == 0) {
            if (contains(p)) {
                serve(p);
            }
            servedDueNow = true;
            continue;
        }
        // Serving took time, so the remaining delays are out of date. With delays of 0, 0 and 4
        // the first two players are served and the third is measured afresh in the next pass.
        if (servedDueNow) {
            break;
        }
        if (e.due > wait.last) {
            continue;
        }
        // Waits once for the whole group: with delays of 8 and 12 and wait.last at 12, waitMs is 0
        // after the first wait and the second player follows directly.
        if (waitMs > 0) {
            const int result = waitOn(waitSet, waitMs);
            if (result >= 0) {
                return 0;  // a frame for an idle player, or the player set changed
            }
            if (result != platform::kWaitTimeout) {
                platform::DebugOutput("WaitForMultipleObjects....2.\n");
                // Replaces the failed wait with a plain sleep of the same length, so that the
                // frame is not shown too early.
                if (sleepMs(waitMs)) {
                    return 0;
                }
            }
            waitMs = 0;
        }
        // A callback run for an earlier player, or another thread during the wait, may have
        // removed this one.
        if (contains(p)) {
            serve(p);
        }
    }
    return 0;
}
