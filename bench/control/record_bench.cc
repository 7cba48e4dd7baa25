// Recording cost of a 1080p H.264 stream (25 fps, a key frame a second) with
// G.711 A-law audio (40 ms blocks), into MP4 and into AVI, and what live MP4
// recordings fed at the stream's own pace cost the delivering thread. The
// stream is made by ffmpeg when the benchmark starts, in a folder of its own
// under TMPDIR, where the recordings go too (TMPDIR on a network share
// measures recording there), or into RECORD_BENCH_FOLDER where it is set.
//
// Counters: frames (video and audio) per second of the whole recording, from
// Start to a Stop that has closed the file; the longest single frame on the
// delivering thread, which only queues it (the recorders write on threads of
// their own), and the time Stop takes (what is queued written, the MP4 index
// written and synced); the MP4 recording also with sound from 1.9 s on,
// which writes the file's first 1.9 s anew beside it with both tracks and
// moves it over the old one. BM_LiveRecordings feeds 1 or 8 MP4 recordings
// of the stream at its own pace for 12 s: the longest call on the
// delivering thread and its 99th percentile, how far the feed fell behind
// its pace, the pictures left out because the disk could not keep up, and
// the time Stop takes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control/record/avi_recorder.h"
#include "control/record/mp4_recorder.h"
#include "platform/base/paths.h"

namespace {

struct Frame {
    DeviceFrameHeader header{};
    std::vector<uint8_t> payload;
};

constexpr int kFrames = 100;
// The longest a recording's writer may take after Stop, on the slowest share.
constexpr uint32_t kWriterGuardMs = 600000;

std::string Run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, n);
        }
        pclose(pipe);
    }
    return output;
}

// The stream, interleaved, in a folder of its own.
struct Stream {
    Stream() {
        std::string pattern = platform::TempFolder() + "/record-bench-XXXXXX";
        folder = mkdtemp(pattern.data()) ? pattern : "";
        const std::string file = folder + "/src.264";
        Run("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
            std::to_string(kFrames) +
            " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -b:v 6M -g 25 -bf 0 -f h264 -y " +
            file);
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        const std::string sizes =
            Run("ffprobe -v error -show_entries packet=size,flags -of csv=p=0 " + file);
        size_t at = 0;
        uint32_t number = 0;
        std::istringstream lines(sizes);
        for (std::string line; std::getline(lines, line);) {
            const size_t size = std::strtoul(line.c_str(), nullptr, 10);
            if (size == 0 || at + size > data.size()) {
                break;
            }
            AddVideo(data, at, size, line.find(",K") != std::string::npos, number++);
            AddAudio(number * 40);
            at += size;
        }
    }
    ~Stream() { Run("rm -rf " + folder); }

    void AddVideo(const std::vector<uint8_t>& data, size_t at, size_t size, bool key,
                  uint32_t number) {
        Frame frame;
        frame.header.marker = 0x727a;
        frame.header.frame_type = key ? 1 : 3;
        frame.header.frame_number = number;
        frame.header.timestamp_ms = number * 40;
        frame.header.codec = 1;
        frame.header.format.width = 1920;
        frame.header.size.height = 1080;
        frame.header.frame_rate = 25;
        frame.header.payload_length = static_cast<uint32_t>(size);
        frame.payload.assign(data.begin() + at, data.begin() + at + size);
        frames.push_back(std::move(frame));
    }

    void AddAudio(uint32_t ms) {
        Frame frame;
        frame.header.marker = 0x727a;
        frame.header.timestamp_ms = ms;
        frame.header.codec = 3;
        frame.header.format.audio.channels = 1;
        frame.header.format.audio.bits_per_sample = 16;
        frame.header.size.sample_rate = 8000;
        frame.header.payload_length = 320;
        frame.payload.assign(320, 0xD5);
        frames.push_back(std::move(frame));
    }

    // In RECORD_BENCH_FOLDER where given (a folder of many files, say), else
    // beside the stream.
    std::u16string Name(const char* name) const {
        const char* recordings = std::getenv("RECORD_BENCH_FOLDER");
        const std::string path = (recordings ? recordings : folder) + "/" + name;
        return std::u16string(path.begin(), path.end());
    }

    std::string folder;
    std::vector<Frame> frames;
};

const Stream& TheStream() {
    static const Stream stream;
    return stream;
}

template <typename Recorder>
void Feed(Recorder& recorder, const std::vector<Frame>& frames) {
    for (const Frame& frame : frames) {
        recorder.InputFrame(frame.header, frame.payload.data(), frame.header.payload_length);
    }
}

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// As Feed; answers the longest frame in microseconds.
template <typename Recorder>
double FeedTimed(Recorder& recorder, const std::vector<Frame>& frames) {
    Clock::duration longest{};
    for (const Frame& frame : frames) {
        const Clock::time_point start = Clock::now();
        recorder.InputFrame(frame.header, frame.payload.data(), frame.header.payload_length);
        longest = std::max(longest, Clock::now() - start);
    }
    return Microseconds(longest);
}

// The stream's frames, its sound only from sound_from_ms on.
std::vector<Frame> SoundFrom(const std::vector<Frame>& frames, uint32_t sound_from_ms) {
    std::vector<Frame> kept;
    for (const Frame& frame : frames) {
        if (frame.header.frame_type != 0 || frame.header.timestamp_ms >= sound_from_ms) {
            kept.push_back(frame);
        }
    }
    return kept;
}

