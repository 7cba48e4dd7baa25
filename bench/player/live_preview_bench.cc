// Live previews from the device simulator: 1080p at 25 pictures a second with
// G.711 sound (bench/player/make-live-streams makes the streams once), 1, 4
// and 16 at once, each decoded and drawn by a player port into its own
// 480 × 270 window kept in memory, as a wall of previews shows them. H.264
// goes through FFmpeg; H.265 through the own decoder, and again through
// FFmpeg (what a host that asks for hardware decoding gets here).
//
// Counters, per stream, over a window of a few seconds of the steady clock
// once every preview shows pictures: received_fps (video frames from the
// device in the window), decoded_fps and drawn_fps (pictures of those frames,
// told apart by their time stamps, decoded and drawn whenever that happens;
// so never more than received), dropped (frames received in the window and
// never drawn), cpu_pct (percent of one core, the whole process, in the
// window). The FFmpeg H.265 runs also give
// own_over_ffmpeg_cpu: the own decoder's cpu_pct at the same count over
// FFmpeg's, from this run. Per run, from the previews' start:
// first_picture_max_ms and first_picture_mean_ms (from a preview's first key
// frame to its first picture drawn, the slowest preview and the mean), and
// rss_mb and rss_added_mb (the process's resident memory in the window, and
// what it grew by from just before the previews opened; a run after others
// may reuse memory they freed, so run one benchmark alone for a clean
// figure).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "platform/ui/constants.h"
#include "platform/ui/windows.h"
#include "player/api/olvplayerdll.h"

namespace {

namespace ui = platform::ui;

constexpr int kSeconds = 5;
constexpr int kWindowWidth = 480;
constexpr int kWindowHeight = 270;
constexpr size_t kDeviceHeaderBytes = 28;
constexpr uint8_t kKeyFrame = 1;  // the device header's frame type

const std::string& streamFolder() {
    static const std::string folder = std::string(LUMO_BINARY_DIR) + "/live-streams";
    return folder;
}

bool makeStreams() {
    const std::string command =
        std::string(LUMO_SOURCE_DIR) + "/bench/player/make-live-streams '" + streamFolder() + "'";
    return std::system(command.c_str()) == 0;
}

// The simulator streaming one video of the folder with G.711, serving until
// this object closes its standard input.
class Simulator {
public:
    explicit Simulator(const std::string& video) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            const std::string script = std::string(LUMO_SOURCE_DIR) + "/tools/liveview/run_demo.py";
            execl(LUMO_PYTHON, LUMO_PYTHON, script.c_str(), "--simulator-only", "--video",
                  video.c_str(), "--media-dir", streamFolder().c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        FILE* reader = fdopen(out[0], "r");
        char line[512] = {};
        if (reader && fgets(line, sizeof line, reader)) {
            const char* at = std::strstr(line, "\"tcp_port\":");
            port_ = at ? std::atoi(at + 11) : 0;
        }
        if (reader) {
            fclose(reader);
        }
    }
    ~Simulator() {
        if (input_ >= 0) {
            close(input_);
        }
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
        }
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int port_ = 0;
};

struct Counts {
    int received = 0;
    int decoded = 0;
    int drawn = 0;
};

// Frames are told apart by their device time stamps (milliseconds, rising
// by 40 from frame to frame, also across the simulator's loops), which reach
// the decode callback unchanged.
struct Stream {
    ui::WindowHandle window = ui::kNoWindow;
    PlayerPort* port = nullptr;
    OLVNET_HANDLE preview = nullptr;
    std::atomic<bool> showing{false};  // a picture was drawn
    std::atomic<bool> measuring{false};
    // Time stamps of the first and last video frame received in the window;
    // -1 before.
    std::atomic<int64_t> firstMs{-1};
    std::atomic<int64_t> lastMs{-1};
    std::atomic<int64_t> newestDecodedMs{-1};
    // The last decoded picture belongs to the window: its drawing counts.
    std::atomic<bool> decodedInWindow{false};
    std::atomic<int> received{0};
    std::atomic<int> decoded{0};
    std::atomic<int> drawn{0};
    // Steady clock, nanoseconds: the first key frame received, the first
    // picture drawn; -1 before.
    std::atomic<int64_t> firstKeyNs{-1};
    std::atomic<int64_t> firstDrawnNs{-1};

