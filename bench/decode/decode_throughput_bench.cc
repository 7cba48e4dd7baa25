// Decode throughput of 1080p H.264 and H.265 through the player's decoder
// wrappers, against libavcodec itself (the decoder of `ffmpeg -threads 1`),
// both in this process on one thread: the ratio compares decoding with
// decoding, without ffmpeg's start-up or file reading.
//
// The streams are made here in a temporary folder (ffmpeg with libx264 and
// libx265). Before any time is reported, every picture the wrapper hands out
// is checked against the md5 that `ffmpeg -f framemd5` gives for it; a decoder
// that fails or disagrees fails its benchmark and the program's exit status.
// Each benchmark times both decoders three times and keeps the best of each.
// Counters: pictures a second of the wrapper and of libavcodec, and the
// wrapper's time over libavcodec's (below 1 is faster).
#include <benchmark/benchmark.h>
#include <sys/wait.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/md5.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "player/decode/h264_decoder.h"
#include "player/decode/h265_decoder.h"

namespace {

constexpr int kFrames = 120;
constexpr int kPlanarYuv420 = 11;  // DecodedPicture::format
// Pictures a decoder may still hold for reordering when the packets end.
constexpr size_t kMaxHeldBack = 16;

bool g_failed = false;

struct Command {
    int status = -1;
    std::string output;
};

Command run(const std::string& command) {
    Command result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return result;
    }
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        result.output.append(chunk, n);
    }
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

struct Stream {
    std::string path;
    AVCodecID codec = AV_CODEC_ID_NONE;
    std::vector<uint8_t> bytes;  // followed by 64 zero bytes
    std::vector<size_t> sizes;
    std::vector<std::string> md5s;  // of each picture, as ffmpeg decodes them
    std::string problem;            // why the stream cannot be used
};

// The last field of each framemd5 line.
std::vector<std::string> frameMd5s(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.rfind(',');
        if (line.empty() || line[0] == '#' || comma == std::string::npos) {
            continue;
        }
        const size_t start = line.find_first_not_of(' ', comma + 1);
        out.push_back(line.substr(start == std::string::npos ? line.size() : start));
    }
    return out;
}

std::vector<size_t> packetSizes(const std::string& text) {
    std::vector<size_t> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            out.push_back(std::strtoul(line.c_str(), nullptr, 10));
        }
    }
    return out;
}

Stream make(const std::string& folder, const std::string& encoder, const std::string& ext,
            AVCodecID codec) {
    Stream s;
    s.codec = codec;
    s.path = folder + "/decode_bench_1080p." + ext;
    const Command made =
        run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
            std::to_string(kFrames) + " -pix_fmt yuv420p -c:v " + encoder +
            " -preset fast -g 50 '" + s.path + "' 2>&1");
    const Command sizes =
        run("ffprobe -v error -show_entries packet=size -of csv=p=0 '" + s.path + "'");
    const Command md5s =
        run("ffmpeg -v error -nostdin -threads 1 -i '" + s.path + "' -f framemd5 - 2>/dev/null");
    if (made.status != 0 || sizes.status != 0 || md5s.status != 0) {
        s.problem = "ffmpeg could not make or decode the stream: " + made.output;
        return s;
    }
    std::ifstream in(s.path, std::ios::binary);
    s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    s.sizes = packetSizes(sizes.output);
    s.md5s = frameMd5s(md5s.output);
    size_t total = 0;
    for (size_t size : s.sizes) {
        total += size;
    }
    if (s.sizes.empty() || total != s.bytes.size() || s.md5s.size() != kFrames) {
        s.problem = "the stream's packets or pictures are not what ffmpeg made";
    }
    s.bytes.resize(s.bytes.size() + 64, 0);
    return s;
}

std::string pictureMd5(const DecodedPicture& picture, int width, int height) {
    std::unique_ptr<AVMD5, decltype(&av_free)> md5(av_md5_alloc(), &av_free);
    av_md5_init(md5.get());
    const int widths[3] = {width, (width + 1) / 2, (width + 1) / 2};
    const int heights[3] = {height, (height + 1) / 2, (height + 1) / 2};
    for (int p = 0; p < 3; ++p) {
        for (int y = 0; y < heights[p]; ++y) {
            av_md5_update(md5.get(),
                          picture.planes[p] + static_cast<ptrdiff_t>(y) * picture.strides[p],
                          widths[p]);
        }
    }
    uint8_t digest[16];
    av_md5_final(md5.get(), digest);
    char hex[33];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    }
    return hex;
}

