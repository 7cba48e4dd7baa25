// liveview: shows one live stream of a device in a window. It logs in with
// the network library, starts the preview, feeds the frames to a player port
// that draws into the window (X11 when DISPLAY is set, else in memory),
// prints the pictures decoded each second until interrupted, and on exit
// writes a snapshot of the last picture.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "netsdk/olvnetsdk.h"
#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/windows.h"
#include "player/api/olvplayerdll.h"

namespace {

namespace ui = platform::ui;

struct Options {
    std::string host = "127.0.0.1";
    int port = 8000;
    std::string user = "admin";
    std::string password;
    int channel = 0;
    int stream = 0;
    int width = 704;
    int height = 576;
    int seconds = 0;  // 0: until interrupted
    std::string snapshot = "liveview-snapshot.bmp";
};

constexpr const char* kUsage =
    "usage: liveview [--host ADDRESS] [--port N] [--user NAME] [--password TEXT]\n"
    "                [--channel N] [--stream N] [--size WxH] [--seconds N] [--snapshot FILE]\n"
    "  Shows a device's live stream; Ctrl-C ends it after a snapshot (.bmp or .jpg).\n";

constexpr uintptr_t kTickTimer = 1;
constexpr uint32_t kTickMs = 100;
constexpr int kTicksPerReport = 10;

std::atomic<bool> g_stop{false};
std::atomic<int> g_decoded{0};

void onSignal(int) {
    g_stop = true;
}

bool parseSize(const char* text, Options* options) {
    return std::sscanf(text, "%dx%d", &options->width, &options->height) == 2 &&
           options->width > 0 && options->height > 0;
}

bool parseOption(const std::string& name, const char* value, Options* o) {
    if (name == "--host") {
        o->host = value;
    } else if (name == "--port") {
        o->port = std::atoi(value);
    } else if (name == "--user") {
        o->user = value;
    } else if (name == "--password") {
        o->password = value;
    } else if (name == "--channel") {
        o->channel = std::atoi(value);
    } else if (name == "--stream") {
        o->stream = std::atoi(value);
    } else if (name == "--seconds") {
        o->seconds = std::atoi(value);
    } else if (name == "--snapshot") {
        o->snapshot = value;
    } else if (name == "--size") {
        return parseSize(value, o);
    } else {
        return false;
    }
    return true;
}

bool parseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc || !parseOption(argv[i], argv[i + 1], options)) {
            return false;
        }
    }
    return options->port > 0 && options->port < 65536;
}

void countPicture(PlayerPort*, uint8_t* const*, const int*, const PlayerDecodeFrameInfo*, void*) {
    ++g_decoded;
}

int feedPlayer(OLVNET_HANDLE, uint32_t channel, uint32_t stream, const uint8_t* block,
               int32_t length, void* user) {
    OLV_Player_InputDataEx(static_cast<PlayerPort*>(user), static_cast<int>(channel),
                           static_cast<int>(stream), block, length);
    return 0;
}

intptr_t viewProc(ui::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    static int ticks = 0;
    if (message == ui::kWmClose) {
        g_stop = true;
        return 0;
    }
    if (message == ui::kWmTimer && wparam == kTickTimer) {
        if (g_stop) {
            ui::PostQuitMessage(0);
        } else if (++ticks % kTicksPerReport == 0) {
            std::printf("%d frames/s\n", g_decoded.exchange(0));
            std::fflush(stdout);
        }
        return 0;
    }
    return ui::DefWindowProc(window, message, wparam, lparam);
}

ui::WindowHandle makeWindow(const Options& options) {
    ui::RegisterWindowClass({"LiveView", 0, viewProc, 0});
    ui::CreateParams params;
    params.class_name = "LiveView";
    params.text = "Live view " + options.host;
    params.style = ui::kWsOverlapped | ui::kWsVisible;
    params.rect = {0, 0, options.width, options.height};
    return ui::CreateWindow(params);
}

PlayerPort* openPlayer(ui::WindowHandle window) {
    PlayerPort* port = nullptr;
    if (OLV_Player_GetPort(&port) != 0) {
        return nullptr;
    }
    OLV_Player_SetStreamOpenMode(port, 1);
    OLV_Player_OpenStream(port, nullptr, 0);
    OLV_Player_SetUseTimeStamp(port, 1);
    OLV_Player_SetMaxDelayTime(port, 1000);
    OLV_Player_SetStretchMode(port, 1);
    OLV_Player_SetAutoResizeFlag(port, 1);
    OLV_Player_SetDecCallBackEx(port, countPicture, nullptr);
    if (OLV_Player_Play(port, reinterpret_cast<void*>(ui::ToParam(window))) != 0) {
        OLV_Player_FreePort(port);
        return nullptr;
    }
    return port;
}

void closePlayer(PlayerPort* port, const Options& options) {
    const bool jpeg = options.snapshot.size() > 4 &&
                      options.snapshot.compare(options.snapshot.size() - 4, 4, ".jpg") == 0;
    const int result = OLV_Player_CapturePicture(port, jpeg ? 1 : 0, options.snapshot.c_str());
    if (result == 0) {
        std::printf("snapshot %s\n", options.snapshot.c_str());
    } else {
        std::fprintf(stderr, "liveview: no snapshot (%d)\n", result);
    }
    OLV_Player_Stop(port);
    OLV_Player_CloseStream(port);
    OLV_Player_FreePort(port);
}

OLVNET_HANDLE startPreview(const Options& options, PlayerPort* port, OLVNET_HANDLE* session) {
    int result = OLVNET_Login_Plain(options.host.c_str(), options.port, options.user.c_str(),
                                    options.password.c_str(), 0, nullptr, session);
    if (result != 0) {
        std::fprintf(stderr, "liveview: login to %s:%d failed (0x%x)\n", options.host.c_str(),
                     options.port, static_cast<unsigned>(result));
        return nullptr;
    }
    NetPreviewInfo info{};
    info.channel = static_cast<uint16_t>(options.channel);
    info.stream = static_cast<uint8_t>(options.stream);
    info.version = 1;
    info.callback = feedPlayer;
    info.user = port;
    OLVNET_HANDLE preview = nullptr;
    result = OLVNET_StartPreviewEx(*session, &info, &preview);
    if (result != 0) {
        std::fprintf(stderr, "liveview: preview failed (0x%x)\n", static_cast<unsigned>(result));
        if (preview) {
            OLVNET_StopPreview(preview);
        }
        OLVNET_Logout(*session);
        return nullptr;
    }
    return preview;
}

int run(const Options& options) {
    const ui::WindowHandle window = makeWindow(options);
    if (window == ui::kNoWindow) {
        std::fprintf(stderr, "liveview: no window\n");
        return 1;
    }
    PlayerPort* port = openPlayer(window);
    if (!port) {
        std::fprintf(stderr, "liveview: no player port\n");
        return 1;
    }
    OLVNET_HANDLE session = nullptr;
    OLVNET_HANDLE preview = startPreview(options, port, &session);
    if (!preview) {
        closePlayer(port, options);
        return 1;
    }
    ui::SetTimer(window, kTickTimer, kTickMs);
    if (options.seconds > 0) {
        std::signal(SIGALRM, onSignal);
        alarm(static_cast<unsigned>(options.seconds));
    }
    ui::RunMessageLoop();
    OLVNET_StopPreview(preview);
    OLVNET_Logout(session);
    closePlayer(port, options);
    ui::DestroyWindow(window);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    return run(options);
}
