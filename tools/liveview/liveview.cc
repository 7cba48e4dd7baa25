// liveview: shows one live stream of a device in a window. It logs in with
// the network library, starts the preview, feeds the frames to a player port
// that draws into the window (X11 when DISPLAY is set, else in memory),
// prints the pictures decoded each second until interrupted, and on exit
// writes a snapshot of the last picture.
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "netsdk/olvnetsdk.h"
#include "platform/display/backend.h"
#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/windows.h"
#include "player/api/olvplayerdll.h"
#include "tools/liveview/login_progress.h"
#include "tools/liveview/net_error_text.h"
#include "tools/liveview/options.h"
#include "tools/liveview/picture_tally.h"

namespace {

namespace ui = platform::ui;
using liveview::Options;
using liveview::PictureTally;

constexpr uintptr_t kTickTimer = 1;
constexpr uint32_t kTickMs = 100;
// A connect that hangs (a peer that never accepts) ends like an unanswered login.
constexpr int32_t kConnectTimeoutMs = 10000;
constexpr int32_t kReplyWaitMs = 10000;
// Until the first picture, when the user gave no size.
constexpr platform::Size kFirstWindowSize{704, 576};

// Set by signals, the --seconds alarm and the window's close message; the timer tick in viewProc
// reads it, so stopping takes about one tick.
std::atomic<bool> g_stop{false};
PictureTally* g_tally = nullptr;  // set before the player port and the preview exist
bool g_fit_to_picture = false;    // the window takes the first picture's size

void onSignal(int) {
    g_stop = true;
}

// A login cannot be cancelled and has shown nothing yet: Ctrl-C ends the
// viewer at once instead of waiting for the device's answer or time-out.
void onSignalDuringLogin(int number) {
    // Runs inside a signal handler, where write and _exit are allowed but printf and exit are not.
    // The - 1 leaves out the terminating zero.
    static const char kText[] = "liveview: interrupted while logging in\n";
    const ssize_t written = write(STDERR_FILENO, kText, sizeof kText - 1);
    (void)written;
    // Ends the process without running destructors, so the progress thread is not joined. SIGINT
    // is 2, which gives status 130.
    _exit(128 + number);
}

void handleSignals(void (*handler)(int)) {
    std::signal(SIGINT, handler);
    std::signal(SIGTERM, handler);
}

void say(const std::string& line) {
    std::printf("liveview: %s\n", line.c_str());
    std::fflush(stdout);
}

void complain(const std::string& line) {
    std::fprintf(stderr, "liveview: %s\n", line.c_str());
}

std::string target(const Options& options) {
    return options.host + ":" + std::to_string(options.port);
}

// The library reports an unresolvable name as an invalid argument: ask first.
bool hostResolves(const std::string& host) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (result != 0) {
        complain("host not found: " + host + " (" + gai_strerror(result) + ")");
        return false;
    }
    freeaddrinfo(found);
    return true;
}

// The plain callback: the extended one is not called for MJPEG's RGB pictures.
void countPicture(PlayerPort*, const uint8_t*, int, const PlayerDecodeFrameInfo* info, void*) {
    // A picture without info still counts, with size 0 by 0.
    g_tally->OnPicture(info ? info->width : 0, info ? info->height : 0);
}

int feedPlayer(OLVNET_HANDLE, uint32_t channel, uint32_t stream, const uint8_t* block,
               int32_t length, void* user) {
    // The tally sees the block before the player does, so the codec is known by the time a picture
    // of this block can be counted. `user` is the port that startPreview put into info.user.
    g_tally->OnBlock(block, length);
    OLV_Player_InputDataEx(static_cast<PlayerPort*>(user), static_cast<int>(channel),
                           static_cast<int>(stream), block, length);
    return 0;
}

// Keeps the window's top left corner and gives it the picture's size. It runs once, because report
// calls it only along with the video line, which TakeVideoLine hands out a single time; a later
// change of picture size leaves the window as it is.
void fitToPicture(ui::WindowHandle window) {
    const platform::Rect now = ui::GetWindowRect(window);
    const platform::Size picture{g_tally->width(), g_tally->height()};
    ui::MoveWindow(window, platform::Rect::FromOriginSize({now.left, now.top}, picture), true);
}

