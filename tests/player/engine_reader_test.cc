/*
 * Writes recordings to a temporary directory and reads them back through AVFileReader, checking
 * what open measures, reading in order, seeking, stepping back to key frames and the result codes.
 * The parameterized tests run the same checks on both file formats with a large and a small
 * window, so that frames also have to be found across window borders. The other tests use files
 * made by hand: damaged, without key frames, or larger than 2 GiB. A reader needs its file type
 * before open, and the first and last frame numbers found there yield the count and the duration.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "player/engine/av_file_reader.h"
#include "player/engine/media_frame.h"
#include "tests/player/engine_fixtures.h"

namespace {

using player_test::OwnFormatBytes;
using player_test::OwnFormatRecording;
using player_test::OwnFrame;
using player_test::Payload;
using player_test::Recording;
using player_test::TempDir;
using player_test::TsRecording;
using player_test::WriteFile;

// 7520 bytes, a whole number of TS packets. It holds four complete own-format frames of 1540
// bytes, so a recording of 100 such frames needs more than twenty windows.
constexpr int kSmallWindow = 188 * 40;  // a few frames: many windows per file

// A copy of what a frame held, so that it can be compared after the reader has moved on to other
// data.
struct Read {
    int number;
    int media;
    bool key;
    std::string data;
};

// Reads every frame up to the end; fails the test when a frame repeats.
std::vector<Read> ReadAll(AVFileReader& reader, bool videoOnly = false) {
    std::vector<Read> frames;
    MediaFrame* frame = nullptr;
    int rc;
    // Any result other than 0 ends the loop, so the check behind it is needed to tell the end of
    // the data, -157, from a read error.
    while ((rc = videoOnly ? reader.nextVideoFrame(&frame) : reader.nextFrame(&frame)) == 0) {
        frames.push_back(
            {frame->getFrameNumber(), frame->getMediaType(), frame->getFrameType() == 1,
             std::string(reinterpret_cast<const char*>(frame->getData()), frame->getDataLength())});
    }
    EXPECT_EQ(rc, -157);
    return frames;
}

// The MPEG-TS buffer yields frames only from a key frame on, so a window
// must hold a group of pictures: small windows go with small pictures.
struct FormatCase {
    const char* name;
    int fileType;
    int window;
    // With a key frame every 10 frames, 1500 bytes need at least 9 packets, or 16920 bytes a
    // group, more than the small window. At 300 bytes a group fits, which is why that case uses
    // the smaller size.
    size_t videoBytes;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of FormatCase.
// Failures then show the name of the case instead of its raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class ReaderFormatTest : public testing::TestWithParam<FormatCase> {
protected:
    // Takes the recording by value and replaces its video size with that of the case; a videoBytes
    // set by a test has no effect.
    std::string write(Recording r) {
        r.videoBytes = GetParam().videoBytes;
        std::string path = dir_.file("rec");
        WriteFile(path, GetParam().fileType == AVFileReader::kTypeTs ? TsRecording(r)
                                                                     : OwnFormatRecording(r));
        return path;
    }
    std::unique_ptr<AVFileReader> open(const std::string& path) {
        auto reader = std::make_unique<AVFileReader>(GetParam().window);
        // The type has to be known before open, which checks it and measures the file with it.
        reader->setFileType(GetParam().fileType);
        EXPECT_EQ(reader->open(path.c_str()), 0);
        return reader;
    }
    bool ts() const { return GetParam().fileType == AVFileReader::kTypeTs; }

    TempDir dir_;
};

TEST_P(ReaderFormatTest, MeasuresTheFile) {
    Recording r;  // numbers 100..199, 25 per second
    std::string path = write(r);
    auto reader = open(path);
    EXPECT_EQ(reader->firstFrameNumber(), 100);
    EXPECT_EQ(reader->lastFrameNumber(), 199);
    EXPECT_EQ(reader->frameCount(), 100);
    // 100 frames at 25 per second last 4 seconds.
    EXPECT_EQ(reader->duration(), 4);
    EXPECT_EQ(reader->frameRate(), 25);
    EXPECT_GT(reader->dataLength(), 0);
    EXPECT_LE(reader->dataLength(), static_cast<int64_t>(player_test::ReadFile(path).size()));
    // The average includes the heads or packet overhead, so it exceeds the bare payload. For TS it
    // also has to be a whole number of 188-byte packets.
    EXPECT_GT(reader->bytesPerFrame(), static_cast<int64_t>(GetParam().videoBytes));
    if (ts()) {
        EXPECT_EQ(reader->bytesPerFrame() % 188, 0);
        EXPECT_EQ(reader->pictureWidth(), 64);
        EXPECT_EQ(reader->pictureHeight(), 64);
    }
}

// Every frame comes back once, in order, the last one of the file included.
TEST_P(ReaderFormatTest, ReadsEveryFrameInOrder) {
    Recording r;
    r.audioBytes = 120;
    auto reader = open(write(r));
    std::vector<Read> frames = ReadAll(*reader);
    std::vector<Read> video;
    // In TS the audio first appears after key frame 100, so key frame 110 is the first to announce
    // it. The ten audio frames before that are not listed, which leaves 90 of 100.
    int audio = 0;
    for (const Read& f : frames) {
        if (f.media == 1) {
            video.push_back(f);
        } else {
            ++audio;
            EXPECT_EQ(f.data.size(), 120u);
        }
    }
    ASSERT_EQ(video.size(), 100u);
    for (size_t i = 0; i < video.size(); ++i) {
        EXPECT_EQ(video[i].number, 100 + static_cast<int>(i));
        EXPECT_EQ(video[i].key, i % 10 == 0);
        // Compared inside EXPECT_TRUE, so a mismatch reports the index and does not print two
        // binary payloads.
        EXPECT_TRUE(video[i].data == Payload(100 + static_cast<uint32_t>(i), GetParam().videoBytes))
            << i;
    }
    // TS announces the audio stream with the key frame after its first frame.
    EXPECT_EQ(audio, ts() ? 90 : 100);
    MediaFrame* frame = nullptr;
    EXPECT_EQ(reader->nextFrame(&frame), -157);  // and stays at the end
}

TEST_P(ReaderFormatTest, SeeksByFrameNumber) {
    Recording r;
    r.audioBytes = 60;
    auto reader = open(write(r));
    struct Case {
        int64_t target;
        int found;
    };
    // Targets outside 100..199 are moved to the nearest end, where the frame list of a single
    // buffer would refuse them. One reader serves all the cases, so the seeks run both forward and
    // backward through the file.
    const Case cases[] = {{150, 150}, {100, 100}, {199, 199}, {5, 100},
                          {500, 199}, {123, 123}, {187, 187}, {101, 101}};
    for (const Case& c : cases) {
        MediaFrame* frame = nullptr;
        ASSERT_EQ(reader->seekToFrameNumber(c.target, &frame), 0) << c.target;
        EXPECT_EQ(frame->getFrameNumber(), c.found) << c.target;
        // In the own format the audio frame has the same number as its video frame, so the number
        // alone would not show which of them was found.
        EXPECT_EQ(frame->getMediaType(), 1);
        if (c.found < 199) {
            // The seek must leave the reader on the found frame, so that reading continues with
            // the one after it. For 199 there is none.
            ASSERT_EQ(reader->nextVideoFrame(&frame), 0) << c.target;
            EXPECT_EQ(frame->getFrameNumber(), c.found + 1) << c.target;
        }
    }
}

TEST_P(ReaderFormatTest, StepsBackToKeyFrames) {
    auto reader = open(write(Recording()));
    MediaFrame* frame = nullptr;
    ASSERT_EQ(reader->seekToFrameNumber(157, &frame), 0);
    // From 157 the first step goes to 150, the start of its own group, and from a key frame to the
    // one before it. In the own format a group takes 15400 bytes, so with the small window each
    // further step leaves the current window.
    for (int expected : {150, 140, 130, 120, 110, 100}) {
        ASSERT_EQ(reader->prevKeyFrame(&frame), 0) << expected;
        EXPECT_EQ(frame->getFrameNumber(), expected);
        EXPECT_EQ(frame->getFrameType(), 1);
    }
    // Running out at the front gives the same code as the end of the data. The reader stays
    // usable, as the seek after it shows.
    EXPECT_EQ(reader->prevKeyFrame(&frame), -157);
    ASSERT_EQ(reader->seekToFrameNumber(100, &frame), 0);
    ASSERT_EQ(reader->nextVideoFrame(&frame), 0);
    EXPECT_EQ(frame->getFrameNumber(), 101);
}

// A recording that was cut anywhere still ends: every read finishes with
// the end of the data.
TEST_P(ReaderFormatTest, TruncatedFilesEnd) {
    Recording r;
    r.frames = 30;
    r.audioBytes = 50;
    std::string full = ts() ? TsRecording(r) : OwnFormatRecording(r);
    // In the own format the last audio frame takes 90 bytes. Cuts of 1 and 39 damage it, a cut of
    // 100 removes it and 10 bytes of the video frame before it, and the larger ones reach further
    // into that frame.
    for (size_t cut : {size_t{1}, size_t{39}, size_t{100}, size_t{187}, size_t{1000}}) {
        std::string path = dir_.file("cut");
        WriteFile(path, full.substr(0, full.size() - cut));
        auto reader = open(path);
        std::vector<Read> frames = ReadAll(*reader, false);
        // A loose bound that suits both formats: uncut, the own recording has 60 frames, and TS
        // lists 30 video and 20 audio frames.
        EXPECT_GE(frames.size(), 30u) << cut;
    }
}

// The name function supplies the last part of the test names, so the case names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, ReaderFormatTest,
    testing::Values(FormatCase{"Own", AVFileReader::kTypeOwn, AVFileReader::kWindowBytes, 1500},
                    FormatCase{"OwnSmallWindow", AVFileReader::kTypeOwn, kSmallWindow, 1500},
                    FormatCase{"Ts", AVFileReader::kTypeTs, AVFileReader::kWindowBytes, 1500},
                    FormatCase{"TsSmallWindow", AVFileReader::kTypeTs, kSmallWindow, 300}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

class ReaderTest : public testing::Test {
protected:
    // Hands the result of open back through rc instead of checking it, so that a test can judge
    // it.
    std::unique_ptr<AVFileReader> open(const std::string& bytes, int type, int* rc,
                                       int window = AVFileReader::kWindowBytes) {
        // Every call writes the same path. Checks on one reader belong before the next call, which
        // replaces its file.
        std::string path = dir_.file("file");
        WriteFile(path, bytes);
        auto reader = std::make_unique<AVFileReader>(window);
        reader->setFileType(type);
        *rc = reader->open(path.c_str());
        return reader;
    }
    TempDir dir_;
};

// Files on which measuring used to loop for ever: each opens, with what it
// holds, in bounded time.
TEST_F(ReaderTest, FilesThatUsedToHangOpen) {
    int rc = 0;
    // One frame.
    auto one = open(OwnFormatBytes({7, 0, 1, 1, 1, 25, Payload(7, 100)}), 2, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(one->frameCount(), 1);
    // No key frame at all.
    std::string noKey;
    for (uint32_t n = 0; n < 20; ++n) {
        noKey += OwnFormatBytes({n, n * 40000ull, 1, 1, 2, 25, Payload(n, 100)});
    }
    auto none = open(noKey, 2, &rc);
    EXPECT_EQ(rc, 0);
    // Frames are counted from the first key frame on; without one both the count and the duration
    // are 0, though the file opens.
    EXPECT_EQ(none->frameCount(), 0);
    EXPECT_EQ(none->duration(), 0);
    // A head claiming far more bytes than any window, in front of good frames.
    OwnFrame absurd{1, 0, 1, 1, 1, 25, "x"};
    std::string head = OwnFormatBytes(absurd);
    // Raises the top byte of the data length, so the head claims over two billion bytes. The
    // reader must pass over it instead of waiting for a window that holds them, and still find the
    // 20 frames behind it.
    head[22] = 0x7F;
    Recording r;
    r.frames = 20;
    for (int window : {AVFileReader::kWindowBytes, kSmallWindow}) {
        auto reader = open(head + OwnFormatRecording(r), 2, &rc, window);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(reader->frameCount(), 20) << window;
        EXPECT_EQ(ReadAll(*reader).size(), 20u) << window;
    }
    // Nothing but garbage.
    auto garbage = open(std::string(5000, 'g'), 1, &rc, kSmallWindow);
    // Garbage is no error for open: the file simply has no frames, and the first read reports the
    // end.
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(garbage->frameCount(), 0);
    EXPECT_TRUE(ReadAll(*garbage).empty());
}

TEST_F(ReaderTest, RateZeroGivesADurationAtTwentyFivePerSecond) {
    Recording r;
    r.rate = 0;
    int rc = 0;
    auto reader = open(OwnFormatRecording(r), 2, &rc);
    ASSERT_EQ(rc, 0);
    // The rate is reported as stored, while the duration uses 25 in its place, which avoids a
    // division by zero: 100 / 25 = 4.
    EXPECT_EQ(reader->frameRate(), 0);
    EXPECT_EQ(reader->duration(), 4);
}

TEST_F(ReaderTest, OpenFailures) {
    AVFileReader reader;
    reader.setFileType(3);
    // The file does not exist either, so -52 instead of -153 shows that the type is checked first.
    EXPECT_EQ(reader.open(dir_.file("x").c_str()), -52);
    reader.setFileType(1);
    EXPECT_EQ(reader.open(dir_.file("missing").c_str()), -153);
    EXPECT_EQ(reader.open(nullptr), -153);
    // A path longer than any fixed field opens like any other.
    std::string deep = dir_.path();
    // Built from names of 100 characters, because a single file name is usually limited to 255
    // bytes while a path may be far longer.
    while (deep.size() < 700) {
        deep += "/" + std::string(100, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    Recording r;
    r.frames = 10;
    WriteFile(deep + "/rec", OwnFormatRecording(r));
    reader.setFileType(2);
    // The same reader has failed three times by now; a failed open must not spoil a later one.
    EXPECT_EQ(reader.open((deep + "/rec").c_str()), 0);
    EXPECT_EQ(reader.frameCount(), 10);
    // Numbers falling from the first key frame to the last video frame.
    std::string falling = OwnFormatBytes({50, 0, 1, 1, 1, 25, Payload(1, 10)}) +
                          OwnFormatBytes({40, 40000, 1, 1, 2, 25, Payload(2, 10)});
    WriteFile(dir_.file("falling"), falling);
    EXPECT_EQ(reader.open(dir_.file("falling").c_str()), -57);
    MediaFrame* frame = nullptr;
    // After the failed open the reader must not go on delivering frames of the recording it had
    // open before.
    EXPECT_NE(reader.nextFrame(&frame), 0);
}

// Recordings of 2 GiB and more: a sparse file with frames at both ends.
TEST_F(ReaderTest, SparseFileBeyondTwoGiB) {
    std::string path = dir_.file("big");
    std::string head, tail;
    // Numbers 0 to 9 go to the front and 990 to 999 to the back, with key frames at 0, 5, 990 and
    // 995. At 540 bytes a frame each end takes 5400 bytes.
    for (uint32_t n = 0; n < 10; ++n) {
        head += OwnFormatBytes({n, n * 40000ull, 1, 1, n % 5 == 0 ? 1 : 2, 25, Payload(n, 500)});
        uint32_t m = 990 + n;
        tail += OwnFormatBytes({m, m * 40000ull, 1, 1, m % 5 == 0 ? 1 : 2, 25, Payload(m, 500)});
    }
    const int64_t size = 3'000'000'000LL;
    // The leading colons are needed: inside this test the plain name would find the open of the
    // fixture.
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    // Writing far beyond the end leaves a hole that reads as zeros and, where the file system
    // supports it, takes no disk space.
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), size - static_cast<int64_t>(tail.size())),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
    AVFileReader reader;
    reader.setFileType(2);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    EXPECT_EQ(reader.firstFrameNumber(), 0);
    EXPECT_EQ(reader.lastFrameNumber(), 999);
    // Derived from the numbers, 999 - 0 + 1, since the file really holds 20 frames. At 25 per
    // second that gives the 40 seconds below.
    EXPECT_EQ(reader.frameCount(), 1000);
    EXPECT_EQ(reader.duration(), 40);
    EXPECT_GT(reader.dataLength(), int64_t{1} << 31);
    // 3,000,000,000 bytes over 1000 frames is about 3,000,000 each.
    EXPECT_GT(reader.bytesPerFrame(), 2'000'000);
    MediaFrame* frame = nullptr;
    ASSERT_EQ(reader.nextFrame(&frame), 0);
    EXPECT_EQ(frame->getFrameNumber(), 0);
    // At an even 3,000,000 bytes a frame, 995 would lie near 2,985,000,000, inside the hole. It is
    // really in the last 5400 bytes, so an estimate from the average alone does not reach it.
    ASSERT_EQ(reader.seekToFrameNumber(995, &frame), 0);
    EXPECT_EQ(frame->getFrameNumber(), 995);
    ASSERT_EQ(reader.nextFrame(&frame), 0);
    EXPECT_EQ(frame->getFrameNumber(), 996);
    ASSERT_EQ(reader.prevKeyFrame(&frame), 0);
    EXPECT_EQ(frame->getFrameNumber(), 995);
    ASSERT_EQ(reader.seekToFrameNumber(999, &frame), 0);
    EXPECT_EQ(frame->getFrameNumber(), 999);
    EXPECT_EQ(reader.nextFrame(&frame), -157);
}

}  // namespace