    void beginWindow() {
        firstMs = -1;
        lastMs = -1;
        received = 0;
        decoded = 0;
        drawn = 0;
        measuring = true;
    }
    // On the receiving thread, before the frame goes to the player.
    void onReceived(int64_t ms) {
        if (!measuring) {
            return;
        }
        if (firstMs < 0) {
            firstMs = ms;
        }
        lastMs = ms;
        ++received;
    }
    bool inWindow(int64_t ms) const { return firstMs >= 0 && ms >= firstMs && ms <= lastMs; }
    Counts counts() const { return {received, decoded, drawn}; }
};

// Decode and draw callbacks of one picture run one after the other on the
// same decoder thread.
void countPicture(PlayerPort*, uint8_t* const*, const int*, const PlayerDecodeFrameInfo* info,
                  void* user) {
    auto* s = static_cast<Stream*>(user);
    const int64_t ms = static_cast<uint32_t>(info->time);
    const bool counted = s->inWindow(ms);
    if (counted) {
        ++s->decoded;
    }
    s->decodedInWindow = counted;
    s->newestDecodedMs = ms;
}

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void countDrawing(PlayerPort*, void*, void* user) {
    auto* s = static_cast<Stream*>(user);
    if (s->firstDrawnNs < 0) {
        s->firstDrawnNs = nowNs();
    }
    s->showing = true;
    if (s->decodedInWindow) {
        ++s->drawn;
    }
}

bool isVideoBlock(const uint8_t* block, int32_t length) {
    const int type = length >= static_cast<int32_t>(kDeviceHeaderBytes) ? block[2] & 0x7F : 0;
    return type >= 1 && type <= 7;
}

// The device header's millisecond time stamp (bytes 8 to 11, little endian).
int64_t timestampMs(const uint8_t* block) {
    return static_cast<int64_t>(block[8]) | static_cast<int64_t>(block[9]) << 8 |
           static_cast<int64_t>(block[10]) << 16 | static_cast<int64_t>(block[11]) << 24;
}

int feed(OLVNET_HANDLE, uint32_t channel, uint32_t stream, const uint8_t* block, int32_t length,
         void* user) {
    auto* s = static_cast<Stream*>(user);
    if (isVideoBlock(block, length)) {
        s->onReceived(timestampMs(block));
        if ((block[2] & 0x7F) == kKeyFrame && s->firstKeyNs < 0) {
            s->firstKeyNs = nowNs();
        }
    }
    OLV_Player_InputDataEx(s->port, static_cast<int>(channel), static_cast<int>(stream), block,
                           length);
    return 0;
}

enum class Path { kH264, kH265Own, kH265Ffmpeg };

bool open(Stream& s, OLVNET_HANDLE session, Path path) {
    ui::CreateParams params;
    params.class_name = "Static";
    params.style = ui::kWsPopup | ui::kWsVisible;
    params.rect = {0, 0, kWindowWidth, kWindowHeight};
    s.window = ui::CreateWindow(params);
    if (s.window == ui::kNoWindow || OLV_Player_GetPort(&s.port) != 0) {
        return false;
    }
    // Hardware decoding falls back to FFmpeg's software decoder here.
    OLV_Player_UseHardwareCodec(s.port, path == Path::kH265Ffmpeg ? 1 : 0);
    OLV_Player_SetStreamOpenMode(s.port, 1);
    OLV_Player_OpenStream(s.port, nullptr, 0);
    OLV_Player_SetUseTimeStamp(s.port, 1);
    OLV_Player_SetMaxDelayTime(s.port, 1000);
    OLV_Player_SetStretchMode(s.port, 1);
    OLV_Player_SetAutoResizeFlag(s.port, 1);
    OLV_Player_SetDecCallBackEx(s.port, countPicture, &s);
    OLV_Player_RegisterDrawFun(s.port, countDrawing, &s);
    OLV_Player_Play(s.port, reinterpret_cast<void*>(ui::ToParam(s.window)));
    NetPreviewInfo info{};
    info.version = 1;
    info.callback = feed;
    info.user = &s;
    return OLVNET_StartPreviewEx(session, &info, &s.preview) == 0;
}

void close(Stream& s) {
    if (s.preview) {
        OLVNET_StopPreview(s.preview);
    }
    if (s.port) {
        OLV_Player_Stop(s.port);
        OLV_Player_CloseStream(s.port);
        OLV_Player_FreePort(s.port);
    }
    if (s.window != ui::kNoWindow) {
        ui::DestroyWindow(s.window);
    }
}

// The measurement starts once every preview is under way, so that the start-up
// (login, first key frame, the player's first burst) does not count.
bool waitForFirstPictures(const std::vector<std::unique_ptr<Stream>>& streams) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (const auto& s : streams) {
        while (!s->showing) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return true;
}

// The pictures of the window's last frames may still be on their way: wait
// until each preview has decoded a picture of a later frame, or has given up
// on them (the player's delay is at most a second).
void waitForWindowsPictures(const std::vector<std::unique_ptr<Stream>>& streams) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (const auto& s : streams) {
        while (s->newestDecodedMs <= s->lastMs && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Resident memory of this process, MiB.
double residentMiB() {
    long size = 0;
    long resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm && std::fscanf(statm, "%ld %ld", &size, &resident) != 2) {
        resident = 0;
    }
    if (statm) {
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// From each preview's first key frame to its first picture drawn: the
// slowest and the mean, milliseconds.
void countFirstPictures(benchmark::State& state,
                        const std::vector<std::unique_ptr<Stream>>& streams) {
    double slowest = 0;
    double sum = 0;
    for (const auto& s : streams) {
        const double ms = static_cast<double>(s->firstDrawnNs - s->firstKeyNs) / 1e6;
        slowest = std::max(slowest, ms);
        sum += ms;
    }
    state.counters["first_picture_max_ms"] = slowest;
    state.counters["first_picture_mean_ms"] = sum / static_cast<double>(streams.size());
}

// cpu_pct of the own decoder's runs, by preview count.
std::map<int64_t, double>& ownCpu() {
    static std::map<int64_t, double> measured;
    return measured;
}

void livePreviews(benchmark::State& state, Path path) {
    const int count = static_cast<int>(state.range(0));
    if (!makeStreams()) {
        state.SkipWithError("the streams could not be made (ffmpeg with libx264 and libx265)");
        return;
    }
    Simulator simulator(path == Path::kH264 ? "h264_1080p" : "h265_1080p");
    OLVNET_HANDLE session = nullptr;
    if (simulator.port() == 0 || OLVNET_Login_Plain("127.0.0.1", simulator.port(), "admin",
                                                    "123456", 0, nullptr, &session) != 0) {
        state.SkipWithError("no simulator or no login");
        return;
    }
    // What earlier runs freed goes back to the system first, as far as it can.
    malloc_trim(0);
    const double residentBefore = residentMiB();
    std::vector<std::unique_ptr<Stream>> streams;
    for (int i = 0; i < count; ++i) {
        streams.push_back(std::make_unique<Stream>());
        if (!open(*streams.back(), session, path)) {
            state.SkipWithError("a preview did not start");
        }
    }
    if (!waitForFirstPictures(streams)) {
        state.SkipWithError("a preview showed no picture");
    }
    for (auto _ : state) {
        for (const auto& s : streams) {
            s->beginWindow();
        }
        const double cpu = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        for (const auto& s : streams) {
            s->measuring = false;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpuPct = (cpuSeconds() - cpu) * 100 / seconds / count;
        waitForWindowsPictures(streams);
        Counts all;
        for (const auto& s : streams) {
            const Counts now = s->counts();
            all.received += now.received;
            all.decoded += now.decoded;
            all.drawn += now.drawn;
        }
        state.counters["received_fps"] = all.received / seconds / count;
        state.counters["decoded_fps"] = all.decoded / seconds / count;
        state.counters["drawn_fps"] = all.drawn / seconds / count;
        state.counters["dropped"] = static_cast<double>(all.received - all.drawn) / count;
        state.counters["cpu_pct"] = cpuPct;
        const double resident = residentMiB();
        state.counters["rss_mb"] = resident;
        state.counters["rss_added_mb"] = resident - residentBefore;
        countFirstPictures(state, streams);
        if (path == Path::kH265Own) {
            ownCpu()[count] = cpuPct;
        } else if (path == Path::kH265Ffmpeg && ownCpu().count(count) != 0) {
            state.counters["own_over_ffmpeg_cpu"] = ownCpu()[count] / cpuPct;
        }
    }
    for (auto& s : streams) {
        close(*s);
    }
    OLVNET_Logout(session);
}

// Registered in this order, so that the own decoder's runs come before
// FFmpeg's for the ratio.
BENCHMARK_CAPTURE(livePreviews, h264_1080p, Path::kH264)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(livePreviews, h265_1080p_own_decoder, Path::kH265Own)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(livePreviews, h265_1080p_ffmpeg, Path::kH265Ffmpeg)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
