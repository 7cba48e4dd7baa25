// Output and capture through SDL2 itself, with its disk and dummy drivers:
// bytes queued for output land in a file, bytes in a file come back captured.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/audio/backend.h"
#include "platform/base/clock.h"

namespace platform::audio {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A pattern with no zero bytes, so it cannot be mistaken for silence.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>(1 + (i * 7) % 250);
    }
    return bytes;
}

bool Contains(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

class SdlDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("lumo_audio_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);
        setenv("SDL_DISKAUDIOFILE", (dir_ / "out.raw").c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", (dir_ / "in.raw").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("SDL_AUDIODRIVER");
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(SdlDiskTest, QueuedOutputReachesTheDevice) {
    const auto block = Pattern(16000);
    {
        auto device = OpenDefaultOutput(PcmFormat{1, 16, 8000});
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(device->Queue(block.data(), static_cast<uint32_t>(block.size())));
        EXPECT_EQ(device->PendingBytes(), block.size()) << "paused: nothing is taken";
        ASSERT_TRUE(device->Resume());
        for (int i = 0; i < 2000 && device->PendingBytes() > 0; ++i) {
            SleepMs(5);
        }
        ASSERT_EQ(device->PendingBytes(), 0u);
        // The device writes what it took before it closes.
        for (int i = 0; i < 2000 && !Contains(ReadFile(dir_ / "out.raw"), block); ++i) {
            SleepMs(5);
        }
    }
    EXPECT_TRUE(Contains(ReadFile(dir_ / "out.raw"), block));
}

TEST_F(SdlDiskTest, ResetDropsWhatIsQueued) {
    auto device = OpenDefaultOutput(PcmFormat{1, 16, 8000});
    ASSERT_NE(device, nullptr);
    const auto block = Pattern(4000);
    device->Queue(block.data(), 4000);
    device->Reset();
    EXPECT_EQ(device->PendingBytes(), 0u);
}

TEST_F(SdlDiskTest, CaptureReadsTheRecordedBytesInFrames) {
    const auto recorded = Pattern(8000);
    {
        std::ofstream in(dir_ / "in.raw", std::ios::binary);
        in.write(reinterpret_cast<const char*>(recorded.data()), recorded.size());
    }
    auto device = OpenDefaultCapture(PcmFormat{1, 16, 8000});
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->Start());
    std::vector<uint8_t> got;
    uint8_t frame[320];
    for (int i = 0; i < 4000 && got.size() < recorded.size(); ++i) {
        if (device->ReadFrame(frame, sizeof frame)) {
            got.insert(got.end(), frame, frame + sizeof frame);
        } else {
            SleepMs(2);
        }
    }
    device->Stop();
    ASSERT_GE(got.size(), recorded.size());
    got.resize(recorded.size());
    EXPECT_EQ(got, recorded);
}

TEST(SdlDummy, OpensAndClosesRepeatedly) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (int i = 0; i < 3; ++i) {
        auto out = OpenDefaultOutput(PcmFormat{2, 16, 44100});
        ASSERT_NE(out, nullptr);
        EXPECT_TRUE(out->Pause());
        EXPECT_TRUE(out->Resume());
    }
    unsetenv("SDL_AUDIODRIVER");
}

// An open device leaves the process's signals alone: SIGTERM and SIGINT still
// end it, while it plays or while it records.
struct SignalCase {
    const char* name;
    int signal;
    bool capture;
};

// Opens a device of the case's kind and raises its signal: a process that
// goes on past the signal exits with 0, one that cannot open exits with 2.
[[noreturn]] void OpenAndRaise(const SignalCase& c) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const PcmFormat format{1, 16, 8000};
    std::unique_ptr<OutputDevice> output;
    std::unique_ptr<CaptureDevice> input;
    if (c.capture) {
        input = OpenDefaultCapture(format);
    } else {
        output = OpenDefaultOutput(format);
    }
    if (!output && !input) {
        _exit(2);
    }
    raise(c.signal);
    _exit(0);
}

void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.name;
}

class SdlSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SdlSignals, StillEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(OpenAndRaise(GetParam()), ::testing::KilledBySignal(GetParam().signal), "");
}

INSTANTIATE_TEST_SUITE_P(Devices, SdlSignals,
                         ::testing::Values(SignalCase{"TermPlaying", SIGTERM, false},
                                           SignalCase{"IntPlaying", SIGINT, false},
                                           SignalCase{"TermRecording", SIGTERM, true},
                                           SignalCase{"IntRecording", SIGINT, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform::audio