template <typename Recorder>
void RecordWhole(benchmark::State& state, const char* name, uint32_t sound_from_ms = 0) {
    const Stream& stream = TheStream();
    if (stream.frames.size() < 2 * kFrames) {
        state.SkipWithError("ffmpeg could not make the stream");
        return;
    }
    const std::vector<Frame> frames = SoundFrom(stream.frames, sound_from_ms);
    Recorder recorder;
    double longest_us = 0;
    double stop_us = 0;
    for (auto _ : state) {
        recorder.SetFileName(stream.Name(name));
        recorder.Start();
        longest_us += FeedTimed(recorder, frames);
        const Clock::time_point stop = Clock::now();
        recorder.Stop();
        stop_us += Microseconds(Clock::now() - stop);
        recorder.LastWriter()->Await(kWriterGuardMs);  // a slow share's writer finishes after Stop
    }
    state.SetItemsProcessed(state.iterations() * frames.size());
    state.counters["longest_frame_us"] =
        benchmark::Counter(longest_us, benchmark::Counter::kAvgIterations);
    state.counters["stop_ms"] =
        benchmark::Counter(stop_us / 1000, benchmark::Counter::kAvgIterations);
}

void BM_Mp4Recording(benchmark::State& state) {
    RecordWhole<CMp4Recorder>(state, "rec.mp4");
}
BENCHMARK(BM_Mp4Recording)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mp4RecordingLateSound(benchmark::State& state) {
    RecordWhole<CMp4Recorder>(state, "late.mp4", 1900);
}
BENCHMARK(BM_Mp4RecordingLateSound)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AviRecording(benchmark::State& state) {
    RecordWhole<CAviRecorder>(state, "rec.avi");
}
BENCHMARK(BM_AviRecording)->Unit(benchmark::kMillisecond)->UseRealTime();

// The delivering thread's share of an AVI recording: copying into the queue.
void BM_AviQueueing(benchmark::State& state) {
    const Stream& stream = TheStream();
    if (stream.frames.size() < 2 * kFrames) {
        state.SkipWithError("ffmpeg could not make the stream");
        return;
    }
    CAviRecorder recorder;
    for (auto _ : state) {
        state.PauseTiming();
        recorder.SetFileName(stream.Name("queue.avi"));
        recorder.Start();
        state.ResumeTiming();
        Feed(recorder, stream.frames);
        state.PauseTiming();
        recorder.Stop();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * stream.frames.size());
}
BENCHMARK(BM_AviQueueing)->Unit(benchmark::kMillisecond);

// The stream again and again, each round later by its length, times in all.
std::vector<Frame> Rounds(const std::vector<Frame>& frames, int times) {
    const uint32_t period = kFrames * 40;
    std::vector<Frame> all;
    for (int round = 0; round < times; ++round) {
        for (Frame frame : frames) {
            frame.header.timestamp_ms += round * period;
            all.push_back(std::move(frame));
        }
    }
    return all;
}

void BM_LiveRecordings(benchmark::State& state) {
    const Stream& stream = TheStream();
    if (stream.frames.size() < 2 * kFrames) {
        state.SkipWithError("ffmpeg could not make the stream");
        return;
    }
    const std::vector<Frame> frames = Rounds(stream.frames, 3);
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<double> calls_us;
    double behind_ms = 0;
    double stop_ms = 0;
    uint64_t left_out = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<CMp4Recorder>> recorders;
        for (size_t i = 0; i < count; ++i) {
            recorders.push_back(std::make_unique<CMp4Recorder>());
            recorders.back()->SetFileName(
                stream.Name(("live" + std::to_string(i) + ".mp4").c_str()));
            recorders.back()->Start();
        }
        const Clock::time_point start = Clock::now();
        for (const Frame& frame : frames) {
            std::this_thread::sleep_until(start +
                                          std::chrono::milliseconds(frame.header.timestamp_ms));
            for (auto& recorder : recorders) {
                const Clock::time_point call = Clock::now();
                recorder->InputFrame(frame.header, frame.payload.data(),
                                     frame.header.payload_length);
                calls_us.push_back(Microseconds(Clock::now() - call));
            }
        }
        const Clock::time_point due =
            start + std::chrono::milliseconds(frames.back().header.timestamp_ms);
        behind_ms += std::max(0.0, Microseconds(Clock::now() - due) / 1000);
        const Clock::time_point stop = Clock::now();
        for (auto& recorder : recorders) {
            recorder->Stop();
            left_out += recorder->LeftOutPictures();
        }
        stop_ms += Microseconds(Clock::now() - stop) / 1000;
    }
    std::sort(calls_us.begin(), calls_us.end());
    state.counters["longest_call_ms"] = calls_us.empty() ? 0 : calls_us.back() / 1000;
    state.counters["p99_call_ms"] =
        calls_us.empty() ? 0 : calls_us[calls_us.size() * 99 / 100] / 1000;
    state.counters["behind_ms"] = benchmark::Counter(behind_ms, benchmark::Counter::kAvgIterations);
    state.counters["left_out"] =
        benchmark::Counter(static_cast<double>(left_out), benchmark::Counter::kAvgIterations);
    state.counters["stop_ms"] = benchmark::Counter(stop_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LiveRecordings)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
