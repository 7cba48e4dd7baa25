// Helpers of the audio tests: a private temporary folder, files, the ffmpeg
// command line as an independent peer, PCM conversions and signal measures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace audio_test {

using Bytes = std::vector<uint8_t>;

using TempDir = test_support::TempDir;

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);
// A committed fixture of tests/fixtures/audio.
Bytes Fixture(const std::string& name);

// Runs ffmpeg quietly with the arguments; true when it succeeds.
bool Ffmpeg(const std::string& arguments);
// ffmpeg's decode of a file to 16-bit little-endian PCM with the given
// channel count (empty on failure).
Bytes FfmpegDecode(const std::string& input, int channels, const std::string& inputFormat = "");

Bytes ToBytes(const std::vector<int16_t>& samples);
std::vector<int16_t> ToSamples(const Bytes& bytes);
// A voiced, speech-like signal (the fixtures' signal) at 8 kHz, in samples.
std::vector<int16_t> VoicedSignal(int samples);
// Signal-to-noise ratio in dB of `actual` against `expected`, after shifting
// `actual` by the lag (0 to maxLag samples) that fits best.
double SnrDb(const std::vector<int16_t>& expected, const std::vector<int16_t>& actual,
             int maxLag = 0);

// A copy of bytes that ends where an unreadable page begins: a decoder that
// reads past them faults (the libraries are not instrumented).
class BytesBeforeAGuardPage {
public:
    explicit BytesBeforeAGuardPage(const Bytes& bytes);
    ~BytesBeforeAGuardPage();
    BytesBeforeAGuardPage(const BytesBeforeAGuardPage&) = delete;
    BytesBeforeAGuardPage& operator=(const BytesBeforeAGuardPage&) = delete;
    // Null when the pages could not be mapped.
    const uint8_t* data() const { return data_; }

private:
    size_t page_;
    uint8_t* map_ = nullptr;
    uint8_t* data_ = nullptr;
};

// Correlation (-1 to 1) of the loudness of 20 ms blocks of two signals at
// 8 kHz: how well one follows the other's envelope.
double EnvelopeCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b);

}  // namespace audio_test