void report(ui::WindowHandle window) {
    const std::string video = g_tally->TakeVideoLine();
    if (!video.empty()) {
        say(video);
        if (g_fit_to_picture) {
            fitToPicture(window);
        }
    }
    const std::string rate = g_tally->TakeRateLine(PictureTally::Clock::now());
    if (!rate.empty()) {
        std::printf("%s\n", rate.c_str());
        std::fflush(stdout);
    }
}

intptr_t viewProc(ui::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // Closing only sets the flag and skips the default handling, so the window is still there
    // while view() stops the preview and the player that draws into it.
    if (message == ui::kWmClose) {
        g_stop = true;
        return 0;
    }
    if (message == ui::kWmTimer && wparam == kTickTimer) {
        // A signal handler must not call into the window code, so it leaves a flag and the quit
        // message is posted from here, on the window thread. That ends RunMessageLoop in view().
        if (g_stop) {
            ui::PostQuitMessage(0);
        } else {
            report(window);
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
    // Width 0 means that --size was not given, since the option parser takes no size below 1.
    g_fit_to_picture = options.width == 0;
    params.rect = platform::Rect::FromSize(
        g_fit_to_picture ? kFirstWindowSize : platform::Size{options.width, options.height});
    return ui::CreateWindow(params);
}

// Returns a playing port or null. The stream mode is set before the stream is opened, and the
// picture callback before Play, so that the first decoded picture is already counted. If Play
// fails the port is freed here, because the caller has nothing to close.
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
    OLV_Player_SetDecCallBack(port, countPicture, nullptr);
    if (OLV_Player_Play(port, reinterpret_cast<void*>(ui::ToParam(window))) != 0) {
        OLV_Player_FreePort(port);
        return nullptr;
    }
    return port;
}

// Needs the port still open, so view() calls it before closePlayer.
void takeSnapshot(PlayerPort* port, const Options& options) {
    if (g_tally->total() == 0) {
        complain("no picture was decoded, so no snapshot is written");
        return;
    }
    // The comparison is case-sensitive and wants at least one character before the extension:
    // "a.jpg" passes 1, while "a.JPG" and "a.bmp" pass 0.
    const bool jpeg = options.snapshot.size() > 4 &&
                      options.snapshot.compare(options.snapshot.size() - 4, 4, ".jpg") == 0;
    const int result = OLV_Player_CapturePicture(port, jpeg ? 1 : 0, options.snapshot.c_str());
    if (result == 0) {
        say("snapshot " + options.snapshot);
    } else {
        complain("the snapshot " + options.snapshot + " could not be written (" +
                 std::to_string(result) + ")");
    }
}

// Undoes openPlayer in reverse order: Play, OpenStream, GetPort.
void closePlayer(PlayerPort* port) {
    OLV_Player_Stop(port);
    OLV_Player_CloseStream(port);
    OLV_Player_FreePort(port);
}

OLVNET_HANDLE login(const Options& options) {
    say("logging in to " + target(options) + " as " + options.user);
    // The time limits are set before the login so that they apply to it.
    OLVNET_SetRunParam(kConnectTimeoutMs, kReplyWaitMs, 0);
    OLVNET_HANDLE session = nullptr;
    int result;
    {
        // The inner block bounds the waiting messages: leaving it joins the progress thread, so no
        // "still waiting" line can follow the result. The handler that exits at once is installed
        // for the login call alone; afterwards a signal must go through g_stop again, so that the
        // preview is stopped and the snapshot written.
        liveview::LoginProgress progress(target(options));
        handleSignals(onSignalDuringLogin);
        result = OLVNET_Login_Plain(options.host.c_str(), options.port, options.user.c_str(),
                                    options.password.c_str(), 0, nullptr, &session);
        handleSignals(onSignal);
    }
    if (result != 0) {
        complain("login to " + target(options) + " failed: " + liveview::DescribeNetError(result));
        return nullptr;
    }
    return session;
}

OLVNET_HANDLE startPreview(const Options& options, OLVNET_HANDLE session, PlayerPort* port) {
    NetPreviewInfo info{};
    // The option parser keeps channel and stream within 0 to 255, so neither cast loses anything.
    info.channel = static_cast<uint16_t>(options.channel);
    info.stream = static_cast<uint8_t>(options.stream);
    info.version = 1;
    info.callback = feedPlayer;
    info.user = port;
    OLVNET_HANDLE preview = nullptr;
    const int result = OLVNET_StartPreviewEx(session, &info, &preview);
    if (result != 0) {
        complain("preview of channel " + std::to_string(options.channel) + ", stream " +
                 std::to_string(options.stream) + " failed: " + liveview::DescribeNetError(result));
        // The handle may be set even though the call failed, and is then stopped so that no
        // preview stays behind on a port about to be closed.
        if (preview) {
            OLVNET_StopPreview(preview);
        }
        return nullptr;
    }
    return preview;
}

// "device SIMDEV-000000001 (V1.0.4.3-...) at 127.0.0.1:8000, channel 0, stream 0, window on X11"
std::string openedLine(const Options& options, OLVNET_HANDLE session) {
    NetDeviceInfo device{};
    OLVNET_GetDeviceInfo(session, &device);
    // The device's texts are fixed-size arrays that may be filled to the last byte without a
    // terminator, so strnlen limits the length. The struct starts zeroed, so a field left unfilled
    // prints as empty text.
    const std::string id(device.device_id, strnlen(device.device_id, sizeof device.device_id));
    const std::string version(device.version, strnlen(device.version, sizeof device.version));
    const bool x11 = platform::display::CurrentBackend()->Name() == "x11";
    return "device " + id + " (" + version + ") at " + target(options) + ", channel " +
           std::to_string(options.channel) + ", stream " + std::to_string(options.stream) +
           (x11 ? ", window on X11" : ", window in memory");
}

// Shows the session's stream until interrupted; false when nothing could be shown.
bool view(const Options& options, OLVNET_HANDLE session) {
    const ui::WindowHandle window = makeWindow(options);
    if (window == ui::kNoWindow) {
        complain("no window could be made");
        return false;
    }
    PictureTally tally;
    // The callbacks reach the tally through this pointer from other threads. It is a local of
    // view(), so the preview must be stopped and the port closed before view() returns.
    g_tally = &tally;
    PlayerPort* port = openPlayer(window);
    if (!port) {
        complain("no player port could be opened");
        ui::DestroyWindow(window);
        return false;
    }
    // When the preview fails, control falls through to the same cleanup as after a normal end.
    OLVNET_HANDLE preview = startPreview(options, session, port);
    if (preview) {
        say(openedLine(options, session));
        ui::SetTimer(window, kTickTimer, kTickMs);
        // The alarm uses the same handler as Ctrl-C, so both ends take the same path. Its seconds
        // count from here, after the login and the start of the preview.
        if (options.seconds > 0) {
            std::signal(SIGALRM, onSignal);
            alarm(static_cast<unsigned>(options.seconds));
        }
        ui::RunMessageLoop();
        // The order matters: the preview stops first so that no more blocks are fed to the port,
        // the snapshot is taken while the port is open, then the port is closed, and last goes the
        // window it draws into.
        OLVNET_StopPreview(preview);
        say(tally.SummaryLine(PictureTally::Clock::now()));
        takeSnapshot(port, options);
    }
    closePlayer(port);
    ui::DestroyWindow(window);
    // True as soon as the preview started, even if no picture was decoded; run() turns this into
    // exit status 0.
    return preview != nullptr;
}

int run(const Options& options) {
    if (!hostResolves(options.host)) {
        return 1;
    }
    OLVNET_HANDLE session = login(options);
    if (!session) {
        return 1;
    }
    const bool shown = view(options, session);
    // Reached whether or not view() succeeded, so each successful login is matched by a logout.
    OLVNET_Logout(session);
    return shown ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    switch (liveview::ParseOptions(argc, argv, &options, &error)) {
        case liveview::ParseOutcome::kHelp:
            liveview::PrintUsage(stdout);
            return 0;
        case liveview::ParseOutcome::kError:
            complain(error + " (liveview --help lists the options)");
            return 2;
        case liveview::ParseOutcome::kRun:
            break;
    }
    handleSignals(onSignal);
    return run(options);
}
