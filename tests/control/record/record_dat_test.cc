// The control's own recording file: what the writer writes, read back by the
// reader and by an independent reader written from the format description
// (dat_reader.py), whose extracted video ffmpeg decodes; the reader's pacing,
// play and pause, its speeds, download mode, key-frame steps, rewind and a
// frame the player has no room for (timed by a clock that only counts); and a
// table of damaged files, each refused or ended cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "control/record/va_reader.h"
#include "control/record/va_writer.h"
#include "tests/control/record/record_test_util.h"
#include "tests/support/file_size_limit.h"

namespace record_test {
namespace {

struct Delivered {
    Bytes block;
    uint16_t type = 0;
    uint32_t time_ms = 0;
    double percentage = 0;
    uint64_t clock_ms = 0;  // the reader's clock when it was handed on
};

// A reader clock that only counts the time asked for. Each wait yields a
// moment, so that a reader idling in a loop leaves the machine to others.
class CountingTimer final : public PaceTimer {
public:
    void Wait(uint32_t ms) override {
        now_ += ms;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    void Wake() override {}
    uint64_t now() const { return now_; }
    // Until the clock has moved on by ms; false after a generous guard.
    bool WaitForTime(uint64_t ms) const {
        const uint64_t until = now_ + ms;
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (now_ < until) {
            if (std::chrono::steady_clock::now() > guard) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    std::atomic<uint64_t> now_{0};
};

// Keeps what the reader reports; waits for it with a generous guard.
class SourceSink : public IAVSourceCallback {
public:
    void OnMediaInfo(uint8_t kind, uint8_t sub_kind, const uint8_t* calibration,
                     uint32_t calibration_length, uint16_t media_value,
                     uint16_t calibration_flag) override {
        std::lock_guard<std::mutex> hold(lock_);
        ++media_infos;
        this->kind = kind;
        this->sub_kind = sub_kind;
        this->calibration.assign(calibration, calibration + calibration_length);
        this->media_value = media_value;
        this->calibration_flag = calibration_flag;
    }
    bool OnSourceEnd(bool from_reader) override {
        std::lock_guard<std::mutex> hold(lock_);
        EXPECT_TRUE(from_reader);
        ++ends;
        changed_.notify_all();
        return end_answer;
    }
    void OnScanDone() override {
        std::lock_guard<std::mutex> hold(lock_);
        ++scans;
    }
    int32_t OnFrame(const uint8_t* frame, int32_t length, uint16_t frame_type, uint32_t time_ms,
                    double percentage) override {
        std::lock_guard<std::mutex> hold(lock_);
        const Delivered offer{Bytes(frame, frame + length), frame_type, time_ms, percentage,
                              clock ? clock->now() : 0};
        offers.push_back(offer);
        changed_.notify_all();
        uint32_t number = 0;
        std::memcpy(&number, frame + 4, sizeof number);
        if (frame_type != 0 && no_room[number] > 0) {
            --no_room[number];
            return kNoRoom;
        }
        frames.push_back(offer);
        if (after_frame) {
            after_frame(frames.size());
        }
        return 0;
    }
    // The level set below; full for full_queries questions once full_after
    // frames have arrived.
    bool GetBufferState(uint32_t* level) override {
        std::lock_guard<std::mutex> hold(lock_);
        *level = buffer_level;
        if (frames.size() >= full_after && full_queries > 0) {
            --full_queries;
            return true;
        }
        return false;
    }

    bool WaitForEnds(int count) {
        return Wait([&] { return ends >= count; });
    }
    bool WaitForFrames(size_t count) {
        return Wait([&] { return frames.size() >= count; });
    }
    bool WaitForOffers(size_t count) {
        return Wait([&] { return offers.size() >= count; });
    }
    std::vector<Delivered> Frames() {
        std::lock_guard<std::mutex> hold(lock_);
        return frames;
    }
    std::vector<Delivered> Offers() {
        std::lock_guard<std::mutex> hold(lock_);
        return offers;
    }
    // Takes every frame from now on.
    void MakeRoom() {
        std::lock_guard<std::mutex> hold(lock_);
        no_room.clear();
    }

    bool end_answer = false;
    int media_infos = 0;
    uint8_t kind = 0;
    uint8_t sub_kind = 0;
    Bytes calibration;
    uint16_t media_value = 0;
    uint16_t calibration_flag = 0;
    int scans = 0;
    int ends = 0;
    const CountingTimer* clock = nullptr;
    // Runs on the reader's thread with the number of frames so far.
    std::function<void(size_t)> after_frame;
    uint32_t buffer_level = 0;
    size_t full_after = 0;
    int full_queries = 0;
    // By video frame number: how many of its offers find no room.
    std::map<uint32_t, int> no_room;

private:
    template <typename Condition>
    bool Wait(Condition condition) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(20), condition);
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Delivered> frames;  // those taken
    std::vector<Delivered> offers;  // every offer, taken or not
};

// Frames a few milliseconds apart, so that playing paces them quickly.
std::vector<Frame> Retimed(std::vector<Frame> frames, uint32_t step_ms) {
    for (size_t i = 0; i < frames.size(); ++i) {
        frames[i].header.timestamp_ms = static_cast<uint32_t>(i) * step_ms;
    }
    return frames;
}

std::vector<Frame> Recording(size_t video_frames = 50) {
    std::vector<Frame> video = Retimed(VideoFrames(kH264Cif, 0), 2);
    video.resize(std::min(video.size(), video_frames));
    std::vector<Frame> audio = Retimed(AudioFrames(kAlaw, 0), 2);
    audio.resize(video.size());
    return Interleave(video, audio);
}

const Bytes kExtra = [] {
    Bytes extra(300);
    for (size_t i = 0; i < extra.size(); ++i) {
        extra[i] = static_cast<uint8_t>(i * 7);
    }
    return extra;
}();

void WriteRecording(const std::string& path, const std::vector<Frame>& frames,
                    bool with_extra = true) {
    CVAWriter writer;
    writer.SetFilePath(path);
    writer.SetMediaInfo("front door", 5);
    if (with_extra) {
        writer.SetExtraData(0x1234, 1, kExtra.data(), static_cast<uint32_t>(kExtra.size()));
    }
    for (const Frame& frame : frames) {
        const Bytes block = BlockOf(frame);
        writer.Write(block.data(), static_cast<uint32_t>(block.size()));
    }
    EXPECT_TRUE(writer.Close());
}

uint32_t Load32(const Bytes& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

void Store32(Bytes& bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

class DatTest : public ::testing::Test {
protected:
    std::string Path() const { return dir_.file("rec.dat"); }

    TempDir dir_;
    SourceSink sink_;
    CVAReader reader_;
};

TEST_F(DatTest, WriterToReaderRoundTrip) {
    const std::vector<Frame> frames = Recording();
    WriteRecording(Path(), frames);

    reader_.SetCallback(&sink_);
    sink_.end_answer = true;
    ASSERT_EQ(reader_.Open(dir_.wide("rec.dat")), 0);
    EXPECT_EQ(sink_.media_infos, 1);
    EXPECT_EQ(sink_.kind, 5);
    EXPECT_EQ(sink_.sub_kind, 0);
    EXPECT_EQ(sink_.calibration, kExtra);
    EXPECT_EQ(sink_.media_value, 0x1234);
    EXPECT_EQ(sink_.calibration_flag, 1);
    EXPECT_EQ(sink_.scans, 0);  // the index is in the file
    EXPECT_EQ(reader_.GetMediaText(), "front door");

    const record::VAFileHeader header = reader_.GetHeader();
    EXPECT_EQ(header.first_frame_offset, 164u + kExtra.size());
    EXPECT_EQ(header.first_video_ms, 0u);
    EXPECT_EQ(header.last_video_ms, 98u);
    EXPECT_EQ(header.video_frames, 50u);
    EXPECT_EQ(header.key_frames, 2u);
    const Bytes file = ReadFile(Path());
    const auto index = reader_.GetIndex();
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0].offset, header.first_frame_offset);
    EXPECT_EQ(index[1].timestamp_ms, 50u);
    EXPECT_EQ(index[1].frame_number, 25u);
    const Bytes key = BlockOf(frames[50]);  // video frame 25
    ASSERT_EQ(key[2], 1);
    EXPECT_EQ(Bytes(file.begin() + index[1].offset, file.begin() + index[1].offset + 28),
              Bytes(key.begin(), key.begin() + 28));

    ASSERT_EQ(reader_.Play(), 0);
    ASSERT_TRUE(sink_.WaitForEnds(1));
    const std::vector<Delivered> delivered = sink_.Frames();
    ASSERT_EQ(delivered.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(delivered[i].block, BlockOf(frames[i])) << "frame " << i;
        EXPECT_EQ(delivered[i].type, frames[i].header.frame_type) << "frame " << i;
    }
    EXPECT_DOUBLE_EQ(delivered[frames.size() - 2].percentage, 98.0);  // the last video frame
}

TEST_F(DatTest, IndependentReaderWalksTheFileAndItsVideoDecodes) {
    const std::vector<Frame> frames = Recording();
    WriteRecording(Path(), frames);
    const std::string video = dir_.file("video.264");
    const std::string audio = dir_.file("audio.alaw");
    const CommandResult walk =
        RunCommand(std::string(LUMO_PYTHON) + " " + LUMO_SOURCE_DIR +
                   "/tests/control/record/dat_reader.py " + Path() + " " + video + " " + audio);
    ASSERT_EQ(walk.status, 0) << walk.output;

    std::istringstream lines(walk.output);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(
        line.substr(0, line.find(" created=")),
        "header first_frame=464 index_offset=" + std::to_string(ReadFile(Path()).size() - 24) +
            " first_video_ms=0 last_video_ms=98 first_video_number=0 video_frames=50 "
            "key_frames=2");
    std::getline(lines, line);
    EXPECT_EQ(line, "chunk type=1 length=68 text=front door kind=5 sub=0");
    std::getline(lines, line);
    EXPECT_EQ(line.substr(0, line.find(" md5=")),
              "chunk type=2 length=308 value16=4660 value8=1 n=300");
    size_t at = 464;
    for (const Frame& frame : frames) {
        std::getline(lines, line);
        std::ostringstream expected;
        expected << "frame offset=" << at << " type=" << int{frame.header.frame_type}
                 << " codec=" << int{frame.header.codec} << " number=" << frame.header.frame_number
                 << " ms=" << frame.header.timestamp_ms << " length=" << frame.payload.size();
        EXPECT_EQ(line, expected.str());
        at += 28 + frame.payload.size();
    }
    std::getline(lines, line);
    EXPECT_EQ(line, "frames end=end");
    std::getline(lines, line);
    EXPECT_EQ(line, "index ms=0 offset=464 number=0");
    std::getline(lines, line);
    EXPECT_EQ(line.substr(0, 11), "index ms=50");

    EXPECT_EQ(DecodeErrors(video), "");
    EXPECT_EQ(VideoFrameMd5(video), VideoFrameMd5(FixturePath("netsdk", "h264_cif.264")));
    EXPECT_EQ(AudioMd5(audio, "alaw"), AudioMd5(FixturePath("netsdk", "alaw.g711a"), "alaw"));
}

TEST_F(DatTest, FileWithoutIndexIsScannedAtOpen) {
    WriteRecording(Path(), Recording(), false);
    Bytes file = ReadFile(Path());
    const uint32_t index_offset = Load32(file, 36);
    file.resize(index_offset);
    std::fill(file.begin() + 36, file.begin() + 60, 0);  // as a writer that never closed
    WriteFile(Path(), file);

    reader_.SetCallback(&sink_);
    ASSERT_EQ(reader_.Open(dir_.wide("rec.dat")), 0);
    EXPECT_EQ(sink_.scans, 1);
    const record::VAFileHeader header = reader_.GetHeader();
    EXPECT_EQ(header.first_frame_offset, 144u);
    EXPECT_EQ(header.index_offset, file.size());
    EXPECT_EQ(header.first_video_ms, 0u);
    EXPECT_EQ(header.last_video_ms, 98u);
    EXPECT_EQ(header.video_frames, 50u);
    EXPECT_EQ(header.key_frames, 2u);
    const auto index = reader_.GetIndex();
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0].offset, 144u);
    EXPECT_EQ(index[1].frame_number, 25u);
}

// Delays between video frames come from their time stamps: a jump of more
// than a second keeps the previous delay, a type-4 frame is stamped one frame
// interval after its predecessor; the time handed on is the playing time.
TEST_F(DatTest, PacesVideoByTimeStamps) {
    std::vector<Frame> frames;
    const uint32_t stamps[] = {0, 40, 80, 2080, 2120, 7};
    const uint8_t types[] = {1, 3, 3, 3, 3, 4};
    for (size_t i = 0; i < 6; ++i) {
        Frame frame;
        frame.header = {};
        frame.header.marker = 0x727a;
        frame.header.frame_type = types[i];
        frame.header.frame_number = static_cast<uint32_t>(i);
        frame.header.timestamp_ms = stamps[i];
        frame.header.codec = 1;
        frame.header.frame_rate = 25;
        frame.payload = Bytes(10, static_cast<uint8_t>(i));
        frame.header.payload_length = 10;
        frames.push_back(frame);
    }
    WriteRecording(Path(), frames);
    reader_.SetCallback(&sink_);
    ASSERT_EQ(reader_.Open(dir_.wide("rec.dat")), 0);
    ASSERT_EQ(reader_.Play(), 0);
    ASSERT_TRUE(sink_.WaitForEnds(1));
    const std::vector<Delivered> delivered = sink_.Frames();
    ASSERT_EQ(delivered.size(), 6u);
    const uint32_t played[] = {0, 0, 40, 80, 120, 160};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(delivered[i].time_ms, played[i]) << "frame " << i;
    }
    EXPECT_EQ(Load32(delivered[5].block, 8), 2160u);  // 2120 + 1000 / 25
}

TEST_F(DatTest, PlayPauseAndPlayAgainAfterTheEnd) {
    const std::vector<Frame> frames = Retimed(Slice(VideoFrames(kH264Cif, 0), 0, 30), 5);
    WriteRecording(Path(), frames);
    reader_.SetCallback(&sink_);
    EXPECT_EQ(reader_.Play(), -1);  // nothing open
    ASSERT_EQ(reader_.Open(dir_.wide("rec.dat")), 0);
    EXPECT_EQ(reader_.GetState(), CVAReader::kStopped);
    EXPECT_EQ(reader_.Pause(), -1);  // not playing
    ASSERT_EQ(reader_.Play(), 0);
    ASSERT_TRUE(sink_.WaitForFrames(3));
    EXPECT_EQ(reader_.Pause(), 0);
    EXPECT_EQ(reader_.GetState(), CVAReader::kPaused);
    EXPECT_EQ(reader_.Pause(), -1);
    ASSERT_EQ(reader_.Play(), 0);
    ASSERT_TRUE(sink_.WaitForEnds(1));
    EXPECT_EQ(reader_.GetState(), CVAReader::kStopped);
    // Again from the first key frame.
    ASSERT_EQ(reader_.Play(), 0);
    ASSERT_TRUE(sink_.WaitForEnds(2));
    const std::vector<Delivered> delivered = sink_.Frames();
    ASSERT_EQ(delivered.size(), 2 * frames.size());
    for (size_t i = 0; i < delivered.size(); ++i) {
        EXPECT_EQ(delivered[i].block, BlockOf(frames[i % frames.size()])) << "frame " << i;
    }
}

TEST_F(DatTest, CloseWakesAReaderWaitingOutALongDelay) {
    std::vector<Frame> frames = Retimed(Slice(VideoFrames(kH264Cif, 0), 0, 5), 1000);
    WriteRecording(Path(), frames);
    reader_.SetCallback(&sink_);
    ASSERT_EQ(reader_.Open(dir_.wide("rec.dat")), 0);
    ASSERT_EQ(reader_.Play(), 0);
    ASSERT_TRUE(sink_.WaitForFrames(2));
    reader_.Close();
    EXPECT_FALSE(reader_.IsOpen());
    EXPECT_EQ(reader_.Pause(), -1);
    EXPECT_EQ(reader_.Open(dir_.wide("rec.dat")), 0);  // open again after a close
}

TEST_F(DatTest, OpenResults) {
    WriteRecording(Path(), Recording(10));
    EXPECT_EQ(reader_.Open(dir_.wide("missing.dat")), 2);
    EXPECT_EQ(reader_.Open(dir_.wide("rec.dat")), 0);
    EXPECT_EQ(reader_.Open(dir_.wide("rec.dat")), 1);
}

// Damaged files: each is refused at the open (3), or opens and ends its
// frames cleanly where the damage begins.
struct Damage {
    const char* label;
    std::function<void(Bytes&, const std::vector<size_t>& blocks)> apply;
    int open;       // the open's result
    size_t frames;  // frames handed on before the end (when opened)
};

TEST_F(DatTest, DamagedFilesAreRefusedOrEndCleanly) {
    const std::vector<Frame> frames = Recording(10);
    WriteRecording(Path(), frames);
    const Bytes good = ReadFile(Path());
    // Offsets of the frame blocks.
    std::vector<size_t> blocks;
    size_t at = Load32(good, 32);
    for (const Frame& frame : frames) {
        blocks.push_back(at);
        at += 28 + frame.payload.size();
    }
    const size_t extra_n = 64 + 12 + 68 + 12 + 4;
    const std::vector<Damage> damages = {
        {"intact", [](Bytes&, auto&) {}, 0, 20},
        {"bad magic", [](Bytes& f, auto&) { f[0] = 'X'; }, 3, 0},
        {"bad chunk marker", [](Bytes& f, auto&) { f[64] ^= 1; }, 3, 0},
        {"chunk beyond the chunk area", [](Bytes& f, auto&) { Store32(f, 72, 0x7FFFFFFF); }, 3, 0},
        {"media chunk too short", [](Bytes& f, auto&) { Store32(f, 72, 4); }, 3, 0},
        {"extra length beyond its chunk", [&](Bytes& f, auto&) { Store32(f, extra_n, 0xFFFFFFF0); },
         3, 0},
        {"first frame beyond the file",
         [](Bytes& f, auto&) { Store32(f, 32, static_cast<uint32_t>(f.size() + 1)); }, 3, 0},
        {"first frame inside the header", [](Bytes& f, auto&) { Store32(f, 32, 10); }, 3, 0},
        {"index beyond the file",
         [](Bytes& f, auto&) { Store32(f, 36, static_cast<uint32_t>(f.size() + 12)); }, 3, 0},
        {"index before the frames", [](Bytes& f, auto&) { Store32(f, 36, 100); }, 3, 0},
        {"shorter than the header", [](Bytes& f, auto&) { f.resize(40); }, 3, 0},
        {"empty", [](Bytes& f, auto&) { f.clear(); }, 3, 0},
        {"media text without terminator",
         [](Bytes& f, auto&) { std::fill(f.begin() + 76, f.begin() + 140, 'A'); }, 0, 20},
        {"cut payload",
         [](Bytes& f, auto& b) {
             Store32(f, 36, 0);
             f.resize(b[7] + 100);
         },
         0, 7},
        {"absurd frame length", [](Bytes& f, auto& b) { Store32(f, b[5] + 24, 0xFFFFFFF0); }, 0, 5},
        {"frame length past the index",
         [](Bytes& f, auto& b) { Store32(f, b[19] + 24, Load32(f, b[19] + 24) + 1); }, 0, 19},
        {"bad frame marker", [](Bytes& f, auto& b) { f[b[4]] = 0; }, 0, 4},
        {"index entry outside the frames",
         [](Bytes& f, auto&) { Store32(f, Load32(f, 36) + 4, 3); }, 0, 20},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.label);
        Bytes file = good;
        damage.apply(file, blocks);
        WriteFile(Path(), file);
        SourceSink sink;
        sink.end_answer = true;
        CVAReader reader;
        reader.SetCallback(&sink);
        ASSERT_EQ(reader.Open(dir_.wide("rec.dat")), damage.open);
        if (damage.open != 0) {
            continue;
        }
        EXPECT_LE(reader.GetMediaText().size(), 63u);
        for (const auto& entry : reader.GetIndex()) {
            EXPECT_GE(entry.offset, Load32(good, 32));
        }
        ASSERT_EQ(reader.Play(), 0);
        ASSERT_TRUE(sink.WaitForEnds(1));
        EXPECT_EQ(sink.Frames().size(), damage.frames);
    }
}

