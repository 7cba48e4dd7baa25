// What the recorder tests share: device frames made from the committed media
// fixtures (each fixture's index splits it into frames), a private temporary
// folder, and ffprobe / ffmpeg as the independent readers of what the
// recorders write.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "control/record/queued_recorder.h"
#include "netsdk/olvnetsdk.h"
#include "tests/support/smb_share.h"

namespace record_test {

using Bytes = std::vector<uint8_t>;

struct Frame {
    DeviceFrameHeader header{};
    Bytes payload;
};

struct VideoSource {
    const char* folder;  // under tests/fixtures
    const char* name;    // NAME.EXT and NAME.index
    const char* extension;
    uint8_t codec;
    uint16_t width;
    uint16_t height;
    uint8_t rate;
};

struct AudioSource {
    const char* name;
    const char* extension;
    uint8_t codec;
    uint16_t sample_rate;
    uint32_t frame_ms;
};

extern const VideoSource kH264Cif;     // 352x288, 25 fps, 50 frames, key frames 0 and 25
extern const VideoSource kH265Cif;     // the same in H.265 (three-byte start codes inside)
extern const VideoSource kH264Hd;      // 1280x720, 10 fps, 4 frames, key frame 0
extern const VideoSource kMjpegQcif;   // 176x144, 10 fps, 10 frames
extern const VideoSource kH264BigPps;  // 64x64, 25 fps, 10 frames, a 231-byte PPS
extern const AudioSource kAlaw;        // 8 kHz, 50 blocks of 40 ms
extern const AudioSource kUlaw;        // 8 kHz, 50 blocks of 40 ms
extern const AudioSource kAac;         // 16 kHz ADTS, 17 frames of 64 ms

std::string FixturePath(const std::string& folder, const std::string& file);
Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);

// The source's frames with device headers, the first at start_ms, one frame
// interval apart (key frames type 1, others type 3).
std::vector<Frame> VideoFrames(const VideoSource& source, uint32_t start_ms);
// The source's audio blocks with device headers (1 channel, 16 bits as the
// devices say), frame_ms apart from start_ms.
std::vector<Frame> AudioFrames(const AudioSource& source, uint32_t start_ms);
// Both lists in time-stamp order (video first on equal stamps).
std::vector<Frame> Interleave(const std::vector<Frame>& a, const std::vector<Frame>& b);
// frames[from, to) (to clipped to the end).
std::vector<Frame> Slice(const std::vector<Frame>& frames, size_t from, size_t to);
// The frames again and again, times in all, each round period_ms later.
std::vector<Frame> Repeat(const std::vector<Frame>& frames, int times, uint32_t period_ms);
// The frames again and again, each round period_ms later, those stamped before end_ms.
std::vector<Frame> RepeatUntil(const std::vector<Frame>& frames, uint32_t period_ms,
                               uint32_t end_ms);
// The source's audio blocks again and again from from_ms on, those stamped
// before end_ms.
std::vector<Frame> Sound(const AudioSource& source, uint32_t from_ms, uint32_t end_ms);
// The frame's payload in into; a picture made size bytes long by a filler
// unit after its own units (which decoders skip).
void Padded(const Frame& frame, size_t size, Bytes* into);
// Offsets of the NAL units of an Annex B payload (after each 00 00 01).
std::vector<size_t> UnitOffsets(const Bytes& payload);
// The frame as one block: encoded header and payload.
Bytes BlockOf(const Frame& frame);

// The shape of a made H.265 sequence parameter set (352x288, 4:2:0, 8 bits,
// one picture order bit width of 8); every other element is fixed.
struct H265SpsShape {
    uint32_t max_sub_layers_minus1 = 0;
    bool scaling_lists = false;
    bool pcm = false;
    // Short-term sets: each its negative and positive picture counts; a set
    // with inter_predicted predicts from the one before (every picture used).
    struct ShortTermSet {
        uint32_t negative = 0;
        uint32_t positive = 0;
        bool inter_predicted = false;
    };
    std::vector<ShortTermSet> short_term_sets;
    // The count announced when set; the pictures follow only up to 64.
    bool long_term_present = false;
    uint32_t long_term_count = 0;
    // The unit ends after the short-term sets.
    bool cut_before_long_term = false;
    // VUI with timing and NAL HRD parameters of this many CPBs (minus 1) per
    // sub-layer.
    bool hrd = false;
    uint32_t cpb_count_minus1 = 0;
};
// The SPS NAL unit, header first (no start code), emulation prevention in place.
Bytes H265Sps(const H265SpsShape& shape);
// A damaged SPS (header first) that ends inside its short-term sets: read on
// as zero bits, the counts that follow come out in the billions.
Bytes DamagedH265Sps();
// The payload with its first unit of the H.265 type replaced by `unit`
// (header first); the payload unchanged when it has none.
Bytes WithH265Unit(const Bytes& payload, int type, const Bytes& unit);

