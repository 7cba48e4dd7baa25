// The multiplexer and demultiplexer against ffprobe and ffmpeg as
// independent peers, with the committed H.264, H.265 and G.711 fixtures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/engine/codec_codes.h"
#include "player/engine/frame_to_ts_converter.h"
#include "player/engine/media_frame.h"
#include "player/engine/ts_demuxer.h"
#include "tests/player/engine_fixtures.h"

namespace {

using player_test::AccessUnit;
using player_test::FixturePath;
using player_test::MakeFrame;
using player_test::ReadFile;
using player_test::RunCommand;
using player_test::TempDir;
using player_test::WriteFile;

// The step between pictures, 40 ms or 25 pictures a second. It has to agree with the 3600 ticks
// per picture expected from ffprobe and with the -framerate 25 given to ffmpeg below.
constexpr int64_t kFrameMicros = 40000;
constexpr size_t kAudioFrameBytes = 320;  // 40 ms of 8 kHz G.711

// The fixtures twice over: cut into frames to feed the converter, and uncut, as the bytes the
// streams must add up to again when a peer reads them back.
struct Media {
    std::vector<AccessUnit> video;
    std::vector<std::string> audio;
    std::string videoBytes;
    std::string audioBytes;
};

Media LoadMedia(bool hevc) {
    Media media;
    media.videoBytes = ReadFile(FixturePath(hevc ? "video.h265" : "video.h264"));
    media.video = player_test::SplitAccessUnits(media.videoBytes, hevc);
    media.audioBytes = ReadFile(FixturePath("audio.g711a"));
    // substr stops at the end of the data, so a length that is no multiple of 320 leaves a shorter
    // last frame. No byte is dropped, and the frames joined again equal audioBytes.
    for (size_t at = 0; at < media.audioBytes.size(); at += kAudioFrameBytes) {
        media.audio.push_back(media.audioBytes.substr(at, kAudioFrameBytes));
    }
    return media;
}

// Writes the media as the recorder does: every frame through the converter,
// video and audio interleaved at 40 ms steps.
std::string WriteTs(const Media& media, int videoCodec) {
    FrameToTSConverter converter;
    std::string ts;
    // The pointer starts as null for each frame, so a conversion that hands out nothing appends
    // nothing. The packets are copied into ts before the next frame goes in.
    auto add = [&](const MediaFrame& frame) {
        MediaFrame* packets = nullptr;
        EXPECT_EQ(converter.convert(frame, &packets), 0);
        if (packets) {
            ts.append(reinterpret_cast<const char*>(packets->getData()), packets->getDataLength());
        }
    };
    // Runs to the end of the longer stream, and the checks inside let the shorter one finish
    // early. Picture and sound of one step share a time, with the picture first: step 2 gives both
    // 80000.
    for (size_t i = 0; i < media.video.size() || i < media.audio.size(); ++i) {
        int64_t micros = static_cast<int64_t>(i) * kFrameMicros;
        if (i < media.video.size()) {
            add(*MakeFrame(media.video[i].bytes, media::kVideo, videoCodec, media.video[i].key,
                           static_cast<int>(i), micros));
        }
        if (i < media.audio.size()) {
            add(*MakeFrame(media.audio[i], media::kAudio, codec::kG711A, false, 0, micros));
        }
    }
    return ts;
}

// The bytes of ffprobe's -show_data dumps ("00000000: d5e0 919e ...  ascii").
std::string ParseHexDump(const std::string& text) {
    std::string bytes;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Without a last newline, at jumps to the end of the text, which ends the loop.
        at = end == std::string::npos ? text.size() : end + 1;
        // Keeps dump lines only: eight offset digits, a colon and a space. Other ffprobe output,
        // such as the section marks and the key=value lines, is skipped. The length test comes
        // first, so that positions 8 and 9 exist.
        if (line.size() < 10 || line[8] != ':' || line[9] != ' ') {
            continue;
        }
        std::string hex;
        // Sixteen bytes fill 40 columns: eight groups of four digits, each with a space after it.
        // Reading further would take in the ASCII column, where letters such as "a" would pass for
        // digits.
        for (char c : line.substr(10, 40)) {
            if (c != ' ') {
                hex += c;
            }
        }
        // Two digits make a byte, so "d5e0" gives 0xd5 and 0xe0. A single digit left over is
        // ignored.
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
    }
    return bytes;
}

// ffprobe's csv lines without the empty side-data lines and trailing commas.
std::string CsvLines(const std::string& text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // When no newline is left, end is npos, and npos - at is still at least as long as the
        // remaining text, so substr takes all of it.
        std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        // "3600,3600,K_," becomes "3600,3600,K_", while a line of nothing but commas becomes empty
        // and is dropped below.
        while (!line.empty() && line.back() == ',') {
            line.pop_back();
        }
        if (!line.empty()) {
            out += line + "\n";
        }
    }
    return out;
}

// Runs each test once per codec: the parameter is true for H.265 and false for H.264.
class TsPeerTest : public testing::TestWithParam<bool> {
protected:
    bool hevc() const { return GetParam(); }
    // Serves both as the codec name ffprobe prints and as the name of ffmpeg's raw output format.
    const char* codecName() const { return hevc() ? "hevc" : "h264"; }
    TempDir dir_;
};