// The recording of the mode cases: 24 video frames 125 ms apart at 8 frames
// a second, a key frame every 8 (one second a group), and an audio frame
// after each key frame.
std::vector<Frame> GroupsOfPictures() {
    std::vector<Frame> frames;
    auto add = [&](uint8_t type, uint32_t number) {
        Frame frame;
        frame.header.marker = 0x727a;
        frame.header.frame_type = type;
        frame.header.frame_number = number;
        frame.header.timestamp_ms = number * 125;
        frame.header.codec = type == 0 ? 3 : 1;
        frame.header.frame_rate = 8;
        frame.payload = Bytes(10, static_cast<uint8_t>(number));
        frame.header.payload_length = 10;
        frames.push_back(frame);
    };
    for (uint32_t k = 0; k < 24; ++k) {
        add(k % 8 == 0 ? 1 : 3, k);
        if (k % 8 == 0) {
            add(0, k);
        }
    }
    return frames;
}

// "V3" or "A8": the kind and number of each frame, in delivery order; with
// the reader's clock after "@", counted from the first frame.
std::string Labels(const std::vector<Delivered>& delivered, bool with_clock) {
    std::string text;
    for (const Delivered& d : delivered) {
        text += text.empty() ? "" : " ";
        text += (d.type == 0 ? "A" : "V") + std::to_string(Load32(d.block, 4));
        if (with_clock) {
            text += "@" + std::to_string(d.clock_ms - delivered.front().clock_ms);
        }
    }
    return text;
}

class DatModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteRecording(dir_.file("rec.dat"), GroupsOfPictures());
        sink_.clock = &clock_;
        sink_.end_answer = true;
        reader_.SetCallback(&sink_);
    }
    // Plays the recording to its end into the sink, by the fixture's clock.
    void PlayToTheEnd(SourceSink& sink, int speed, bool download = false) {
        sink.clock = &clock_;
        sink.end_answer = true;
        CVAReader reader(&clock_);
        reader.SetCallback(&sink);
        ASSERT_EQ(reader.Open(dir_.wide("rec.dat")), 0);
        ASSERT_EQ(reader.SetSpeed(speed), 0);
        ASSERT_EQ(reader.SetDownloadMode(download), 0);
        ASSERT_EQ(reader.Play(), 0);
        ASSERT_TRUE(sink.WaitForEnds(1));
    }

    TempDir dir_;
    CountingTimer clock_;
    SourceSink sink_;
    CVAReader reader_{&clock_};
};

struct ModeCase {
    const char* label;
    int speed;
    bool download;
    uint32_t buffer_level;
    // The buffer reports full for three questions once this many frames arrived.
    size_t full_after;
    const char* delivered;
};

// Delays shrink or grow by the speed; above normal speed the audio goes, the
// last frames of each group are skipped (more of them the fuller the buffer;
// the first group, of unknown length, keeps all), a full buffer holds reading
// back, and at 16 times only key frames are shown. Skipped frames keep their
// time. Download mode hands on everything, 21 video frames without delay.
TEST_F(DatModesTest, SpeedsAndDownloadModeDeliverAndPace) {
    constexpr size_t kNever = SIZE_MAX;
    const ModeCase cases[] = {
        {"normal", 0, false, 0, kNever,
         "V0@0 A0@0 V1@0 V2@125 V3@250 V4@375 V5@500 V6@625 V7@750 V8@875 A8@1000 V9@1000 "
         "V10@1125 V11@1250 V12@1375 V13@1500 V14@1625 V15@1750 V16@1875 A16@2000 V17@2000 "
         "V18@2125 V19@2250 V20@2375 V21@2500 V22@2625 V23@2750"},
        {"twice", 1, false, 0, kNever,
         "V0@0 V1@0 V2@62 V3@124 V4@186 V5@248 V6@310 V7@372 V8@434 V9@496 V10@558 V11@620 "
         "V12@682 V13@744 V14@806 V15@868 V16@930 V17@992 V18@1054 V19@1116 V20@1178 V21@1240 "
         "V22@1302 V23@1364"},
        {"twice, buffer nearly full", 1, false, 30, kNever,
         "V0@0 V1@0 V2@62 V3@124 V4@186 V5@248 V6@310 V7@372 V8@434 V9@496 V10@558 V11@620 "
         "V12@682 V16@930 V17@992 V18@1054 V19@1116 V20@1178"},
        {"twice, held back by a full buffer", 1, false, 0, 4,
         "V0@0 V1@0 V2@62 V3@124 V4@372 V5@434 V6@496 V7@558 V8@620 V9@682 V10@744 V11@806 "
         "V12@868 V13@930 V14@992 V15@1054 V16@1116 V17@1178 V18@1240 V19@1302 V20@1364 "
         "V21@1426 V22@1488 V23@1550"},
        {"four times", 2, false, 0, kNever,
         "V0@0 V1@0 V2@31 V3@62 V4@93 V5@124 V6@155 V7@186 V8@217 V9@248 V10@279 V11@310 "
         "V16@465 V17@496 V18@527 V19@558"},
        {"four times, buffer half full", 2, false, 10, kNever,
         "V0@0 V1@0 V2@31 V3@62 V4@93 V5@124 V6@155 V7@186 V8@217 V16@465"},
        {"eight times", 3, false, 0, kNever,
         "V0@0 V1@0 V2@15 V3@30 V4@45 V5@60 V6@75 V7@90 V8@105 V16@225"},
        {"sixteen times", 4, false, 0, kNever, "V0@0 V8@49 V16@105"},
        {"half", -1, false, 0, kNever,
         "V0@0 V1@0 V2@250 V3@500 V4@750 V5@1000 V6@1250 V7@1500 V8@1750 V9@2000 V10@2250 "
         "V11@2500 V12@2750 V13@3000 V14@3250 V15@3500 V16@3750 V17@4000 V18@4250 V19@4500 "
         "V20@4750 V21@5000 V22@5250 V23@5500"},
        {"a sixteenth", -4, false, 0, kNever,
         "V0@0 V1@0 V2@2000 V3@4000 V4@6000 V5@8000 V6@10000 V7@12000 V8@14000 V9@16000 "
         "V10@18000 V11@20000 V12@22000 V13@24000 V14@26000 V15@28000 V16@30000 V17@32000 "
         "V18@34000 V19@36000 V20@38000 V21@40000 V22@42000 V23@44000"},
        {"download", 0, true, 0, kNever,
         "V0@0 A0@0 V1@0 V2@0 V3@0 V4@0 V5@0 V6@0 V7@0 V8@0 A8@0 V9@0 V10@0 V11@0 V12@0 V13@0 "
         "V14@0 V15@0 V16@0 A16@0 V17@0 V18@0 V19@0 V20@0 V21@14 V22@14 V23@14"},
        {"download at four times, buffer full", 2, true, 40, 0,
         "V0@0 A0@0 V1@0 V2@0 V3@0 V4@0 V5@0 V6@0 V7@0 V8@0 A8@0 V9@0 V10@0 V11@0 V12@0 V13@0 "
         "V14@0 V15@0 V16@0 A16@0 V17@0 V18@0 V19@0 V20@0 V21@14 V22@14 V23@14"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.label);
        SourceSink sink;
        sink.buffer_level = c.buffer_level;
        sink.full_after = c.full_after;
        sink.full_queries = 3;
        ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(sink, c.speed, c.download));
        EXPECT_EQ(Labels(sink.Frames(), true), c.delivered);
    }
}

