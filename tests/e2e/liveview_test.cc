// The live viewer (tools/liveview) as a user meets it: its messages against the
// device simulator, a closed port, an unresolvable name and a silent device;
// its picture on a private X server; its options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/viewer_process.h"
#include "tests/netsdk/support/devicesim_fixture.h"
#include "tests/platform/display_test_util.h"
#include "tests/platform/display_xvfb.h"
#include "tests/support/files.h"

namespace {

using devicesim::Json;
using e2e::ViewerProcess;
using platform::Point;
using platform::Size;
using platform::display::LoadPng;
using platform::display::RunCommand;
using platform::display::Surface;
using platform::display::TempPath;
using platform::display::XvfbSession;

// What the viewer is expected to print about the simulated device once it has logged in.
constexpr const char* kDevice = "device SIMDEV-000000001 (V1.0.4.3-build:20250717000000)";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The running totals of the "R pictures/s, N in all" lines.
std::vector<int> RunningTotals(const std::vector<std::string>& lines) {
    std::vector<int> totals;
    for (const std::string& line : lines) {
        double rate = 0;
        int total = 0;
        // Seven characters for %7s and the terminating zero.
        char tail[8] = {};
        // All three values must be read and the last word must be "all": "24.9 pictures/s, 125 in
        // all" yields 125. The summary line begins with a word, so reading the rate fails and it
        // is passed over.
        if (std::sscanf(line.c_str(), "%lf pictures/s, %d in %7s", &rate, &total, tail) == 3 &&
            std::string(tail) == "all") {
            totals.push_back(total);
        }
    }
    return totals;
}

// Waits for a per-second line whose running total is above zero.
bool WaitForPictures(ViewerProcess& viewer) {
    // Lines with a total of zero may come first while no picture has been decoded, so it keeps
    // waiting until a total is positive or WaitForLine gives up.
    while (viewer.WaitForLine(" in all")) {
        const std::vector<int> totals = RunningTotals(viewer.lines());
        if (!totals.empty() && totals.back() > 0) {
            return true;
        }
    }
    return false;
}

// "liveview: N pictures in T s": N, or -1 without that line.
int SummaryTotal(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        int total = 0;
        double seconds = 0;
        // Needs both numbers, so a cut-off line does not count. Answering -1 for a missing line
        // keeps it apart from a summary of 0 pictures.
        if (std::sscanf(line.c_str(), "liveview: %d pictures in %lf s", &total, &seconds) == 2) {
            return total;
        }
    }
    return -1;
}

// Compares whole lines, so extra text before or after the message fails, where Contains would
// accept it.
bool HasLine(const std::vector<std::string>& lines, const std::string& wanted) {
    for (const std::string& line : lines) {
        if (line == wanted) {
            return true;
        }
    }
    return false;
}

// Answers codec, width and height as one line, such as "bmp,352,288" with its line break. The path
// goes into the command unquoted and must not contain blanks.
std::string ProbeImage(const std::string& path) {
    return RunCommand("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
                      path);
}

