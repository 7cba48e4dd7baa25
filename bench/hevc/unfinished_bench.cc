// What pictures that never complete cost with workers against the calling thread alone. Each
// iteration decodes a stream with N workers and then on the calling thread alone;
// `over_caller` is the first time over the second. The streams (CTB 16):
// tiles: 64 pictures of 16384 x 16384, each with a PPS of its own tile layout ((1024 - i) x
// 1024 tiles of a CTB or two) and a slice that ends after its first CTU, as hevcdec's test of
// many layouts makes them;
// wavefronts: 2000 pictures of 512 x 512 whose one slice ends after its first CTU, though it
// lists an entry point for each of the 31 CTU rows below;
// tall_wavefronts: the same of 64 x 16384, 1023 entry points each.
// fresh: a new decoder for each decoding, as hevcdec decodes a file (its picture maps made and
// cleared first); warm: one decoder for each, whose memory a first decoding made.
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

using Stream = const std::vector<uint8_t>& (*)();

const std::vector<uint8_t>& tiles() {
    static const std::vector<uint8_t> data = hevc_test::make_unfinished_pictures(kSide, 64, 1024);
    return data;
}

const std::vector<uint8_t>& wavefronts() {
    static const std::vector<uint8_t> data =
        hevc_test::make_unfinished_wavefronts({.pictures = 2000});
    return data;
}

const std::vector<uint8_t>& tallWavefronts() {
    static const std::vector<uint8_t> data =
        hevc_test::make_unfinished_wavefronts({.width = 64, .height = kSide, .pictures = 2000});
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
bool decode(void* dec, const std::vector<uint8_t>& stream, double* seconds) {
    int pictures = 0;
    const auto count = [&](const IOLV265D_OutArgs&) { pictures++; };
    const auto start = std::chrono::steady_clock::now();
    int errors = hevcdec::decodeBytes(dec, stream.data(), stream.size(), 0, count);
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

void fresh(benchmark::State& state, Stream stream) {
    workersOverCaller(state, [stream](int threads, double* seconds) {
        void* dec = create(threads);
        const bool ok = dec != nullptr && decode(dec, stream(), seconds);
        IOLV265D_Delete(dec);
        return ok;
    });
}

void warm(benchmark::State& state, Stream stream) {
    void* decs[2] = {create(0), create(static_cast<int>(state.range(0)))};
    double first = 0;
    if (decs[0] != nullptr && decs[1] != nullptr && decode(decs[0], stream(), &first) &&
        decode(decs[1], stream(), &first)) {
        workersOverCaller(state, [&decs, stream](int threads, double* seconds) {
            return decode(decs[threads > 0 ? 1 : 0], stream(), seconds);
        });
    } else {
        state.SkipWithError("a decoder failed, or handed out a picture");
    }
    IOLV265D_Delete(decs[0]);
    IOLV265D_Delete(decs[1]);
}

// Each stream's worker counts, timed by hand.
void ofTiles(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);
}
void ofWavefronts(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}

}  // namespace

BENCHMARK_CAPTURE(fresh, tiles, tiles)->Apply(ofTiles)->Iterations(3);
BENCHMARK_CAPTURE(warm, tiles, tiles)->Apply(ofTiles)->Iterations(5);
BENCHMARK_CAPTURE(fresh, wavefronts, wavefronts)->Apply(ofWavefronts);
BENCHMARK_CAPTURE(warm, wavefronts, wavefronts)->Apply(ofWavefronts);
BENCHMARK_CAPTURE(fresh, tall_wavefronts, tallWavefronts)->Apply(ofWavefronts);
BENCHMARK_CAPTURE(warm, tall_wavefronts, tallWavefronts)->Apply(ofWavefronts);
BENCHMARK_MAIN();