TEST_F(DatModesTest, ModeCallsNeedAnOpenFileAndASpeedInRange) {
    EXPECT_EQ(reader_.SetSpeed(0), -1);
    EXPECT_EQ(reader_.SetDownloadMode(true), -1);
    EXPECT_EQ(reader_.Rewind(), -1);
    EXPECT_EQ(reader_.StepKeyFrame(CVAReader::Step::kForward), -1);
    ASSERT_EQ(reader_.Open(dir_.wide("rec.dat")), 0);
    for (int speed : {CVAReader::kSlowest - 1, CVAReader::kFastest + 1, 100, INT32_MIN}) {
        EXPECT_EQ(reader_.SetSpeed(speed), -1) << speed;
    }
    EXPECT_EQ(reader_.SetSpeed(CVAReader::kSlowest), 0);
    EXPECT_EQ(reader_.SetSpeed(CVAReader::kFastest), 0);
}

// Each step shows one key frame and holds: forward from the start to the
// second group, back to the key frame before the current one, never before
// the first; Play goes on after the key frame shown; a step past the last
// key frame ends the frames.
TEST_F(DatModesTest, StepsShowOneKeyFrameEach) {
    ASSERT_EQ(reader_.Open(dir_.wide("rec.dat")), 0);
    const std::pair<CVAReader::Step, const char*> steps[] = {
        {CVAReader::Step::kForward, "V8"}, {CVAReader::Step::kForward, "V16"},
        {CVAReader::Step::kBack, "V8"},    {CVAReader::Step::kBack, "V0"},
        {CVAReader::Step::kBack, "V0"},
    };
    std::string shown;
    for (size_t i = 0; i < std::size(steps); ++i) {
        ASSERT_EQ(reader_.StepKeyFrame(steps[i].first), 0);
        ASSERT_TRUE(sink_.WaitForFrames(i + 1));
        EXPECT_EQ(reader_.GetState(), CVAReader::kStepping);
        // Holding: the reader idles a second by its clock and shows nothing more.
        ASSERT_TRUE(clock_.WaitForTime(1000));
        const std::vector<Delivered> delivered = sink_.Frames();
        ASSERT_EQ(delivered.size(), i + 1);
        EXPECT_EQ(Labels({delivered.back()}, false), steps[i].second) << "step " << i;
    }
    EXPECT_EQ(reader_.Pause(), -1);  // not playing

    ASSERT_EQ(reader_.Play(), 0);
    ASSERT_TRUE(sink_.WaitForEnds(1));
    std::vector<Delivered> delivered = sink_.Frames();
    delivered.erase(delivered.begin(), delivered.begin() + std::size(steps));
    EXPECT_EQ(Labels(delivered, false),
              "A0 V1 V2 V3 V4 V5 V6 V7 V8 A8 V9 V10 V11 V12 V13 V14 V15 V16 A16 V17 V18 V19 "
              "V20 V21 V22 V23");

    ASSERT_EQ(reader_.StepKeyFrame(CVAReader::Step::kForward), 0);
    ASSERT_TRUE(sink_.WaitForEnds(2));
    EXPECT_EQ(reader_.GetState(), CVAReader::kStopped);
}

