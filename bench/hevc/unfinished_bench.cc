// What pictures that never complete cost with workers against the calling thread alone:
// 64 pictures of 16384 x 16384 (CTB 16), each with a PPS of its own tile layout ((1024 - i)
// x 1024 tiles of a CTB or two) and a slice that ends after its first CTU, as
// hevcdec's test of many layouts makes them. Each iteration decodes the stream with N
// workers and then on the calling thread alone; `over_caller` is the first time over the
// second. fresh: a new decoder for each decoding, as hevcdec decodes a file (its picture maps
// made and cleared first); warm: one decoder for each, whose memory a first decoding made.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "player/hevc/api/h265d_create.h"
// GCC 12 at -O3 sees copies out of bounds in the writers' vector inserts that are not there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#include "tests/hevc/stream_writer.h"
#pragma GCC diagnostic pop
#include "tools/hevcdec/hevc_decoding.h"

namespace {

constexpr int kSide = 16384;

void* on_malloc(void*, uint32_t size) {
    return std::malloc(size);
}
void on_free(void*, void* p) {
    std::free(p);
}
void on_log(void*, int32_t, const char*, ...) {}

const std::vector<uint8_t>& stream() {
    static const std::vector<uint8_t> data = hevc_test::make_unfinished_pictures(kSide, 64, 1024);
    return data;
}

void* create(int threads) {
    IOLV265D_InitParam p =
        hevcdec::hevcParams(kSide, kSide, 10, 15, nullptr, on_malloc, on_free, on_log);
    p.eThreadType = threads > 0 ? IH265D_MULTI_THREAD : IH265D_SINGLE_THREAD;
    void* dec = nullptr;
    return h265d::h265d_create_decoder(&dec, &p, threads) == 0 ? dec : nullptr;
}

// Seconds to decode the stream; false when the decoder failed or handed out a picture.
bool decode(void* dec, double* seconds) {
    int pictures = 0;
    const auto count = [&](const IOLV265D_OutArgs&) { pictures++; };
    const auto start = std::chrono::steady_clock::now();
    int errors = hevcdec::decodeBytes(dec, stream().data(), stream().size(), 0, count);
    errors += hevcdec::drainPictures(dec, count);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return errors == 0 && pictures == 0;
}

// Decodes with a decoder of each kind: fresh ones, or the two warm ones.
template <typename Decode>
void workersOverCaller(benchmark::State& state, Decode&& decodeWith) {
    const int threads = static_cast<int>(state.range(0));
    double workers = 0, caller = 0;
    for (auto _ : state) {
        double w = 0, c = 0;
        if (!decodeWith(threads, &w) || !decodeWith(0, &c)) {
            state.SkipWithError("a decoder failed, or handed out a picture");
            return;
        }
        state.SetIterationTime(w);
        workers += w;
        caller += c;
    }
    state.counters["over_caller"] = workers / caller;
    state.counters["caller_s"] = caller / static_cast<double>(state.iterations());
}

void fresh(benchmark::State& state) {
    workersOverCaller(state, [](int threads, double* seconds) {
        void* dec = create(threads);
        const bool ok = dec != nullptr && decode(dec, seconds);
        IOLV265D_Delete(dec);
        return ok;
    });
}

void warm(benchmark::State& state) {
    void* decs[2] = {create(0), create(static_cast<int>(state.range(0)))};
    double first = 0;
    if (decs[0] != nullptr && decs[1] != nullptr && decode(decs[0], &first) &&
        decode(decs[1], &first)) {
        workersOverCaller(state, [&decs](int threads, double* seconds) {
            return decode(decs[threads > 0 ? 1 : 0], seconds);
        });
    } else {
        state.SkipWithError("a decoder failed, or handed out a picture");
    }
    IOLV265D_Delete(decs[0]);
    IOLV265D_Delete(decs[1]);
}

}  // namespace

BENCHMARK(fresh)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(warm)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