class TempDir {
public:
    // Under the temporary folder, or under parent; served_parent is parent as
    // the computer that keeps it has it (a network share's server), where that
    // is another path.
    TempDir();
    explicit TempDir(const std::string& parent, const std::string& served_parent = "");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // The folder as the computer that keeps it has it (served_file).
    const std::string& served() const { return served_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // The named entry as the computer that keeps the folder has it: on a
    // network share in the server's own folder, else file(name).
    std::string served_file(const std::string& name) const { return served_ + "/" + name; }
    std::u16string wide(const std::string& name) const;
    // Names of the files in the folder, sorted.
    std::vector<std::string> Files() const;

private:
    std::string path_;
    std::string served_;
};

// Until done() holds or a generous guard passes; done()'s last answer.
template <class Done>
bool WaitFor(Done done) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done() && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Whether a file can be left without a name in the folder and named later,
// as the recorder does where it can: the folder's file system takes files
// without a name (a network share does not), and the system reaches them by
// a path (/proc/self/fd, which a system without /proc lacks).
bool TakesUnnamedFiles(const std::string& folder);
// A name the recorder hides a copy under until it replaces a recording (a
// dot file).
bool IsHiddenCopy(const std::string& name);
// Whether anything is at path (a link is, also one that leads nowhere).
bool Exists(const std::string& path);
// Sets the times of the folder's entry (not following a link) that many
// seconds back, in the folder as the computer that keeps it has it, once
// nothing there holds the file open: a share's client closes a file after
// close() has returned, and the server then stamps a file written through it
// with the present time. Waits until the folder shows the times (a share's
// client keeps the old ones for a while); fails the test where they do not
// hold.
void Age(const TempDir& dir, const std::string& name, int seconds);
// The hidden copies in the folder look last written that many seconds ago,
// as Age sets them.
void AgeHiddenCopies(const TempDir& dir, int seconds);

// Where a test records: a folder on the local disk, or on a network share
// (test_support::SmbShare).
enum class Place { kLocalDisk, kNetworkShare };
void PrintTo(Place place, std::ostream* out);

// A fresh folder to record into, at the place. Where a network share cannot
// be had here (no FUSE, Samba or smbnetfs), missing() says why; where one
// should be but could not be set up, failed() says why.
class RecordingFolder {
public:
    explicit RecordingFolder(Place place);
    ~RecordingFolder();
    RecordingFolder(const RecordingFolder&) = delete;
    RecordingFolder& operator=(const RecordingFolder&) = delete;