// The caller's rewind: a reader paused in the first group goes back to the
// first key frame when it plays on.
TEST_F(DatModesTest, RewindStartsAgainFromTheFirstKeyFrame) {
    std::atomic<int> paused{1};
    sink_.after_frame = [&](size_t count) {
        if (count == 5) {
            paused = reader_.Pause();  // holds after this frame
        }
    };
    ASSERT_EQ(reader_.Open(dir_.wide("rec.dat")), 0);
    ASSERT_EQ(reader_.Play(), 0);
    ASSERT_TRUE(sink_.WaitForFrames(5));
    ASSERT_TRUE(clock_.WaitForTime(1000));
    EXPECT_EQ(paused, 0);
    EXPECT_EQ(sink_.Frames().size(), 5u);
    ASSERT_EQ(reader_.Rewind(), 0);
    ASSERT_EQ(reader_.Play(), 0);
    ASSERT_TRUE(sink_.WaitForEnds(1));
    EXPECT_EQ(Labels(sink_.Frames(), false),
              "V0 A0 V1 V2 V3 "
              "V0 A0 V1 V2 V3 V4 V5 V6 V7 V8 A8 V9 V10 V11 V12 V13 V14 V15 V16 A16 V17 V18 V19 "
              "V20 V21 V22 V23");
}