TEST_P(TsPeerTest, FfprobeSeesTheStreamsAndTimes) {
    Media media = LoadMedia(hevc());
    // Fatal, because the next line indexes the first picture and the expected packet list rests on
    // these units.
    ASSERT_EQ(media.video.size(), 30u);
    ASSERT_TRUE(media.video[0].key);
    std::string path = dir_.file("out.ts");
    // Any code of the family goes out as the standard stream type.
    WriteFile(path, WriteTs(media, hevc() ? codec::kH265D3d11 : codec::kH264Dxva2));

    std::string streams;
    ASSERT_TRUE(
        RunCommand("ffprobe -v error -show_entries stream=codec_name,codec_type,"
                   "codec_tag,time_base,width,height -of csv=p=0 " +
                       path,
                   &streams));
    // ffprobe prints the fields in its own order, not in the order asked for, so the size stands
    // before the time base. For H.264 the text sought is "h264,video,0x001b,64,64,1/90000".
    EXPECT_NE(streams.find(std::string(codecName()) + ",video,0x00" + (hevc() ? "24" : "1b") +
                           ",64,64,1/90000"),
              std::string::npos)
        << streams;
    // G.711 travels as the private stream type 0xf1.
    EXPECT_NE(streams.find("0x00f1"), std::string::npos) << streams;

    std::string packets;
    ASSERT_TRUE(
        RunCommand("ffprobe -v error -select_streams v -show_entries "
                   "packet=pts,dts,flags -of csv=p=0 " +
                       path,
                   &packets));
    std::string expected;
    for (size_t i = 0; i < media.video.size(); ++i) {
        // 40 ms on the 90 kHz clock are 3600 ticks, so picture 2 is due at 7200. Equal pts and dts
        // mean no reordering, and the first picture must stay at 0, without a start offset.
        std::string t = std::to_string(i * 3600);
        expected += t + "," + t + "," + (media.video[i].key ? "K_" : "__") + "\n";
    }
    EXPECT_EQ(CsvLines(packets), expected);
}

TEST_P(TsPeerTest, FfmpegCopiesTheElementaryStreamsBackUnchanged) {
    Media media = LoadMedia(hevc());
    std::string path = dir_.file("out.ts");
    WriteFile(path, WriteTs(media, hevc() ? codec::kH265Own : codec::kH264));
    std::string video = dir_.file("video.es");
    // Stream copy avoids re-encoding, so the output can be compared byte for byte with the
    // fixture.
    ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -i " + path + " -map 0:v -c copy -f " +
                           codecName() + " " + video));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binary streams.
    EXPECT_TRUE(ReadFile(video) == media.videoBytes);
    // ffmpeg does not copy a private stream type; ffprobe shows its packets.
    std::string dump;
    ASSERT_TRUE(
        RunCommand("ffprobe -v error -select_streams 1 -show_packets -show_data " + path, &dump));
    EXPECT_TRUE(ParseHexDump(dump) == media.audioBytes);
}

// TS made by ffmpeg: the demultiplexer hands out the same access units.
TEST_P(TsPeerTest, DemultiplexesWhatFfmpegWrites) {
    Media media = LoadMedia(hevc());
    std::string path = dir_.file("ffmpeg.ts");
    ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -framerate 25 -i " +
                           FixturePath(hevc() ? "video.h265" : "video.h264") +
                           " -c copy -f mpegts " + path));
    std::string ts = ReadFile(path);
    TSDemuxer demuxer;
    MediaFrame frame;
    std::vector<AccessUnit> got;
    size_t offset = 0;
    // The offset moves on by what each call consumed, also on the call that returns 0 and ends the
    // loop. The bytes are copied out at once because the same frame object is passed to the next
    // call.
    for (;;) {
        int consumed = 0;
        uint16_t pid = demuxer.demuxFrame(reinterpret_cast<const uint8_t*>(ts.data()) + offset,
                                          static_cast<int>(ts.size() - offset), &consumed, &frame);
        offset += consumed;
        if (pid == 0) {
            break;
        }
        got.push_back(
            {std::string(reinterpret_cast<const char*>(frame.getData()), frame.getDataLength()),
             frame.getFrameType() == 1});
        EXPECT_EQ(frame.getMediaType(), media::kVideo);
        EXPECT_EQ(frame.getCodecType(), hevc() ? codec::kH265Own : codec::kH264);
    }
    // A picture's end shows only when the next one begins, so the last one can still be held when
    // the input runs out. A nonzero answer means that flush has filled the frame.
    if (demuxer.flush(&frame) != 0) {
        got.push_back(
            {std::string(reinterpret_cast<const char*>(frame.getData()), frame.getDataLength()),
             frame.getFrameType() == 1});
    }
    // ffmpeg may leave a zero of the next start code with the previous
    // picture: the frames must add up to the stream and match in number,
    // kind and (within that byte) size.
    ASSERT_EQ(got.size(), media.video.size());
    std::string joined;
    for (size_t i = 0; i < got.size(); ++i) {
        joined += got[i].bytes;
        EXPECT_EQ(got[i].key, media.video[i].key) << i;
        // The sizes are made signed before subtracting: 99 - 100 in size_t would wrap to a huge
        // number instead of giving -1.
        EXPECT_LE(std::abs(static_cast<long>(got[i].bytes.size()) -
                           static_cast<long>(media.video[i].bytes.size())),
                  1)
            << i;
    }
    EXPECT_TRUE(joined == media.videoBytes);
}

// The names replace the default index, so that a failure report shows the codec.
INSTANTIATE_TEST_SUITE_P(Codecs, TsPeerTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "H265" : "H264");
                         });

}  // namespace
