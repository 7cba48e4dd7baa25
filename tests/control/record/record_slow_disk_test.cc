// Recorders on a disk that does not keep up (a network share whose server
// is busy or gone for a while, stood in for on the local disk and on a real
// share by writes held until the test lets them go): the thread that gives
// the frames never waits for the disk; the queue holds what the disk has not
// taken yet, and where it cannot, whole groups of pictures are left out,
// counted and said once, and the file plays without a message. A download,
// which has no pace of its own, waits for room instead and loses nothing.
// Stopping a recording (restarting it, destroying its recorder) waits for
// the disk a bounded time; its writer finishes alone once the disk answers,
// and so does a process that ends meanwhile.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "control/record/avi_recorder.h"
#include "control/record/mp4_recorder.h"
#include "tests/control/record/disk_stand_in.h"
#include "tests/control/record/record_test_util.h"

namespace record_test {
namespace {

using Clock = std::chrono::steady_clock;

std::string LeftOut(uint64_t pictures) {
    return "WARNING:Pictures left out, the disk is too slow: " + std::to_string(pictures) +
           " pictures.\n";
}

void Feed(record::QueuedRecorder& recorder, const std::vector<Frame>& frames) {
    for (const Frame& frame : frames) {
        recorder.InputFrame(frame.header, frame.payload.data(),
                            static_cast<uint32_t>(frame.payload.size()));
    }
}

// Six seconds with sound, a key frame each second: 150 pictures.
std::vector<Frame> Stream() {
    return Interleave(Repeat(VideoFrames(kH264Cif, 0), 3, 2000), Sound(kAlaw, 0, 6000));
}

// The pictures of the files in the folder, each of which plays with its sound.
int PicturesIn(const TempDir& dir) {
    int pictures = 0;
    for (const std::string& name : dir.Files()) {
        SCOPED_TRACE(name);
        const std::string file = dir.file(name);
        EXPECT_EQ(DecodeErrors(file), "");
        EXPECT_EQ(ProbeStreams(file).size(), 2u);
        pictures += CountPackets(file, "v");
    }
    return pictures;
}

using RecorderOf = std::function<std::unique_ptr<record::QueuedRecorder>(size_t queue_bytes)>;

// What the disk does once the frames have been given.
enum class Then {
    kWrites,
    kFails,  // every write fails, as on a full disk
};

struct SlowCase {
    const char* label;
    RecorderOf recorder;
    const char* name;
    size_t queue_bytes;  // the queue's bound
    bool holds_all;      // the stream fits in it
    Place place = Place::kLocalDisk;
    Then then = Then::kWrites;
    const char* failed = "";  // what the recorder says when its writes fail
};

void PrintTo(const SlowCase& c, std::ostream* out) {
    *out << c.label;
}

std::unique_ptr<record::QueuedRecorder> Mp4(size_t queue_bytes) {
    return std::make_unique<CMp4Recorder>(record::Overflow::kLeaveOut, queue_bytes);
}

std::unique_ptr<record::QueuedRecorder> Avi(size_t queue_bytes) {
    return std::make_unique<CAviRecorder>(record::RecordQueue::kMaxFrames, queue_bytes);
}

class SlowDiskTest : public ::testing::TestWithParam<SlowCase> {};

// Every write waits until the test lets it go: the frames are all given
// meanwhile. Pictures left out are said once with their count, also where
// the writes fail once they go on (the writer never takes another frame).
TEST_P(SlowDiskTest, TheFramesAreGivenWhileTheDiskTakesNothing) {
    const SlowCase& c = GetParam();
    RecordingFolder folder(c.place);
    REQUIRE_RECORDING_FOLDER(folder);
    const TempDir& dir = folder.dir();
    const std::vector<Frame> frames = Stream();
    std::unique_ptr<record::QueuedRecorder> recorder = c.recorder(c.queue_bytes);
    recorder->SetFileName(dir.wide(c.name));
    testing::internal::CaptureStdout();
    {
        ScopedDisk held(dir.path(), DiskRule::kHeld, 0);
        ASSERT_TRUE(recorder->Start());
        // The first picture and sound make the writer write; the rest comes
        // while it waits for the disk.
        Feed(*recorder, Slice(frames, 0, 2));
        EXPECT_TRUE(WaitFor([&] { return held.held() > 0; })) << "no write held";
        std::atomic<bool> given{false};
        std::thread feeder([&] {
            Feed(*recorder, Slice(frames, 2, frames.size()));
            given = true;
        });
        EXPECT_TRUE(WaitFor([&] { return given.load(); }))
            << "the frames waited for the disk: " << held.held() << " writes held";
        if (c.then == Then::kFails) {
            held.Change(DiskRule::kFull, 0);
        } else {
            held.Release();
        }
        feeder.join();
        recorder->Drain();
        EXPECT_EQ(recorder->IsRunning(), c.then == Then::kWrites);
        EXPECT_TRUE(StopAndFinish(*recorder));
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    if (c.then == Then::kFails) {
        EXPECT_GT(recorder->LeftOutPictures(), 0u);
        EXPECT_EQ(printed, c.failed + LeftOut(recorder->LeftOutPictures()));
        return;
    }
    const int pictures = PicturesIn(dir);
    if (c.holds_all) {
        EXPECT_EQ(printed, "");
        EXPECT_EQ(recorder->LeftOutPictures(), 0u);
        EXPECT_EQ(pictures, 150);
    } else {
        EXPECT_GT(recorder->LeftOutPictures(), 0u);
        EXPECT_EQ(printed, LeftOut(recorder->LeftOutPictures()));
        EXPECT_GT(pictures, 0);
        EXPECT_EQ(pictures + static_cast<int>(recorder->LeftOutPictures()), 150);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recorders, SlowDiskTest,
    ::testing::Values(SlowCase{"mp4_queue_holds_all", Mp4, "rec.mp4", 4 << 20, true},
                      SlowCase{"mp4_queue_holds_a_part", Mp4, "rec.mp4", 100 << 10, false},
                      SlowCase{"avi_queue_holds_all", Avi, "rec.avi", 4 << 20, true},
                      SlowCase{"avi_queue_holds_a_part", Avi, "rec.avi", 100 << 10, false},
                      SlowCase{"mp4_queue_holds_all_on_a_share", Mp4, "rec.mp4", 4 << 20, true,
                               Place::kNetworkShare},
                      SlowCase{"mp4_queue_holds_a_part_on_a_share", Mp4, "rec.mp4", 100 << 10,
                               false, Place::kNetworkShare},
                      SlowCase{"mp4_queue_holds_a_part_then_fails", Mp4, "rec.mp4", 100 << 10,
                               false, Place::kLocalDisk, Then::kFails,
                               "ERROR:Write file failed.\n"},
                      SlowCase{"avi_queue_holds_a_part_then_fails", Avi, "rec.avi", 100 << 10,
                               false, Place::kLocalDisk, Then::kFails,
                               "AVIFile: recording ended\n"}),
    [](const auto& info) { return std::string(info.param.label); });

struct SlowDiskCase {
    const char* label;
    int64_t write_ms;  // each write takes this long
    int pictures;      // of the source's three rounds of 50, at 25 a second
};

void PrintTo(const SlowDiskCase& c, std::ostream* out) {
    *out << c.label;
}

// A download through a queue far smaller than it, on a disk whose every
// write takes a while: the reader waits for room, and every picture arrives.
class DownloadOnASlowDiskTest : public ::testing::TestWithParam<SlowDiskCase> {};

TEST_P(DownloadOnASlowDiskTest, WaitsForRoomAndLosesNothing) {
    const SlowDiskCase& c = GetParam();
    TempDir dir;
    CMp4Recorder download(record::Overflow::kWait, 20 << 10);
    download.SetFileName(dir.wide("download.mp4"));
    std::vector<Frame> video = Repeat(VideoFrames(kH264Cif, 0), 3, 2000);
    video.resize(size_t(c.pictures));
    const std::vector<Frame> frames = Interleave(video, Sound(kAlaw, 0, uint32_t(c.pictures) * 40));
    testing::internal::CaptureStdout();
    {
        ScopedDisk slow(dir.path(), DiskRule::kSlow, c.write_ms);
        ASSERT_TRUE(download.Start());
        Feed(download, frames);
        EXPECT_TRUE(StopAndFinish(download));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(download.LeftOutPictures(), 0u);
    EXPECT_EQ(PicturesIn(dir), c.pictures);
}

// A fragment goes to the file in many small writes: on a share slow enough,
// writing one takes longer than the writer may answer nothing, while each of
// its writes is answered.
INSTANTIATE_TEST_SUITE_P(Disks, DownloadOnASlowDiskTest,
                         ::testing::Values(SlowDiskCase{"every_write_a_moment", 2, 150},
                                           SlowDiskCase{"a_fragment_longer_than_a_hang", 700, 30}),
                         [](const auto& info) { return std::string(info.param.label); });

// A download on a disk that takes no write at all (a share whose server has
// stopped): the reader is not held for ever, and with it the reader's own
// stop. Once the writer has written nothing for a while, what does not fit
// is left out, counted and said; what was queued is written once the disk
// answers.
TEST(DownloadOnAHeldDiskTest, AWriterThatHangsDoesNotHoldTheReader) {
    TempDir dir;
    CMp4Recorder download(record::Overflow::kWait, 20 << 10);
    download.SetFileName(dir.wide("download.mp4"));
    const std::vector<Frame> frames = Stream();
    testing::internal::CaptureStdout();
    {
        ScopedDisk held(dir.path(), DiskRule::kHeld, 0);
        ASSERT_TRUE(download.Start());
        std::atomic<bool> given{false};
        std::thread reader([&] {
            Feed(download, frames);
            given = true;
        });
        EXPECT_TRUE(WaitFor([&] { return given.load(); }))
            << "the reader waits for a writer that hangs";
        held.Release();
        reader.join();
        EXPECT_TRUE(StopAndFinish(download));
    }
    EXPECT_GT(download.LeftOutPictures(), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), LeftOut(download.LeftOutPictures()));
    EXPECT_EQ(PicturesIn(dir) + static_cast<int>(download.LeftOutPictures()), 150);
}

// The bytes allocated since the count was before; 0 where fewer are.
size_t AllocatedSince(size_t before) {
    const size_t now = AllocatedBytes();
    return now > before ? now - before : 0;
}

struct MemoryCase {
    const char* label;
    size_t picture_bytes;  // each picture is made that long
    bool held;             // the disk takes no write; else the frames come at their pace
};

void PrintTo(const MemoryCase& c, std::ostream* out) {
    *out << c.label;
}

class RecordingMemoryTest : public ::testing::TestWithParam<MemoryCase> {};

// What a live recording holds for its frames, every copy counted (queued,
// taken by the writer, in the muxer), stays within the queue's bound and the
// frame the writer is at, also with large pictures and a disk that takes
// nothing; a picture larger than the queue's bound, which the queue takes
// alone, is held twice while the disk holds its write (the copy taken and
// the writer's own). Ordinary pictures on a disk that answers keep their
// pace and lose nothing.
TEST_P(RecordingMemoryTest, StaysWithinTheBound) {
    const MemoryCase& c = GetParam();
    constexpr size_t kFixed = 1 << 20;  // the recording's own structures, generously
    TempDir dir;
    const std::vector<Frame> frames = Stream();
    Bytes payload;
    payload.reserve(c.picture_bytes);
    CMp4Recorder recorder;
    recorder.SetFileName(dir.wide("rec.mp4"));
    testing::internal::CaptureStdout();
    size_t held_bytes = 0;
    {
        ScopedDisk disk(dir.path(), c.held ? DiskRule::kHeld : DiskRule::kSlow, 0);
        const size_t before = AllocatedBytes();
        ASSERT_TRUE(recorder.Start());
        const Clock::time_point start = Clock::now();
        for (size_t i = 0; i < frames.size(); ++i) {
            if (c.held && i == 2) {  // the first picture and sound make the writer write
                EXPECT_TRUE(WaitFor([&] { return disk.held() > 0; })) << "no write held";
            }
            if (!c.held) {
                std::this_thread::sleep_until(
                    start + std::chrono::milliseconds(frames[i].header.timestamp_ms));
            }
            Padded(frames[i], c.picture_bytes, &payload);
            DeviceFrameHeader header = frames[i].header;
            header.payload_length = static_cast<uint32_t>(payload.size());
            recorder.InputFrame(header, payload.data(), header.payload_length);
        }
        held_bytes = AllocatedSince(before);
        disk.Release();
        EXPECT_TRUE(StopAndFinish(recorder));
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    if (c.held) {
        const size_t bound =
            std::max(record::RecordQueue::kMaxBytes + c.picture_bytes, 2 * c.picture_bytes);
        EXPECT_LE(held_bytes, bound + kFixed) << held_bytes / (1 << 20) << " MiB held";
        EXPECT_EQ(printed, LeftOut(recorder.LeftOutPictures()));
    } else {
        EXPECT_EQ(printed, "");
        EXPECT_EQ(recorder.LeftOutPictures(), 0u);
    }
    // A picture past the writer's hold settles the streams before the sound
    // has come: the large pictures' file may have no sound.
    int pictures = 0;
    for (const std::string& name : dir.Files()) {
        EXPECT_EQ(DecodeErrors(dir.file(name)), "") << name;
        pictures += CountPackets(dir.file(name), "v");
    }
    EXPECT_EQ(pictures + static_cast<int>(recorder.LeftOutPictures()), 150);
}

INSTANTIATE_TEST_SUITE_P(Pictures, RecordingMemoryTest,
                         ::testing::Values(MemoryCase{"of_48_mib_held", 48 << 20, true},
                                           MemoryCase{"of_20_mib_held", 20 << 20, true},
                                           MemoryCase{"of_12_mib_held", 12 << 20, true},
                                           MemoryCase{"of_256_kib_at_their_pace", 256 << 10,
                                                      false}),
                         [](const auto& info) { return std::string(info.param.label); });

// Runs the call, which must return within a guard that Stop's own bound
// (a second) stays far inside; where it does not, the disk's writes are let
// go, so that a call that waits for them returns. Whether it returned in time.
bool ReturnsInTime(ScopedDisk& disk, const std::function<void()>& call) {
    std::promise<void> returned;
    std::thread caller([&] {
        call();
        returned.set_value();
    });
    const bool in_time =
        returned.get_future().wait_for(std::chrono::seconds(8)) == std::future_status::ready;
    if (!in_time) {
        disk.Release();
    }
    caller.join();
    return in_time;
}

// The recorders' writer threads that run (each recording's writer).
int WriterThreads() {
    int threads = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        threads += std::getline(comm, name) && (name == "Mp4Writer" || name == "AviWriter");
    }
    return threads;
}

// How a recording whose writes are held is ended, after its restarts.
enum class Ending {
    kStop,
    kDestroyed,  // its recorder destroyed
};

struct HeldCase {
    const char* label;
    RecorderOf recorder;
    const char* name;
    int restarts;  // stopped and started again on the same recorder and name
    Ending ending;
    std::vector<std::string> files;  // of the recordings that start, one each, sorted
    Place place = Place::kLocalDisk;
};

void PrintTo(const HeldCase& c, std::ostream* out) {
    *out << c.label;
}

class HeldDiskTest : public ::testing::TestWithParam<HeldCase> {};

// On a disk that takes no write at all (a share whose server has stopped),
// ending a recording returns within its bound, and a recording started on
// the same recorder meanwhile has files of its own, up to the writers a
// recorder leaves to finish alone: a start past them says at once that it
// cannot begin, so that restarts add no threads and no memory beyond those
// recordings'. Each writer finishes alone once the disk answers: every frame
// given is in its files, and the memory the recordings held comes back.
TEST_P(HeldDiskTest, EndingReturnsInTimeAndTheWriterFinishesLater) {
    const HeldCase& c = GetParam();
    RecordingFolder folder(c.place);
    REQUIRE_RECORDING_FOLDER(folder);
    const TempDir& dir = folder.dir();
    const std::vector<Frame> frames = Stream();
    std::unique_ptr<record::QueuedRecorder> recorder = c.recorder(4 << 20);
    std::vector<std::shared_ptr<const record::WriterEnd>> writers;
    const int threads_before = WriterThreads();
    const size_t before = AllocatedBytes();
    size_t one_holds = 0;  // what the first recording holds
    size_t all_hold = 0;
    int threads = 0;
    testing::internal::CaptureStdout();
    {
        ScopedDisk held(dir.path(), DiskRule::kHeld, 0);
        // A recording of the stream, until its writer waits for the disk,
        // where it starts.
        const auto record = [&] {
            const int before = held.held();
            recorder->SetFileName(dir.wide(c.name));
            bool started = false;
            EXPECT_TRUE(ReturnsInTime(held, [&] { started = recorder->Start(); }))
                << "Start waited for the disk";
            if (!started) {
                return;
            }
            writers.push_back(recorder->LastWriter());
            Feed(*recorder, frames);
            EXPECT_TRUE(WaitFor([&] { return held.held() > before; })) << "no write held";
        };
        const auto stop = [&] { recorder->Stop(); };
        record();
        one_holds = AllocatedSince(before);
        for (int i = 0; i < c.restarts; ++i) {
            EXPECT_TRUE(ReturnsInTime(held, stop)) << "Stop " << i + 1 << " waited for the disk";
            record();
        }
        all_hold = AllocatedSince(before);
        threads = WriterThreads() - threads_before;
        if (c.ending == Ending::kStop) {
            EXPECT_TRUE(ReturnsInTime(held, stop)) << "the last Stop waited for the disk";
        } else {
            EXPECT_TRUE(ReturnsInTime(held, [&] { recorder.reset(); }))
                << "the recorder's end waited for the disk";
        }
        for (const auto& writer : writers) {
            EXPECT_FALSE(writer->Finished());
        }
    }
    for (const auto& writer : writers) {
        EXPECT_TRUE(writer->Await(60000)) << "a writer did not finish once the disk answered";
    }
    const size_t recordings = c.files.size();
    std::string refused;
    for (size_t i = recordings; i < static_cast<size_t>(c.restarts) + 1; ++i) {
        refused +=
            "ERROR:Recording not started, the recordings before it still wait for the "
            "disk: " +
            dir.file(c.name) + "\n";
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), refused);
    EXPECT_LE(threads, static_cast<int>(recordings));
    EXPECT_LE(all_hold, recordings * one_holds + one_holds / 2)
        << all_hold / 1024 << " KiB held, " << one_holds / 1024 << " KiB by one recording";
    // The writers' threads, which freed the frames, end a moment after they finish.
    size_t left = 0;
    EXPECT_TRUE(WaitFor([&] {
        left = AllocatedSince(before);
        return left <= one_holds / 2;
    })) << left / 1024
        << " KiB still held";
    ASSERT_EQ(dir.Files(), c.files);
    for (const std::string& name : c.files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DecodeErrors(dir.file(name)), "");
        EXPECT_EQ(ProbeStreams(dir.file(name)).size(), 2u);
        EXPECT_EQ(CountPackets(dir.file(name), "v"), 150);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recorders, HeldDiskTest,
    ::testing::Values(
        HeldCase{"mp4_stopped", Mp4, "rec.mp4", 0, Ending::kStop, {"rec-0.mp4"}},
        HeldCase{"mp4_restarted", Mp4, "rec.mp4", 1, Ending::kStop, {"rec-0.mp4", "rec-1.mp4"}},
        HeldCase{"mp4_restarted_ten_times",
                 Mp4,
                 "rec.mp4",
                 10,
                 Ending::kStop,
                 {"rec-0.mp4", "rec-1.mp4"}},
        HeldCase{"mp4_destroyed", Mp4, "rec.mp4", 0, Ending::kDestroyed, {"rec-0.mp4"}},
        HeldCase{"avi_stopped", Avi, "rec.avi", 0, Ending::kStop, {"rec.avi"}},
        HeldCase{"avi_restarted", Avi, "rec.avi", 1, Ending::kStop, {"rec-0.avi", "rec.avi"}},
        HeldCase{"avi_restarted_ten_times_then_destroyed",
                 Avi,
                 "rec.avi",
                 10,
                 Ending::kDestroyed,
                 {"rec-0.avi", "rec.avi"}},
        HeldCase{"avi_destroyed", Avi, "rec.avi", 0, Ending::kDestroyed, {"rec.avi"}},
        HeldCase{"mp4_stopped_on_a_share",
                 Mp4,
                 "rec.mp4",
                 0,
                 Ending::kStop,
                 {"rec-0.mp4"},
                 Place::kNetworkShare}),
    [](const auto& info) { return std::string(info.param.label); });

struct EndCase {
    const char* label;
    const char* mode;  // end_while_held's
    const char* said;  // once it has given its frames: "held" or "given"
    bool lost;         // the recording cannot be written: the process's end says so
    int pictures;      // in the recording's file where it is written
    int guard_s;       // far beyond the time the process's end takes
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.label;
}

class ProcessEndTest : public ::testing::TestWithParam<EndCase> {};

// A process whose file system stops answering (a folder's sweep held in its
// listing, a stopped recording's writes held) still ends a bounded time
// after main returns, saying which recording it could not write; one whose
// file system answers slowly ends once the recording is written, every
// frame in its file, also where main returns before the file's first
// fragment is out. A guard far beyond the bound (or the slow writes' time)
// tells such an end from a process that waits for ever.
TEST_P(ProcessEndTest, EndsOnceWrittenOrWhileTheDiskDoesNotAnswer) {
    const EndCase& c = GetParam();
    TempDir dir;
    ChildProcess child({END_WHILE_HELD, c.mode, dir.path()});
    ASSERT_TRUE(child.started());
    const std::string said = std::string(c.said) + "\n";
    ASSERT_TRUE(child.ReadUntil([&](const std::string& output) { return output == said; },
                                Clock::now() + std::chrono::seconds(120)))
        << child.output();
    child.ReadUntil([](const std::string&) { return false; },
                    Clock::now() + std::chrono::seconds(c.guard_s));
    EXPECT_TRUE(child.closed()) << "still running " << c.guard_s << " s after main returned";
    const int status = child.End();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string lost =
        c.lost
            ? "ERROR:Recordings not written, the disk does not answer: " + dir.path() + "/rec.mp4\n"
            : "";
    EXPECT_EQ(child.output(), said + lost);
    if (c.pictures > 0) {
        ASSERT_EQ(dir.Files(), std::vector<std::string>{"rec-0.mp4"});
        EXPECT_EQ(DecodeErrors(dir.file("rec-0.mp4")), "");
        EXPECT_EQ(CountPackets(dir.file("rec-0.mp4"), "v"), c.pictures);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Disks, ProcessEndTest,
    ::testing::Values(EndCase{"sweep_held", "sweep", "held", false, 0, 60},
                      EndCase{"recording_held", "record", "held", true, 0, 60},
                      EndCase{"recording_slow", "slow", "given", false, 50, 180},
                      EndCase{"large_picture_slow", "large", "given", false, 1, 180}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace record_test