// A video frame the player has no room for is offered again every 10 ms
// until it is taken, at normal speed and slower, key frame or not; nothing
// is lost and the frames after it follow in order.
TEST_F(DatModesTest, AFrameWithoutRoomIsOfferedAgainUntilTaken) {
    const struct {
        const char* label;
        int speed;
        const char* offers;  // with the reader's clock
        const char* taken;
    } cases[] = {
        {"normal", 0,
         "V0@0 A0@0 V1@0 V2@125 V3@250 V3@260 V3@270 V4@395 V5@520 V6@645 V7@770 V8@895 "
         "V8@905 A8@1030 V9@1030 V10@1155 V11@1280 V12@1405 V13@1530 V14@1655 V15@1780 "
         "V16@1905 A16@2030 V17@2030 V18@2155 V19@2280 V20@2405 V21@2530 V22@2655 V23@2780",
         "V0 A0 V1 V2 V3 V4 V5 V6 V7 V8 A8 V9 V10 V11 V12 V13 V14 V15 V16 A16 V17 V18 V19 V20 "
         "V21 V22 V23"},
        {"half", -1,
         "V0@0 V1@0 V2@250 V3@500 V3@510 V3@520 V4@770 V5@1020 V6@1270 V7@1520 V8@1770 V8@1780 "
         "V9@2030 V10@2280 V11@2530 V12@2780 V13@3030 V14@3280 V15@3530 V16@3780 V17@4030 "
         "V18@4280 V19@4530 V20@4780 V21@5030 V22@5280 V23@5530",
         "V0 V1 V2 V3 V4 V5 V6 V7 V8 V9 V10 V11 V12 V13 V14 V15 V16 V17 V18 V19 V20 V21 V22 "
         "V23"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SourceSink sink;
        sink.no_room = {{3, 2}, {8, 1}};
        ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(sink, c.speed));
        EXPECT_EQ(Labels(sink.Offers(), true), c.offers);
        EXPECT_EQ(Labels(sink.Frames(), false), c.taken);
    }
}