// Runs the viewer against the device simulator of the base class. Stream chooses what the
// simulator sends, and Args supplies the port and password that let the viewer log in.
class LiveViewTest : public devicesim::DeviceSimTest {
protected:
    std::string Target() const { return "127.0.0.1:" + std::to_string(sim_port()); }
    // The test's own options come last, so a second --password follows the right one; the
    // wrong-password case relies on the later one counting.
    std::vector<std::string> Args(std::vector<std::string> more) const {
        std::vector<std::string> args = {"--port", std::to_string(sim_port()), "--password",
                                         "123456"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    void Stream(const char* fixture) {
        // Looped, so that a short fixture does not run out while the viewer is still being
        // watched.
        Expect(sim().Call("set_stream", Json::Object({{"source", fixture}, {"loop", true}})));
    }
};

TEST_F(LiveViewTest, NamesTheDeviceItsVideoAndRunningTotalsThenWritesASnapshot) {
    // For each stored stream, the line that names the video and what ffprobe must say about the
    // snapshot, whose size is that of the picture.
    const struct {
        const char* fixture;
        const char* video;
        const char* image;
    } cases[] = {
        {"h264_cif", "liveview: video H.264, 352x288", "bmp,352,288\n"},
        {"h265_cif", "liveview: video H.265, 352x288", "bmp,352,288\n"},
        {"mjpeg_qcif", "liveview: video MJPEG, 176x144", "bmp,176,144\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        Stream(c.fixture);
        const std::string snapshot = TempPath(std::string(c.fixture) + ".bmp");
        ViewerProcess viewer(LIVEVIEW_PROGRAM, Args({"--snapshot", snapshot}));
        // Interrupting only after a picture has been counted guarantees that there is one to save.
        ASSERT_TRUE(WaitForPictures(viewer)) << viewer.output();
        viewer.Interrupt();
        // An interrupt while the stream is showing is a normal end with status 0, unlike one
        // during the login.
        ASSERT_EQ(viewer.Finish(), 0) << viewer.output();

        const std::vector<std::string> lines = viewer.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "liveview: logging in to " + Target() + " as admin");
        EXPECT_TRUE(HasLine(lines, std::string("liveview: ") + kDevice + " at " + Target() +
                                       ", channel 0, stream 0, window in memory"))
            << viewer.output();
        EXPECT_TRUE(HasLine(lines, c.video)) << viewer.output();
        const std::vector<int> totals = RunningTotals(lines);
        EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end())) << viewer.output();
        // More pictures may arrive between the last per-second line and the end, so the summary
        // may be higher but never lower. The list cannot be empty here, as WaitForPictures found a
        // total in it.
        EXPECT_GE(SummaryTotal(lines), totals.back()) << viewer.output();
        EXPECT_TRUE(HasLine(lines, "liveview: snapshot " + snapshot)) << viewer.output();
        EXPECT_EQ(ProbeImage(snapshot), c.image);
        std::remove(snapshot.c_str());
    }
}

TEST_F(LiveViewTest, NoSnapshotIsAttemptedWhenNothingWasDecoded) {
    Stream("alaw");  // sound only
    const std::string snapshot = TempPath("nothing.bmp");
    ViewerProcess viewer(LIVEVIEW_PROGRAM, Args({"--snapshot", snapshot}));
    // WaitForPictures would not do here, since the total stays at zero; the first per-second line
    // is enough to show that the viewer is past the login.
    ASSERT_TRUE(viewer.WaitForLine(" in all")) << viewer.output();
    viewer.Interrupt();
    ASSERT_EQ(viewer.Finish(), 0) << viewer.output();
    const std::vector<std::string> lines = viewer.lines();
    // Zero and not -1: the summary is printed even when there was nothing to show.
    EXPECT_EQ(SummaryTotal(lines), 0) << viewer.output();
    EXPECT_TRUE(HasLine(lines, "liveview: no picture was decoded, so no snapshot is written"))
        << viewer.output();
    EXPECT_FALSE(Contains(viewer.output(), "liveview: snapshot")) << viewer.output();
    // A non-zero answer from access means that no file was left at the path.
    EXPECT_NE(access(snapshot.c_str(), F_OK), 0);
}