    std::string missing() const;
    std::string failed() const;
    TempDir& dir() { return *dir_; }

private:
    std::unique_ptr<test_support::SmbShare> share_;
    std::unique_ptr<TempDir> dir_;
};

// In a test: skipped where the folder's place cannot be had here, failed
// where it should be but is not.
#define REQUIRE_RECORDING_FOLDER(folder)                     \
    do {                                                     \
        if (!(folder).missing().empty()) {                   \
            GTEST_SKIP() << (folder).missing();              \
        }                                                    \
        ASSERT_EQ((folder).failed(), "") << "network share"; \
    } while (false)

// The bytes the process's allocator has handed out and not had back.
size_t AllocatedBytes();

// Stops the recorder and waits for its writer to finish with the files, as a
// test that reads them must where the writer may take longer than Stop waits
// for it (a share, renames the file system refuses for a while). False when
// the writer has not finished within a generous guard.
bool StopAndFinish(record::QueuedRecorder& recorder);

struct CommandResult {
    int status = -1;
    std::string output;  // standard output and standard error
};
CommandResult RunCommand(const std::string& command);

using Fields = std::map<std::string, std::string>;
// ffprobe's view of the file's streams, each a field table
// ("codec_name", "codec_tag_string", "nb_frames", ...).
std::vector<Fields> ProbeStreams(const std::string& file);
// ffprobe's format fields ("format_name", "tags_major_brand", ...).
Fields ProbeFormat(const std::string& file);
// Per packet of the stream selection ("v" or "a"): its flags field ("K_", "__").
std::vector<std::string> PacketFlags(const std::string& file, const std::string& selection);
std::vector<int> PacketSizes(const std::string& file, const std::string& selection);
// Where each packet's data lies in the file.
std::vector<int64_t> PacketPositions(const std::string& file, const std::string& selection);
// ffmpeg's per-picture MD5s of the first video stream (framemd5).
std::vector<std::string> VideoFrameMd5(const std::string& file);
// ffmpeg's MD5 of the first audio stream decoded to 16-bit PCM; input_format
// names a raw input format ("alaw", "mulaw") when needed.
std::string AudioMd5(const std::string& file, const std::string& input_format = "");
// What ffmpeg reports while decoding the whole file (empty when clean).
std::string DecodeErrors(const std::string& file);
// The packets ffprobe reads of the stream selection ("v" or "a"); -1 when it
// cannot read the file.
int CountPackets(const std::string& file, const std::string& selection);
// In seconds, from the first packet's time to the end of the last packet of
// the stream selection, as ffprobe reads them; -1 each when it reads none.
struct PacketSpan {
    double start = -1;
    double end = -1;
};
PacketSpan SpanOf(const std::string& file, const std::string& selection);

// A program of the tests run as a child process, its standard input a pipe
// that stays open, its standard output and error read through another.
class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    explicit ChildProcess(std::vector<std::string> argv);
    // Kills it (SIGKILL) where it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Reads what it prints until said(output()) holds, it closes its output
    // (it ends), or deadline passes; whether said(output()) holds.
    bool ReadUntil(const std::function<bool(const std::string&)>& said, Clock::time_point deadline);
    // Whether it has closed its output.
    bool closed() const { return closed_; }
    const std::string& output() const { return output_; }
    // Kills it where it still runs, and reaps it: its wait status.
    int End();

private:
    pid_t pid_ = -1;
    int in_ = -1;   // its standard input
    int out_ = -1;  // its output
    bool closed_ = false;
    std::string output_;
};

// A recording whose process dies: tests/control/record/record_until_killed
// with these arguments, killed (SIGKILL) as soon as it has given its frames,
// unless it died before.
struct KilledRecording {
    // The video frames it gave; -1 when it never said, or when without a
    // limit it printed anything else.
    int video_frames = -1;
    std::string output;  // what it printed
    int signal = 0;      // the signal that ended it
};
KilledRecording RecordAndKill(const std::vector<std::string>& arguments);

// A recording killed at each write into its folder of a range, or inside
// each (record_until_killed's WRITER, VIDEO and AUDIO, and its kill, "write-"
// or "in-write-", with the writes counted from 1), at a place.
struct WriteKilledCase {
    std::string label;
    const char* writer;
    const char* video;
    const char* audio;
    const char* kill;
    int first_write;
    int last_write;
    Place place = Place::kLocalDisk;
};
void PrintTo(const WriteKilledCase& c, std::ostream* out);
// The ranges split into cases of a few writes each, labelled with their
// writes, so that a case (a process killed and its file read per write) ends
// well inside its time limit on a loaded machine.
std::vector<WriteKilledCase> SplitIntoCases(const std::vector<WriteKilledCase>& ranges);
// The case's recording (4 s of the stream, sound from the start, under the
// file name name) killed at each write of its range, each in a folder of its
// own; what the killed writer left hidden swept as the next recording there
// sweeps it. Then the folder holds no file, or only the file left, which
// decodes without a message, has pictures, no fewer than the kill at the
// write before left, and passes also(file) where that is given; no file
// after a kill that left one.
void KillAtEachWrite(const WriteKilledCase& c, const std::string& name, const std::string& left,
                     const std::function<void(const std::string& file)>& also = nullptr);

}  // namespace record_test
