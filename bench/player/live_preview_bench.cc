// Live previews from the device simulator (its H.264 CIF + G.711 stream in a
// loop), 1, 4 and 16 at once, each decoded and drawn by a player port into
// its own window kept in memory. Counters: pictures decoded per second and
// processor time in percent of one core, per stream, over a few seconds of
// the steady clock once every preview shows pictures (the stream has 25).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The simulator, serving until this object closes its standard input.
class Simulator {
public:
    Simulator() {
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
            execl(LUMO_PYTHON, LUMO_PYTHON, script.c_str(), "--simulator-only",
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
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int port_ = 0;
};

struct Stream {
    ui::WindowHandle window = ui::kNoWindow;
    PlayerPort* port = nullptr;
    OLVNET_HANDLE preview = nullptr;
    std::atomic<int> decoded{0};
};

void countPicture(PlayerPort*, uint8_t* const*, const int*, const PlayerDecodeFrameInfo*,
                  void* user) {
    ++static_cast<Stream*>(user)->decoded;
}

int feed(OLVNET_HANDLE, uint32_t channel, uint32_t stream, const uint8_t* block, int32_t length,
         void* user) {
    OLV_Player_InputDataEx(static_cast<Stream*>(user)->port, static_cast<int>(channel),
                           static_cast<int>(stream), block, length);
    return 0;
}

bool open(Stream& s, OLVNET_HANDLE session) {
    ui::CreateParams params;
    params.class_name = "Static";
    params.style = ui::kWsPopup | ui::kWsVisible;
    params.rect = {0, 0, 352, 288};
    s.window = ui::CreateWindow(params);
    if (s.window == ui::kNoWindow || OLV_Player_GetPort(&s.port) != 0) {
        return false;
    }
    OLV_Player_SetStreamOpenMode(s.port, 1);
    OLV_Player_OpenStream(s.port, nullptr, 0);
    OLV_Player_SetUseTimeStamp(s.port, 1);
    OLV_Player_SetMaxDelayTime(s.port, 1000);
    OLV_Player_SetStretchMode(s.port, 1);
    OLV_Player_SetAutoResizeFlag(s.port, 1);
    OLV_Player_SetDecCallBackEx(s.port, countPicture, &s);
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
        while (s->decoded == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return true;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void livePreviews(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Simulator simulator;
    OLVNET_HANDLE session = nullptr;
    if (simulator.port() == 0 || OLVNET_Login_Plain("127.0.0.1", simulator.port(), "admin",
                                                    "123456", 0, nullptr, &session) != 0) {
        state.SkipWithError("no simulator or no login");
        return;
    }
    std::vector<std::unique_ptr<Stream>> streams;
    for (int i = 0; i < count; ++i) {
        streams.push_back(std::make_unique<Stream>());
        if (!open(*streams.back(), session)) {
            state.SkipWithError("a preview did not start");
        }
    }
    if (!waitForFirstPictures(streams)) {
        state.SkipWithError("a preview showed no picture");
    }
    for (auto _ : state) {
        const double cpu = cpuSeconds();
        for (auto& s : streams) {
            s->decoded = 0;
        }
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        int decoded = 0;
        for (auto& s : streams) {
            decoded += s->decoded;
        }
        state.counters["fps_per_stream"] = decoded / seconds / count;
        state.counters["cpu_pct_per_stream"] = (cpuSeconds() - cpu) * 100 / seconds / count;
    }
    for (auto& s : streams) {
        close(*s);
    }
    OLVNET_Logout(session);
}

BENCHMARK(livePreviews)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
