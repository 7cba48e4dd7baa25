// Scheduling accuracy of the decoder threads for 1, 4 and 16 players: each
// player has a frame due every 40 ms; the counters tell how far after its due
// time a frame was taken (mean and worst, in milliseconds), measured on the
// real clock with the process's decoder pool.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/event.h"
#include "player/decode/av_clock.h"
#include "player/decode/decoder_thread_pool.h"
#include "player/decode/scheduled_player.h"

namespace {

constexpr int64_t kIntervalUs = 40000;

// Frames due at a fixed rate from its start; decoding takes no time.
class PacedPlayer : public ScheduledPlayer {
public:
    explicit PacedPlayer(int64_t start) : next_(start) {}

    bool isPaused() const override { return false; }
    bool isQueueEmpty() const override { return false; }
    platform::Event& frameArrivedEvent() override { return arrived_; }
    int nextFrameDelay() override {
        const int64_t wait = next_ - nowMicroseconds();
        return wait <= 0 ? 0 : static_cast<int>((wait + 999) / 1000);
    }
    bool decodeOneFrame() override {
        const int64_t late = nowMicroseconds() - next_;
        std::lock_guard<std::mutex> hold(lock_);
        lateness_.push_back(late);
        next_ += kIntervalUs;
        return false;
    }
    int playOneFrame() override { return 0; }
    void redrawPaused() override {}

    std::vector<int64_t> lateness() {
        std::lock_guard<std::mutex> hold(lock_);
        return lateness_;
    }

private:
    std::atomic<int64_t> next_;
    platform::Event arrived_{platform::ResetPolicy::kAuto, false};
    std::mutex lock_;
    std::vector<int64_t> lateness_;
};

void scheduleAccuracy(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<int64_t> all;
    for (auto _ : state) {
        DecoderThreadPool* pool = DecoderThreadPool::instance();
        std::vector<std::unique_ptr<PacedPlayer>> players;
        const int64_t start = nowMicroseconds() + 20000;
        for (int i = 0; i < count; ++i) {
            // Spread the players' phases over the interval.
            players.push_back(std::make_unique<PacedPlayer>(start + i * kIntervalUs / count));
            pool->addPlayer(players.back().get());
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        for (auto& p : players) {
            pool->removePlayer(p.get());
            const auto l = p->lateness();
            all.insert(all.end(), l.begin(), l.end());
        }
    }
    if (all.empty()) {
        state.SkipWithError("no frame was taken");
        return;
    }
    int64_t sum = 0;
    for (int64_t l : all) {
        sum += l;
    }
    state.counters["late_mean_ms"] = static_cast<double>(sum) / all.size() / 1000.0;
    state.counters["late_max_ms"] = *std::max_element(all.begin(), all.end()) / 1000.0;
    state.counters["frames"] = static_cast<double>(all.size());
}

}  // namespace

BENCHMARK(scheduleAccuracy)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