// Closing ends a reader that waits for room for a frame, and nothing after
// that frame is offered.
TEST_F(DatModesTest, CloseEndsAReaderWaitingForRoom) {
    sink_.no_room = {{3, INT_MAX}};
    ASSERT_EQ(reader_.Open(dir_.wide("rec.dat")), 0);
    ASSERT_EQ(reader_.Play(), 0);
    ASSERT_TRUE(sink_.WaitForOffers(7))  // V0 A0 V1 V2, and V3 three times
        << Labels(sink_.Offers(), false);
    auto closed = std::async(std::launch::async, [&] { reader_.Close(); });
    const bool ended = closed.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the reader went on waiting for room after Close";
    if (!ended) {
        sink_.MakeRoom();  // lets the reader go on, so that Close returns
    }
    closed.get();
    EXPECT_FALSE(reader_.IsOpen());
    EXPECT_EQ(Labels(sink_.Frames(), false), "V0 A0 V1 V2");
    for (const Delivered& offer : sink_.Offers()) {
        EXPECT_LE(Load32(offer.block, 4), 3u);
    }
}

TEST(DatWriterTest, TakesVideoFirstAndIgnoresWhatItCannotRecord) {
    TempDir dir;
    CVAWriter writer;
    const std::vector<Frame> video = Slice(VideoFrames(kH264Cif, 0), 0, 3);
    const std::vector<Frame> audio = Slice(AudioFrames(kAlaw, 0), 0, 2);
    auto write = [&](const Frame& frame, size_t cut = 0) {
        const Bytes block = BlockOf(frame);
        writer.Write(block.data(), static_cast<uint32_t>(block.size() - cut));
    };
    write(video[0]);  // no path yet: dropped
    writer.SetFilePath(dir.file("a.dat"));
    write(audio[0]);  // before the first video frame: dropped
    write(video[1]);
    write(audio[1]);
    write(video[2], 1);  // shorter than its header says: ignored
    Frame motion = video[2];
    motion.header.frame_type = 8;
    write(motion);  // metadata: ignored
    ASSERT_TRUE(writer.Close());
    write(video[2]);  // closed: waits for a new path

    const Bytes file = ReadFile(dir.file("a.dat"));
    const Bytes v1 = BlockOf(video[1]);
    const Bytes a1 = BlockOf(audio[1]);
    ASSERT_EQ(file.size(), 144 + v1.size() + a1.size());  // no key frame: no index
    EXPECT_EQ(Bytes(file.begin() + 144, file.begin() + 144 + v1.size()), v1);
    EXPECT_EQ(Bytes(file.begin() + 144 + v1.size(), file.end()), a1);
    EXPECT_EQ(Load32(file, 36), 0u);
    EXPECT_EQ(Load32(file, 40), video[1].header.timestamp_ms);
    EXPECT_EQ(Load32(file, 52), 1u);
}