TEST_F(LiveViewTest, FailedLoginsNameTheirCause) {
    // A label longer than 63 characters cannot be put in a DNS query: the name
    // fails to resolve without any query leaving the machine.
    const std::string unresolvable = std::string(70, 'n') + ".invalid";
    // The message is looked for as a part of the output. The one for the unresolvable host stops
    // at its opening bracket, so the reason that follows may differ from system to system.
    const struct {
        const char* what;
        const char* accept;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"wrong password",
         "normal",
         {"--password", "wrong"},
         "liveview: login to " + Target() +
             " failed: wrong user or password (NETERR_BAD_CREDENTIALS, 0x80008f0b)"},
        {"unresolvable host",
         "normal",
         {"--host", unresolvable},
         "liveview: host not found: " + unresolvable + " ("},
        {"closed port",
         "refuse",
         {},
         "liveview: login to " + Target() +
             " failed: connection refused or host unreachable (NETERR_CONNECT, 0x80008f04)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for every case, because the simulator keeps its mode from one viewer to the next.
        Expect(sim().Call("set_accept", Json::Object({{"mode", c.accept}})));
        ViewerProcess viewer(LIVEVIEW_PROGRAM, Args(c.args));
        EXPECT_EQ(viewer.Finish(), 1) << viewer.output();
        EXPECT_TRUE(Contains(viewer.output(), c.message)) << viewer.output();
        // A login that fails must not lead on to the snapshot step, not even to the message that
        // none is written.
        EXPECT_FALSE(Contains(viewer.output(), "snapshot")) << viewer.output();
        EXPECT_FALSE(Contains(viewer.output(), "invalid argument")) << viewer.output();
    }
}

TEST_F(LiveViewTest, ALoginThatIsNeverAnsweredReportsProgressThenNoAnswer) {
    // The simulator accepts the connection but leaves the login command without a reply, so only
    // the viewer's own time-out can end the attempt.
    Expect(sim().Call("set_handler", Json::Object({{"command", 101}, {"action", "none"}})));
    ViewerProcess viewer(LIVEVIEW_PROGRAM, Args({}));
    EXPECT_TRUE(viewer.WaitForLine("liveview: still waiting for " + Target() + " to answer (1 s)"))
        << viewer.output();
    // Finish waits for the viewer to end by itself; nothing interrupts it in this test.
    EXPECT_EQ(viewer.Finish(), 1) << viewer.output();
    EXPECT_TRUE(
        Contains(viewer.output(), "liveview: login to " + Target() +
                                      " failed: no answer from the device in time (NETERR_TIMEOUT, "
                                      "0x80008f06)"))
        << viewer.output();
}

// The login cannot be cancelled, so the viewer ends at once instead of waiting
// for the device's time-out (it ran on to "no answer" before).
TEST_F(LiveViewTest, CtrlCDuringALoginThatIsNeverAnsweredEndsTheViewerAtOnce) {
    Expect(sim().Call("set_handler", Json::Object({{"command", 101}, {"action", "none"}})));
    ViewerProcess viewer(LIVEVIEW_PROGRAM, Args({}));
    // The progress line proves that the login is under way, so the interrupt cannot strike before
    // it has begun.
    ASSERT_TRUE(viewer.WaitForLine("liveview: still waiting for " + Target() + " to answer (1 s)"))
        << viewer.output();
    viewer.Interrupt();
    // The shell's convention for a process ended by a signal: 128 + 2 = 130, the status that the
    // help text lists.
    EXPECT_EQ(viewer.Finish(), 128 + SIGINT) << viewer.output();
    EXPECT_TRUE(Contains(viewer.output(), "liveview: interrupted while logging in\n"))
        << viewer.output();
    // Had the viewer stayed for the time-out, this message would have appeared.
    EXPECT_FALSE(Contains(viewer.output(), "no answer")) << viewer.output();
}

// Needs no simulator, because the viewer prints its help and ends with 0 without logging in.
TEST(LiveViewOptions, HelpShowsEveryOptionWithItsDefaultAndTheSimulatorsAccount) {
    ViewerProcess viewer(LIVEVIEW_PROGRAM, {"--help"});
    EXPECT_EQ(viewer.Finish(), 0);
    for (const char* part :
         {"--host ADDRESS", "(default 127.0.0.1)", "--port N", "(default 8000)", "--user NAME",
          "(default admin)", "--password TEXT", "(default empty)", "--channel N", "--stream N",
          "--size WxH", "(default: the first picture's size)", "--seconds N", "--snapshot FILE",
          "(default liveview-snapshot.bmp)", "user admin with\npassword 123456",
          // The exit codes, each of which a test below sees.
          "Exit status: 0 the stream was shown", "1 the host was not found, the login failed",
          "2 an option was wrong", "130 Ctrl-C during the login"}) {
        EXPECT_TRUE(Contains(viewer.output(), part)) << part << "\n" << viewer.output();
    }
}