// Every packet through the wrapper; the md5 of each picture into *md5s when
// given. The count of pictures, or -1 when the decoder does not open or hands
// out a picture that is not planar 4:2:0.
template <typename Decoder>
int decodeWithWrapper(const Stream& stream, std::vector<std::string>* md5s) {
    Decoder decoder;
    if (decoder.open(nullptr, 0, 0) != 0) {
        return -1;
    }
    int pictures = 0;
    size_t offset = 0;
    for (size_t size : stream.sizes) {
        DecodedPicture* picture = nullptr;
        if (decoder.decode(stream.bytes.data() + offset, static_cast<int>(size), &picture) == 0) {
            if (picture->format != kPlanarYuv420) {
                return -1;
            }
            ++pictures;
            benchmark::DoNotOptimize(picture->planes[0][0]);
            if (md5s) {
                md5s->push_back(pictureMd5(*picture, decoder.width(), decoder.height()));
            }
        }
        offset += size;
    }
    decoder.close();
    return pictures;
}

// The same packets through libavcodec directly, one thread, taking pictures as
// the wrapper does (no draining at the end). The count, or -1 on an error.
int decodeWithLibavcodec(const Stream& stream) {
    const AVCodec* codec = avcodec_find_decoder(stream.codec);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int pictures = -1;
    if (context && packet && frame) {
        context->thread_count = 1;
        if (avcodec_open2(context, codec, nullptr) == 0) {
            pictures = 0;
            size_t offset = 0;
            for (size_t size : stream.sizes) {
                packet->data = const_cast<uint8_t*>(stream.bytes.data() + offset);
                packet->size = static_cast<int>(size);
                offset += size;
                if (avcodec_send_packet(context, packet) < 0) {
                    pictures = -1;
                    break;
                }
                while (avcodec_receive_frame(context, frame) == 0) {
                    ++pictures;
                    benchmark::DoNotOptimize(frame->data[0][0]);
                }
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return pictures;
}

// Empty when the wrapper's pictures are ffmpeg's, else what differs.
template <typename Decoder>
std::string checkPictures(const Stream& stream) {
    std::vector<std::string> md5s;
    if (decodeWithWrapper<Decoder>(stream, &md5s) < 0) {
        return "the decoder failed";
    }
    if (md5s.size() > stream.md5s.size() || md5s.size() + kMaxHeldBack < stream.md5s.size()) {
        return "the decoder gave " + std::to_string(md5s.size()) + " pictures, ffmpeg " +
               std::to_string(stream.md5s.size());
    }
    for (size_t i = 0; i < md5s.size(); ++i) {
        if (md5s[i] != stream.md5s[i]) {
            return "picture " + std::to_string(i) + " differs from ffmpeg's";
        }
    }
    return "";
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void fail(benchmark::State& state, const std::string& why) {
    g_failed = true;
    state.SkipWithError(why.c_str());
}

template <typename Decoder>
void decodeStream(benchmark::State& state, const Stream& stream) {
    if (!stream.problem.empty()) {
        fail(state, stream.problem);
        return;
    }
    const std::string problem = checkPictures<Decoder>(stream);
    if (!problem.empty()) {
        fail(state, problem);
        return;
    }
    double ours = std::numeric_limits<double>::max();
    double theirs = std::numeric_limits<double>::max();
    int ourPictures = 0;
    int theirPictures = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ourPictures = decodeWithWrapper<Decoder>(stream, nullptr);
        const double ourSeconds = secondsSince(start);
        start = std::chrono::steady_clock::now();
        theirPictures = decodeWithLibavcodec(stream);
        const double theirSeconds = secondsSince(start);
        if (ourPictures <= 0 || theirPictures <= 0) {
            fail(state, "a decoder failed while being timed");
            return;
        }
        ours = std::min(ours, ourSeconds);
        theirs = std::min(theirs, theirSeconds);
        state.SetIterationTime(ourSeconds);
    }
    state.counters["pictures_per_second"] = ourPictures / ours;
    state.counters["libavcodec_pictures_per_second"] = theirPictures / theirs;
    state.counters["time_over_libavcodec"] = ours / theirs;
}

}  // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/decode_bench_XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("decode_throughput_bench: temporary folder");
        return 1;
    }
    static const Stream h264 = make(folder, "libx264", "264", AV_CODEC_ID_H264);
    static const Stream h265 =
        make(folder, "libx265 -x265-params log-level=error", "265", AV_CODEC_ID_HEVC);
    benchmark::RegisterBenchmark("H264Decoder_1080p",
                                 [](benchmark::State& s) { decodeStream<H264Decoder>(s, h264); })
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("H265Decoder_1080p",
                                 [](benchmark::State& s) { decodeStream<H265Decoder>(s, h265); })
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(h264.path.c_str());
    std::remove(h265.path.c_str());
    rmdir(folder);
    return g_failed ? 1 : 0;
}
