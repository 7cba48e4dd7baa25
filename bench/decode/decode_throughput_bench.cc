// Decode throughput of 1080p H.264 and H.265 through the player's FFmpeg
// decoder wrappers, against `ffmpeg -threads 1 -f null -` on the same file.
// The streams are made by the benchmark in a temporary folder (ffmpeg with
// libx264 and libx265). Counters: pictures a second, and our time over
// ffmpeg's (below 1 is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "player/decode/h264_decoder.h"
#include "player/decode/h265_decoder.h"

namespace {

constexpr int kFrames = 120;

struct Stream {
    std::string path;
    std::vector<uint8_t> bytes;  // followed by 64 zero bytes
    std::vector<size_t> sizes;
    double ffmpegSeconds = 0;
};

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return out;
    }
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        out.append(chunk, n);
    }
    pclose(pipe);
    return out;
}

// ffmpeg's own decode of the file, one thread, timed by its -benchmark.
double ffmpegSeconds(const std::string& path) {
    const std::string out =
        run("ffmpeg -hide_banner -nostdin -benchmark -threads 1 -i '" + path + "' -f null - 2>&1");
    const size_t at = out.rfind("rtime=");
    return at == std::string::npos ? 0 : std::atof(out.c_str() + at + 6);
}

Stream make(const std::string& codec, const std::string& ext) {
    Stream s;
    const char* tmp = std::getenv("TMPDIR");
    s.path = std::string(tmp ? tmp : "/tmp") + "/decode_bench_1080p." + ext;
    run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
        std::to_string(kFrames) + " -pix_fmt yuv420p -c:v " + codec + " -preset fast -g 50 '" +
        s.path + "'");
    std::ifstream in(s.path, std::ios::binary);
    s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::string sizes =
        run("ffprobe -v error -show_entries packet=size -of csv=p=0 '" + s.path + "'");
    for (size_t pos = 0; pos < sizes.size();) {
        s.sizes.push_back(std::strtoul(sizes.c_str() + pos, nullptr, 10));
        pos = sizes.find('\n', pos);
        pos = pos == std::string::npos ? sizes.size() : pos + 1;
    }
    s.bytes.resize(s.bytes.size() + 64, 0);
    s.ffmpegSeconds = ffmpegSeconds(s.path);
    return s;
}

template <typename Decoder>
void decodeStream(benchmark::State& state, const Stream& stream) {
    if (stream.sizes.empty()) {
        state.SkipWithError("could not make the stream");
        return;
    }
    int pictures = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Decoder decoder;
        decoder.open(nullptr, 0, 0);
        size_t offset = 0;
        for (size_t size : stream.sizes) {
            DecodedPicture* picture = nullptr;
            if (decoder.decode(stream.bytes.data() + offset, static_cast<int>(size), &picture) ==
                0) {
                ++pictures;
                benchmark::DoNotOptimize(picture->planes[0][0]);
            }
            offset += size;
        }
        decoder.close();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["pictures_per_second"] = pictures / seconds;
    state.counters["time_over_ffmpeg"] =
        stream.ffmpegSeconds > 0 ? (seconds / state.iterations()) / stream.ffmpegSeconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
    static const Stream h264 = make("libx264", "264");
    static const Stream h265 = make("libx265 -x265-params log-level=error", "265");
    benchmark::RegisterBenchmark("H264Decoder_1080p", [](benchmark::State& s) {
        decodeStream<H264Decoder>(s, h264);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("H265Decoder_1080p", [](benchmark::State& s) {
        decodeStream<H265Decoder>(s, h265);
    })->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(h264.path.c_str());
    std::remove(h265.path.c_str());
    return 0;
}
