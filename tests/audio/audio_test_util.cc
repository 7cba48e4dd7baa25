/*
 * Provides the signal, the conversions and the measures by which audio tests judge a codec's
 * result. Samples from VoicedSignal() can go through ToBytes() to a codec or a file, and decoded
 * bytes come back through ToSamples() to be measured. SnrDb() compares the waveforms sample by
 * sample, while EnvelopeCorrelation() looks only at loudness and so suits codecs that do not keep
 * the waveform. The functions share no state.
 */
#include "tests/audio/audio_test_util.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace audio_test {

Bytes ReadFile(const std::string& path) {
    return test_support::readFile(path);
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes Fixture(const std::string& name) {
    return ReadFile(test_support::fixturePath("audio", name));
}

bool Ffmpeg(const std::string& arguments) {
    // The line goes through the shell, so callers must quote their file names. With -y an existing
    // output is replaced, and closing off the input keeps ffmpeg from waiting for an answer.
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments + " </dev/null";
    return std::system(command.c_str()) == 0;
}

Bytes FfmpegDecode(const std::string& input, int channels, const std::string& inputFormat) {
    const std::string output = input + ".s16";
    // The format option has to stand before -i, since ffmpeg applies options to the file that
    // follows them.
    const std::string format = inputFormat.empty() ? "" : "-f " + inputFormat + " ";
    if (!Ffmpeg(format + "-i '" + input + "' -f s16le -acodec pcm_s16le -ac " +
                std::to_string(channels) + " '" + output + "'")) {
        return {};
    }
    return ReadFile(output);
}

Bytes ToBytes(const std::vector<int16_t>& samples) {
    Bytes bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

std::vector<int16_t> ToSamples(const Bytes& bytes) {
    // An odd last byte is dropped: five bytes give two samples.
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

std::vector<int16_t> VoicedSignal(int samples) {
    std::vector<int16_t> out(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const double t = i / 8000.0;
        // The four sines add up to at most 2.2 and the 3 Hz swell lies between 0.2 and 1, so after
        // the division by 2.2 the peak stays below 0.3 * 32,767, about 9,830, and cannot clip.
        const double v =
            0.3 * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)) *
            (std::sin(2 * M_PI * 140 * t) + 0.6 * std::sin(2 * M_PI * 700 * t) +
             0.4 * std::sin(2 * M_PI * 1220 * t) + 0.2 * std::sin(2 * M_PI * 2400 * t));
        out[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(v * 32767 / 2.2));
    }
    return out;
}

double SnrDb(const std::vector<int16_t>& expected, const std::vector<int16_t>& actual, int maxLag) {
    double best = -1000;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double signal = 0;
        double noise = 0;
        for (size_t i = 0; i < expected.size() && i + lag < actual.size(); ++i) {
            const double e = expected[i];
            const double d = e - actual[i + lag];
            signal += e * e;
            noise += d * d;
        }
        // An exact match has no noise to divide by and counts as 1,000 dB. Noise with a hundredth
        // of the signal's energy gives 20 dB.
        const double snr = noise == 0 ? 1000 : 10 * std::log10(signal / noise);
        best = std::max(best, snr);
    }
    return best;
}

double EnvelopeCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    std::vector<double> ra;
    std::vector<double> rb;
    // Only blocks of 160 samples that are complete in both signals count; a shorter rest is
    // ignored.
    for (size_t at = 0; at + 160 <= a.size() && at + 160 <= b.size(); at += 160) {
        double ea = 0;
        double eb = 0;
        for (size_t i = at; i < at + 160; ++i) {
            ea += double(a[i]) * a[i];
            eb += double(b[i]) * b[i];
        }
        ra.push_back(std::sqrt(ea / 160));
        rb.push_back(std::sqrt(eb / 160));
    }
    const double n = static_cast<double>(ra.size());
    double ma = 0;
    double mb = 0;
    for (size_t i = 0; i < ra.size(); ++i) {
        ma += ra[i] / n;
        mb += rb[i] / n;
    }
    double cov = 0;
    double va = 0;
    double vb = 0;
    for (size_t i = 0; i < ra.size(); ++i) {
        cov += (ra[i] - ma) * (rb[i] - mb);
        va += (ra[i] - ma) * (ra[i] - ma);
        vb += (rb[i] - mb) * (rb[i] - mb);
    }
    // A signal of constant loudness, or one without a full block, has no variance, and the result
    // is 0 instead of a division by zero.
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
}

BytesBeforeAGuardPage::BytesBeforeAGuardPage(const Bytes& bytes)
    : page_(size_t(sysconf(_SC_PAGESIZE))) {
    // Only one page lies before the guard, so longer input leaves data() null.
    if (bytes.size() > page_) {
        return;
    }
    void* map =
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        return;
    }
    map_ = static_cast<uint8_t*>(map);
    mprotect(map_ + page_, page_, PROT_NONE);
    // The copy is pushed against the guard page: with pages of 4,096 bytes, 100 bytes start at
    // offset 3,996, and reading one byte more faults.
    data_ = map_ + page_ - bytes.size();
    std::memcpy(data_, bytes.data(), bytes.size());
}

BytesBeforeAGuardPage::~BytesBeforeAGuardPage() {
    if (map_) {
        munmap(map_, 2 * page_);
    }
}

}  // namespace audio_test