TEST(LiveViewOptions, BadOptionsAreNamed) {
    // Each value breaks one rule: trailing letters, below or above the range, a zero width, a
    // negative time, an unknown name, a missing value. "80x" must not pass as 80.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--port", "80x"}, "liveview: --port takes a number from 1 to 65535"},
        {{"--port", "0"}, "liveview: --port takes a number from 1 to 65535"},
        // The protocol carries one byte: 256 would show channel 0.
        {{"--channel", "256"}, "liveview: --channel takes a number from 0 to 255"},
        {{"--size", "0x576"}, "liveview: --size takes WIDTHxHEIGHT"},
        {{"--seconds", "-1"}, "liveview: --seconds takes a number"},
        {{"--colour", "red"}, "liveview: unknown option --colour"},
        {{"--host"}, "liveview: --host needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ViewerProcess viewer(LIVEVIEW_PROGRAM, c.args);
        EXPECT_EQ(viewer.Finish(), 2) << viewer.output();
        EXPECT_TRUE(Contains(viewer.output(), c.message)) << viewer.output();
        // The options are checked before anything else, so a wrong one never leads to a
        // connection.
        EXPECT_FALSE(Contains(viewer.output(), "logging in")) << viewer.output();
    }
}

// make run's path: the demonstration script, its simulator and the viewer on X11.

// Every picture of the fixture as ffmpeg decodes and scales it, packed BGR24.
std::vector<uint8_t> ffmpegPictures(const std::string& fixture, Size size) {
    // The pictures follow each other without gaps, so picture n starts at n × width × height × 3;
    // at 528 × 432 one takes 684288 bytes.
    return test_support::commandOutput(
        "ffmpeg -v error -i " + fixture + " -vf scale=" + std::to_string(size.width) + ":" +
        std::to_string(size.height) + ":flags=bilinear -pix_fmt bgr24 -f rawvideo -");
}

// Mean difference per channel, from 0 for equal pictures to 255. It reads the screenshot from its
// top left corner, so the window has to lie there and the screenshot must be at least as large as
// size.
double meanDifference(const Surface& shot, const uint8_t* picture, Size size) {
    double sum = 0;
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const uint32_t shown = shot.PixelAt(Point{x, y});
            const uint8_t* want = picture + (static_cast<size_t>(y) * size.width + x) * 3;
            for (int c = 0; c < 3; ++c) {
                // Byte 0 of a BGR24 pixel is blue, which sits in the lowest bits of the
                // screenshot's value, and so on up to red.
                sum += std::abs(static_cast<int>((shown >> (8 * c)) & 0xff) - want[c]);
            }
        }
    }
    return sum / (static_cast<double>(size.width) * size.height * 3);
}

// The simulator's video that run_demo.py is told to stream (none: its default),
// the fixture file behind it and its picture size, and the window size given
// with --size (none: the window takes the first picture's size).
struct RunCase {
    const char* name;
    const char* video;
    const char* file;
    Size picture;
    Size given;

    // A width of 0 stands for no given size, which is what an empty initialiser leaves.
    Size window() const { return given.width ? given : picture; }
};

// Found by GoogleTest when it prints a parameter; without it a failure would show the struct as
// raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

// The parameter carries everything that differs between the runs, so a new video or window size
// needs only another RunCase.
class LiveViewRun : public testing::TestWithParam<RunCase> {};