TEST(DatWriterTest, FileThatCannotBeCreatedDropsTheBlocks) {
    TempDir dir;
    WriteFile(dir.file("plain"), {1});
    CVAWriter writer;
    writer.SetFilePath(dir.file("plain/a.dat"));
    for (const Frame& frame : Recording(10)) {
        const Bytes block = BlockOf(frame);
        writer.Write(block.data(), static_cast<uint32_t>(block.size()));
    }
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"plain"});
}

// A file-size limit stands in for a full disk: the writer stops at the
// failure, and what it wrote opens and plays up to the last whole frame.
TEST(DatWriterTest, WriteFailureEndsTheFile) {
    TempDir dir;
    const std::vector<Frame> frames = Recording();
    {
        test_support::FileSizeLimit limit(30000);
        CVAWriter writer;
        writer.SetFilePath(dir.file("a.dat"));
        for (const Frame& frame : frames) {
            const Bytes block = BlockOf(frame);
            writer.Write(block.data(), static_cast<uint32_t>(block.size()));
        }
        EXPECT_FALSE(writer.Close());
    }
    SourceSink sink;
    sink.end_answer = true;
    CVAReader reader;
    reader.SetCallback(&sink);
    ASSERT_EQ(reader.Open(dir.wide("a.dat")), 0);
    EXPECT_EQ(sink.scans, 1);
    ASSERT_EQ(reader.Play(), 0);
    ASSERT_TRUE(sink.WaitForEnds(1));
    const std::vector<Delivered> delivered = sink.Frames();
    ASSERT_GT(delivered.size(), 0u);
    ASSERT_LT(delivered.size(), frames.size());
    for (size_t i = 0; i < delivered.size(); ++i) {
        EXPECT_EQ(delivered[i].block, BlockOf(frames[i])) << "frame " << i;
    }
}

// A recording whose process is killed keeps every frame it was given: each
// block reaches the file as it is written. The independent reader walks them
// all to the end, and the video in them decodes.
TEST(DatWriterTest, KilledRecordingKeepsEveryFrame) {
    TempDir dir;
    const KilledRecording killed =
        RecordAndKill({"dat", "h264", "alaw", "second", "8", dir.file("a.dat")});
    ASSERT_EQ(killed.video_frames, 200) << killed.output;
    const std::string video = dir.file("video.264");
    const CommandResult walk = RunCommand(
        std::string(LUMO_PYTHON) + " " + LUMO_SOURCE_DIR + "/tests/control/record/dat_reader.py " +
        dir.file("a.dat") + " " + video + " " + dir.file("audio.alaw"));
    ASSERT_EQ(walk.status, 0) << walk.output;
    int video_frames = 0;
    int audio_frames = 0;
    std::istringstream lines(walk.output);
    std::string last;
    for (std::string line; std::getline(lines, line); last = line) {
        if (line.rfind("frame ", 0) == 0) {
            (line.find(" type=0 ") != std::string::npos ? audio_frames : video_frames) += 1;
        }
    }
    EXPECT_EQ(video_frames, 200);
    EXPECT_EQ(audio_frames, 200);
    EXPECT_EQ(last, "frames end=end");
    EXPECT_EQ(DecodeErrors(video), "");
}

}  // namespace
}  // namespace record_test