TEST_P(LiveViewRun, TheWindowShowsTheDevicesPictureAndTheSnapshotIsWrittenOnExit) {
    if (!XvfbSession::Available()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    const RunCase& run = GetParam();
    const Size window = run.window();
    // Wide and high enough for the largest window tried, 1280 × 720, so no part of a picture is
    // cut off.
    XvfbSession server(Size{1280, 800});
    ASSERT_TRUE(server.ok());
    const std::string snapshot = TempPath("liveview-snapshot.bmp");
    // The process started is the Python script, which is told which viewer to run; the exit status
    // checked at the end is therefore the script's.
    std::vector<std::string> args = {std::string(LUMO_SOURCE_DIR) + "/tools/liveview/run_demo.py",
                                     "--viewer", LIVEVIEW_PROGRAM, "--snapshot", snapshot};
    if (run.given.width) {
        args.insert(args.end(),
                    {"--size", std::to_string(window.width) + "x" + std::to_string(window.height)});
    }
    if (*GetParam().video) {
        args.insert(args.end(), {"--video", GetParam().video});
    }
    // The display name leads the viewer to the private server, and LUMO_DISPLAY selects X11
    // instead of the window in memory used by the tests above.
    ViewerProcess viewer(LUMO_PYTHON, args,
                         {"DISPLAY=" + server.display_name(), "LUMO_DISPLAY=x11"});
    ASSERT_TRUE(WaitForPictures(viewer)) << viewer.output();
    const std::vector<uint8_t> pictures =
        ffmpegPictures(test_support::fixturePath("netsdk", run.file), window);
    const size_t pictureBytes = static_cast<size_t>(window.width) * window.height * 3;
    ASSERT_GT(pictures.size(), 0u);
    // A remainder would mean that ffmpeg scaled to another size or stopped within a picture, and
    // the offsets below would be wrong.
    ASSERT_EQ(pictures.size() % pictureBytes, 0u);
    // The shown picture is one of the fixture's, up to scaling and colour conversion,
    // and fills the window: a window of another size would show it scaled otherwise. A
    // window that takes the picture's size shows it once the next picture is drawn after the
    // resize, which a loaded machine can delay: the screen is read until it shows one.
    const std::string screen = TempPath("liveview-screen.png");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Starts at the largest possible difference, so at least one screenshot is taken.
    double best = 255;
    // Ends with the first screenshot that matches one picture closely, or after a minute, when the
    // check after the loop reports the best value reached.
    while (best >= 4.0 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(server.Screenshot(screen));
        const Surface shot = LoadPng(screen);
        ASSERT_FALSE(shot.IsNull());
        // Which picture is on the screen at that moment is unknown, because the stream runs on, so
        // each one in the fixture is tried.
        for (size_t at = 0; at < pictures.size(); at += pictureBytes) {
            best = std::min(best, meanDifference(shot, pictures.data() + at, window));
        }
    }
    EXPECT_LT(best, 4.0);
    viewer.Interrupt();
    EXPECT_EQ(viewer.Finish(), 0) << viewer.output();
    EXPECT_TRUE(Contains(viewer.output(), ", channel 0, stream 0, window on X11\n"))
        << viewer.output();
    // The snapshot keeps the picture's own size: 352 × 288 even when the window shows it at 528 ×
    // 432.
    EXPECT_EQ(ProbeImage(snapshot), "bmp," + std::to_string(run.picture.width) + "," +
                                        std::to_string(run.picture.height) + "\n");
    std::remove(screen.c_str());
    std::remove(snapshot.c_str());
}

// The CIF windows are the pictures' 352 × 288 one and a half times.
INSTANTIATE_TEST_SUITE_P(
    Videos, LiveViewRun,
    testing::Values(
        RunCase{"default", "", "h264_cif.264", {352, 288}, {528, 432}},
        RunCase{"h265_cif", "h265_cif", "h265_cif.265", {352, 288}, {528, 432}},
        RunCase{
            "h264_720p_in_a_window_of_its_size", "h264_720p", "h264_720p.264", {1280, 720}, {}}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
