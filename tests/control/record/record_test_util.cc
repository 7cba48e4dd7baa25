/*
 * Turns stored streams into timed device frames, reshapes them for a test, and checks what a
 * recorder made of them by running ffprobe and ffmpeg. Frames start in Cut, which splits a fixture
 * by its index; VideoFrames and AudioFrames add the headers, and Interleave, Slice and Repeat work
 * on the lists these return. The probe helpers go through RunCommand, whose output mixes in the
 * error text, so a tool's complaint can show up in their results. The kill tests run a recorder in
 * a ChildProcess, age the hidden copies it leaves, sweep them and probe the file that stays.
 */
#include "tests/control/record/record_test_util.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include "control/record/hidden_copies.h"
#include "netsdk/wire/frame_header.h"
#include "platform/base/paths.h"
#include "tests/support/bit_writer.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator replaces the C library's and counts for itself.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace record_test {

// The last number is the frame rate, which sets the spacing of the timestamps: 25 gives a frame
// each 40 ms, 10 one each 100 ms.
const VideoSource kH264Cif{"netsdk", "h264_cif", "264", 1, 352, 288, 25};
const VideoSource kH265Cif{"netsdk", "h265_cif", "265", 6, 352, 288, 25};
const VideoSource kH264Hd{"netsdk", "h264_720p", "264", 1, 1280, 720, 10};
const VideoSource kMjpegQcif{"netsdk", "mjpeg_qcif", "mjpeg", 2, 176, 144, 10};
const VideoSource kH264BigPps{"control", "h264_big_pps", "264", 1, 64, 64, 25};
// The last two numbers are the sample rate and the milliseconds one block lasts; AudioFrames steps
// its timestamps by the latter.
const AudioSource kAlaw{"alaw", "g711a", 3, 8000, 40};
const AudioSource kUlaw{"ulaw", "g711u", 4, 8000, 40};
const AudioSource kAac{"aac_mono", "aac", 7, 16000, 64};

namespace {

struct IndexEntry {
    size_t size = 0;
    bool key = false;
};

// Reads three columns a line: size, key flag and a hash that is read only to get past it. Reading
// stops at the first line that does not parse, and a file that cannot be opened gives no entries.
std::vector<IndexEntry> LoadIndex(const std::string& path) {
    std::ifstream in(path);
    std::vector<IndexEntry> entries;
    std::string md5;
    IndexEntry entry;
    int key = 0;
    while (in >> entry.size >> key >> md5) {
        entry.key = key != 0;
        entries.push_back(entry);
    }
    return entries;
}

// The fixture cut into its indexed frames.
std::vector<std::pair<Bytes, bool>> Cut(const std::string& folder, const std::string& name,
                                        const std::string& extension) {
    const Bytes data = ReadFile(FixturePath(folder, name + "." + extension));
    std::vector<std::pair<Bytes, bool>> frames;
    size_t at = 0;
    for (const IndexEntry& entry : LoadIndex(FixturePath(folder, name + ".index"))) {
        // An index that claims more bytes than the stream holds ends the cut here, so a frame is
        // whole or not there at all.
        if (at + entry.size > data.size()) {
            break;
        }
        frames.emplace_back(Bytes(data.begin() + at, data.begin() + at + entry.size), entry.key);
        at += entry.size;
    }
    return frames;
}

// Low byte first whatever the host's byte order: 0x727a is stored as 7a 72.
void Store16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Empty lines are dropped, so callers may look at line[0] without a check, and no output gives no
// lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Keeps spaces and shell signs in a path from being read by the shell; the path itself must hold
// no single quote.
std::string Quote(const std::string& path) {
    return "'" + path + "'";
}

// ffprobe -of flat output, "section_key=value" per line, as key -> value
// with the quotes removed.
std::vector<std::pair<std::string, std::string>> Flat(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (const std::string& line : Lines(text)) {
        // Cuts at the first equals sign, so a value may hold further ones. Lines without one, such
        // as most error text, are passed over.
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        fields.emplace_back(line.substr(0, equals), value);
    }
    return fields;
}

// Whether another open file description holds the regular file at path: a
// write lease is granted only to a file's sole opener.
bool IsOpenElsewhere(const std::string& path) {
    // O_NOFOLLOW makes a symbolic link fail here, and O_NONBLOCK keeps the open from waiting, on a
    // pipe for instance. A file that cannot be opened counts as not held.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool alone = fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    // EAGAIN is the answer for a file with other openers. Other errors, as from a file system
    // without leases, count as not held.
    const bool held = !alone && errno == EAGAIN;
    if (alone) {
        fcntl(fd, F_SETLEASE, F_UNLCK);
    }
    close(fd);
    return held;
}

}  // namespace

std::string FixturePath(const std::string& folder, const std::string& file) {
    return std::string(LUMO_SOURCE_DIR) + "/tests/fixtures/" + folder + "/" + file;
}

// A file that cannot be opened reads as empty, the same as an empty one.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Times count from start_ms by the frame's place in the fixture, not from the time before, so
// rounding does not add up. At 25 frames a second frame 3 is at start_ms + 3 * 1000 / 25 =
// start_ms + 120.
std::vector<Frame> VideoFrames(const VideoSource& source, uint32_t start_ms) {
    std::vector<Frame> frames;
    uint32_t number = 0;
    for (auto& [payload, key] : Cut(source.folder, source.name, source.extension)) {
        Frame frame;
        DeviceFrameHeader& h = frame.header;
        h.marker = 0x727a;
        // Key frames get type 1 and other pictures 3; audio gets 0 in AudioFrames, which
        // Interleave relies on to tell the two apart.
        h.frame_type = key ? 1 : 3;
        h.frame_number = number;
        h.timestamp_ms = start_ms + number * 1000 / source.rate;
        h.seconds = 1700000000 + h.timestamp_ms / 1000;
        h.codec = source.codec;
        h.format.width = source.width;
        h.size.height = source.height;
        h.frame_rate = source.rate;
        // The length has to be taken before the payload is moved out on the next line.
        h.payload_length = static_cast<uint32_t>(payload.size());
        frame.payload = std::move(payload);
        frames.push_back(std::move(frame));
        ++number;
    }
    return frames;
}

// Works as VideoFrames does, but steps by the block's length and ignores the index's key flag:
// with 40 ms blocks, block 25 is at start_ms + 1000.
std::vector<Frame> AudioFrames(const AudioSource& source, uint32_t start_ms) {
    std::vector<Frame> frames;
    uint32_t number = 0;
    for (auto& [payload, key] : Cut("netsdk", source.name, source.extension)) {
        Frame frame;
        DeviceFrameHeader& h = frame.header;
        h.marker = 0x727a;
        h.frame_type = 0;
        h.frame_number = number;
        h.timestamp_ms = start_ms + number * source.frame_ms;
        h.seconds = 1700000000 + h.timestamp_ms / 1000;
        h.codec = source.codec;
        h.format.audio.channels = 1;
        h.format.audio.bits_per_sample = 16;
        h.size.sample_rate = source.sample_rate;
        h.payload_length = static_cast<uint32_t>(payload.size());
        frame.payload = std::move(payload);
        frames.push_back(std::move(frame));
        ++number;
    }
    return frames;
}

// Merges by timestamp. At equal times pictures go before sound, and the stable sort keeps frames
// that still tie in their order, those of a before those of b.
std::vector<Frame> Interleave(const std::vector<Frame>& a, const std::vector<Frame>& b) {
    std::vector<Frame> all(a);
    all.insert(all.end(), b.begin(), b.end());
    std::stable_sort(all.begin(), all.end(), [](const Frame& x, const Frame& y) {
        if (x.header.timestamp_ms != y.header.timestamp_ms) {
            return x.header.timestamp_ms < y.header.timestamp_ms;
        }
        return x.header.frame_type != 0 && y.header.frame_type == 0;
    });
    return all;
}

// Takes from up to but not including to, both clamped to the list: of 50 frames, 40 to 60 gives
// the last ten, and a from beyond to gives none.
std::vector<Frame> Slice(const std::vector<Frame>& frames, size_t from, size_t to) {
    to = std::min(to, frames.size());
    return std::vector<Frame>(frames.begin() + std::min(from, to), frames.begin() + to);
}

// Shifts timestamp_ms alone by round * period_ms; frame numbers and seconds come again unchanged
// in each round.
std::vector<Frame> Repeat(const std::vector<Frame>& frames, int times, uint32_t period_ms) {
    std::vector<Frame> all;
    for (int round = 0; round < times; ++round) {
        for (Frame frame : frames) {
            frame.header.timestamp_ms += round * period_ms;
            all.push_back(std::move(frame));
        }
    }
    return all;
}

std::vector<Frame> RepeatUntil(const std::vector<Frame>& frames, uint32_t period_ms,
                               uint32_t end_ms) {
    // One round more than fits whole, so the end is covered before the surplus is cut: with a
    // period of 2000 and an end of 5000, three rounds reach 6000 and the frames from 5000 on are
    // erased. The period must not be zero.
    std::vector<Frame> all = Repeat(frames, static_cast<int>(end_ms / period_ms) + 1, period_ms);
    all.erase(std::remove_if(all.begin(), all.end(),
                             [end_ms](const Frame& f) { return f.header.timestamp_ms >= end_ms; }),
              all.end());
    return all;
}

std::vector<Frame> Sound(const AudioSource& source, uint32_t from_ms, uint32_t end_ms) {
    const std::vector<Frame> blocks = AudioFrames(source, from_ms);
    // The period is the length of all blocks together, so a round starts right where the one
    // before ends. The fixture must yield at least one block, or the period would be zero.
    return RepeatUntil(blocks, static_cast<uint32_t>(blocks.size()) * source.frame_ms, end_ms);
}

// Grows a picture to exactly size bytes by adding an H.264 filler unit (type 12), which decoders
// skip. A payload of 100 bytes and a size of 200 gives 5 bytes of start code and header, 94 of
// 0xFF and the closing 0x80.
void Padded(const Frame& frame, size_t size, Bytes* into) {
    constexpr uint8_t kFiller[] = {0, 0, 0, 1, 12};
    *into = frame.payload;
    // Sound has no units to add, and a size with less than 6 bytes to spare cannot take the
    // smallest filler; both leave the payload as it was.
    if (device_frame::IsAudio(frame.header) || size < into->size() + sizeof kFiller + 1) {
        return;
    }
    into->insert(into->end(), kFiller, kFiller + sizeof kFiller);
    into->resize(size - 1, 0xFF);
    into->push_back(0x80);
}

// Gives where each unit's header byte stands, just past its start code. Looking for three bytes
// finds the four-byte code too: 00 00 00 01 67 gives offset 4.
std::vector<size_t> UnitOffsets(const Bytes& payload) {
    std::vector<size_t> offsets;
    for (size_t i = 0; i + 3 <= payload.size(); ++i) {
        if (payload[i] == 0 && payload[i + 1] == 0 && payload[i + 2] == 1) {
            offsets.push_back(i + 3);
        }
    }
    return offsets;
}

// Writes the fields in the order of the H.265 syntax. Nothing in the stream marks where a field
// begins, so one that is missing, added or of another width shifts the reading of all that follow.
Bytes H265Sps(const H265SpsShape& shape) {
    test_support::BitWriter w;
    const uint32_t sub_layers = shape.max_sub_layers_minus1;
    w.u(0, 4).u(sub_layers, 3).u(1, 1);             // VPS id, sub-layers, nesting
    w.u(1, 8).u(0x60000000, 32).u(0, 48).u(93, 8);  // Main profile, level 3.1
    // Two presence flags for each sub-layer, both zero, so no profile or level of its own follows.
    for (uint32_t i = 0; i < sub_layers; ++i) {
        w.u(0, 2);
    }
    // With sub-layers present the syntax fills the flags up to eight pairs: 2 sub-layers take 4
    // bits above and 12 here. The upper bound keeps the width from going negative.
    if (sub_layers > 0 && sub_layers <= 8) {
        w.u(0, 2 * (8 - static_cast<int>(sub_layers)));
    }
    // Chroma 4:2:0, 352 by 288, no cropping, 8-bit samples. The ue(4) makes picture order counts 4
    // + 4 = 8 bits wide, the width the long-term entries below use. The closing 1 announces
    // ordering values for each sub-layer, which is why the next loop runs up to sub_layers itself.
    w.ue(0).ue(1).ue(352).ue(288).u(0, 1).ue(0).ue(0).ue(4).u(1, 1);
    for (uint32_t i = 0; i <= sub_layers; ++i) {
        w.ue(4).ue(0).ue(0);
    }
    w.ue(0).ue(3).ue(0).ue(3).ue(0).ue(0);  // block and transform sizes and depths
    w.u(shape.scaling_lists, 1);
    if (shape.scaling_lists) {
        w.u(1, 1);
        for (int size_id = 0; size_id < 4; ++size_id) {
            // The largest size has matrices 0 and 3 alone, the others all six.
            for (int matrix = 0; matrix < 6; matrix += size_id == 3 ? 3 : 1) {
                w.u(1, 1);
                // The two larger sizes carry a DC value of their own before the coefficients.
                if (size_id > 1) {
                    w.se(8);
                }
                for (int i = 0; i < (size_id == 0 ? 16 : 64); ++i) {
                    // The differences run -1, 0, 1 over and over, which sum to zero, so the
                    // coefficients stay at their start or one below.
                    w.se(i % 3 - 1);
                }
            }
        }
    }
    w.u(1, 1).u(1, 1).u(shape.pcm, 1);  // AMP, SAO, PCM
    if (shape.pcm) {
        w.u(7, 4).u(7, 4).ue(0).ue(1).u(0, 1);
    }
    w.ue(shape.short_term_sets.size());
    // The entry count of the set before, which a predicted set needs to know how many flags to
    // write.
    uint32_t previous = 0;
    for (size_t i = 0; i < shape.short_term_sets.size(); ++i) {
        const H265SpsShape::ShortTermSet& set = shape.short_term_sets[i];
        // The first set has nothing to be predicted from and so no flag in the syntax; a shape
        // must not mark it as predicted.
        if (i > 0) {
            w.u(set.inter_predicted, 1);
        }
        if (set.inter_predicted) {
            w.u(0, 1).ue(0);
            // One flag for each entry counted in previous and one more: a previous of 2 writes
            // three.
            for (uint32_t j = 0; j <= previous; ++j) {
                w.u(1, 1);
            }
            previous += 1;
            continue;
        }
        w.ue(set.negative).ue(set.positive);
        // Each entry lies one picture further from the last (distance minus one is 0) and is
        // marked as used.
        for (uint32_t j = 0; j < set.negative + set.positive; ++j) {
            w.ue(0).u(1, 1);
        }
        previous = set.negative + set.positive;
    }
    // A cut shape ends after the short-term sets, with neither the long-term flag nor the VUI and
    // extension flags.
    if (!shape.cut_before_long_term) {
        w.u(shape.long_term_present, 1);
        if (shape.long_term_present) {
            w.ue(shape.long_term_count);
            // The count above is written as asked, but at most 64 entries follow it: a count of
            // 1000 announces more than the unit holds.
            for (uint32_t i = 0; i < std::min<uint32_t>(shape.long_term_count, 64); ++i) {
                w.u(i, 8).u(1, 1);
            }
        }
        w.u(0, 2).u(shape.hrd, 1);  // temporal MVP, strong intra smoothing, VUI
        if (shape.hrd) {
            w.u(0, 8).u(1, 1).u(1, 32).u(25, 32).u(0, 1);  // no display fields, 25 Hz
            w.u(1, 1).u(1, 1).u(0, 1).u(0, 1).u(0x44, 8).u(0x5EF7, 15);
            for (uint32_t i = 0; i <= sub_layers; ++i) {
                w.u(1, 1).ue(0).ue(shape.cpb_count_minus1);
                // As with the long-term entries, the written count may be larger than what
                // follows; the bound here is inclusive, so at most 65 entries are written.
                for (uint32_t j = 0; j <= std::min<uint32_t>(shape.cpb_count_minus1, 64); ++j) {
                    w.ue(1000).ue(2000).u(0, 1);
                }
            }
            w.u(0, 1);  // bitstream_restriction_flag
        }
        w.u(0, 1);  // sps_extension_present_flag
    }
    // Type 33 is a sequence parameter set. The first four bytes, the start code, are taken off
    // because WithH265Unit keeps the one already in the payload.
    Bytes unit = test_support::nal_unit(33, w.rbsp());
    return Bytes(unit.begin() + 4, unit.end());
}

Bytes DamagedH265Sps() {
    return {0x42, 0x01, 0x01, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x90, 0x00,
            0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x3C, 0xA0, 0x0B, 0x5D, 0x08,
            0x04, 0x85, 0x96, 0x4A, 0x92, 0x4C, 0xAF, 0x01, 0x68, 0x08, 0x00,
            0x00, 0x03, 0x00, 0x08, 0x00, 0x00, 0x03, 0x00, 0xC8, 0x40};
}

// Replaces the first unit of the type and keeps its start code; later units of that type stay.
// Without such a unit the payload comes back unchanged.
Bytes WithH265Unit(const Bytes& payload, int type, const Bytes& unit) {
    const std::vector<size_t> offsets = UnitOffsets(payload);
    for (size_t i = 0; i < offsets.size(); ++i) {
        // The type is in the six bits above the lowest of the header's first byte: 0x42 >> 1 is
        // 33.
        if (((payload[offsets[i]] >> 1) & 0x3F) != type) {
            continue;
        }
        size_t end = i + 1 < offsets.size() ? offsets[i + 1] - 3 : payload.size();
        // Zeros before the next start code are left to the next unit, so a four-byte code stays
        // whole: with the next unit at 30 the end is first 27, then 26 if byte 26 is zero. The
        // last unit has no code after it and is replaced to the payload's end.
        while (i + 1 < offsets.size() && end > offsets[i] && payload[end - 1] == 0) {
            --end;
        }
        Bytes out(payload.begin(), payload.begin() + offsets[i]);
        out.insert(out.end(), unit.begin(), unit.end());
        out.insert(out.end(), payload.begin() + end, payload.end());
        return out;
    }
    return payload;
}

// Lays the header out as 28 little-endian bytes with the payload behind. Bytes 3, 17 and 23 are
// not written and stay zero from the vector's construction.
Bytes BlockOf(const Frame& frame) {
    const DeviceFrameHeader& h = frame.header;
    Bytes block(28 + frame.payload.size());
    uint8_t* p = block.data();
    Store16(p, h.marker);
    p[2] = h.frame_type;
    Store32(p + 4, h.frame_number);
    Store32(p + 8, h.timestamp_ms);
    Store32(p + 12, h.seconds);
    p[16] = h.codec;
    Store16(p + 18, h.format.width);
    Store16(p + 20, h.size.height);
    p[22] = h.frame_rate;
    Store32(p + 24, h.payload_length);
    std::copy(frame.payload.begin(), frame.payload.end(), block.begin() + 28);
    return block;
}

TempDir::TempDir() : TempDir(platform::TempFolder()) {}

// mkdtemp fills in the X's in place, so pattern holds the real name afterwards; on failure the
// path stays empty. The served path is the same folder seen under another parent:
// /a/lumo-record-Ab12Cd with /srv gives /srv/lumo-record-Ab12Cd.
TempDir::TempDir(const std::string& parent, const std::string& served_parent) {
    std::string pattern = parent + "/lumo-record-XXXXXX";
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    served_ = served_parent.empty() || path_.empty()
                  ? path_
                  : served_parent + path_.substr(path_.rfind('/'));
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        // Write permission is given back first, since a folder without it would keep its files
        // from being removed.
        RunCommand("chmod -R u+w " + Quote(path_) + " && rm -rf " + Quote(path_));
    }
}

std::u16string TempDir::wide(const std::string& name) const {
    const std::string utf8 = file(name);
    // Widens byte by byte, which is right for ASCII paths alone.
    return std::u16string(utf8.begin(), utf8.end());
}

// Lists dot files and subfolders as well, so hidden copies that were left show up. Sorted because
// readdir promises no order and tests compare whole lists; a folder that cannot be opened gives an
// empty list.
std::vector<std::string> TempDir::Files() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path_.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void PrintTo(Place place, std::ostream* out) {
    *out << (place == Place::kLocalDisk ? "local disk" : "network share");
}

// True only if the folder both takes a file without a name and lets it be given one later, since a
// file system may do the first and refuse the second.
bool TakesUnnamedFiles(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const std::string name = folder + "/.named-later-" + std::to_string(getpid());
    // The entry under /proc is a symbolic link, so it has to be followed for the open file to get
    // the name and not the link.
    const bool named =
        linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (named) {
        unlink(name.c_str());
    }
    close(fd);
    return named;
}

bool IsHiddenCopy(const std::string& name) {
    return name.size() > 1 && name[0] == '.' && name != "..";
}

// lstat looks at the name itself, so a symbolic link counts even if its target is gone.
bool Exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// Sets a file's times back on the served path, then waits until the path the recorder uses shows
// it. Its assertions end this function alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
void Age(const TempDir& dir, const std::string& name, int seconds) {
    const std::string served = dir.served_file(name);
    struct stat status {};
    ASSERT_EQ(lstat(served.c_str(), &status), 0) << served;
    // A process that still has the file open could write to it and renew its time, so the last one
    // has to close it first.
    if (S_ISREG(status.st_mode)) {
        ASSERT_TRUE(WaitFor([&served] { return !IsOpenElsewhere(served); }))
            << name << " stays open";
    }
    const time_t aged = time(nullptr) - seconds;
    const timespec times[2] = {{aged, 0}, {aged, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, served.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << served;
    const std::string seen = dir.file(name);
    time_t shown = 0;
    ASSERT_TRUE(WaitFor([&] {
        // A file that cannot be seen yet gives -1, which does not match, so the wait goes on.
        shown = lstat(seen.c_str(), &status) == 0 ? status.st_mtime : -1;
        return shown == aged;
    })) << name
        << " shows the time " << shown << ", not " << aged;
}

void AgeHiddenCopies(const TempDir& dir, int seconds) {
    for (const std::string& name : dir.Files()) {
        if (IsHiddenCopy(name)) {
            ASSERT_NO_FATAL_FAILURE(Age(dir, name, seconds));
        }
    }
}

RecordingFolder::RecordingFolder(Place place) {
    if (place == Place::kNetworkShare) {
        share_ = std::make_unique<test_support::SmbShare>();
    }
    // Without a usable share this falls back to a local folder, so the object is whole in either
    // case; missing() and failed() pass on what the share says about it.
    dir_ = share_ && !share_->path().empty()
               ? std::make_unique<TempDir>(share_->path(), share_->served())
               : std::make_unique<TempDir>();
}

// The folder goes before the share it may be on.
RecordingFolder::~RecordingFolder() {
    dir_.reset();
}

std::string RecordingFolder::missing() const {
    return share_ ? share_->missing() : std::string();
}

std::string RecordingFolder::failed() const {
    return share_ ? share_->failed() : std::string();
}

size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // Large blocks are mapped on their own and not counted in uordblks, so both sums are needed.
    return info.uordblks + info.hblkhd;
#endif
}

// Stops first and asks for the writer afterwards, then waits up to a minute for it to end. With no
// writer there is nothing to wait for, which counts as finished.
bool StopAndFinish(record::QueuedRecorder& recorder) {
    constexpr uint32_t kGuardMs = 60000;
    recorder.Stop();
    const std::shared_ptr<const record::WriterEnd> writer = recorder.LastWriter();
    return !writer || writer->Await(kGuardMs);
}

CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    // Errors join the output, and the empty input keeps a command from reading the test's own. In
    // a chain with && the added redirections apply to the last command alone.
    FILE* pipe = popen((command + " 2>&1 </dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, n);
    }
    const int status = pclose(pipe);
    // A command ended by a signal gives -1, which no exit code can equal.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Turns streams.stream.0.codec_name into field codec_name of stream 0. Lines of another form,
// error text among them, are skipped, so a file that cannot be read gives no streams.
std::vector<Fields> ProbeStreams(const std::string& file) {
    const auto probe = RunCommand("ffprobe -v error -show_streams -of flat " + Quote(file));
    std::vector<Fields> streams;
    const std::string prefix = "streams.stream.";
    for (const auto& [name, value] : Flat(probe.output)) {
        const size_t dot = name.find('.', prefix.size());
        if (name.rfind(prefix, 0) != 0 || dot == std::string::npos) {
            continue;
        }
        const size_t index = std::stoul(name.substr(prefix.size(), dot - prefix.size()));
        if (streams.size() <= index) {
            streams.resize(index + 1);
        }
        streams[index][name.substr(dot + 1)] = value;
    }
    return streams;
}

Fields ProbeFormat(const std::string& file) {
    const auto probe = RunCommand("ffprobe -v error -show_format -of flat " + Quote(file));
    Fields fields;
    for (const auto& [name, value] : Flat(probe.output)) {
        if (name.rfind("format.", 0) == 0) {
            std::string field = name.substr(7);
            // Dots inside a name become underscores: format.tags.title is found as tags_title.
            // ProbeStreams keeps them.
            std::replace(field.begin(), field.end(), '.', '_');
            fields[field] = value;
        }
    }
    return fields;
}

std::vector<std::string> PacketFlags(const std::string& file, const std::string& selection) {
    return Lines(RunCommand("ffprobe -v error -select_streams " + selection +
                            " -show_entries packet=flags -of csv=p=0 " + Quote(file))
                     .output);
}

namespace {

// The packets' values of one numeric field ("size", "pos").
std::vector<int64_t> PacketNumbers(const std::string& file, const std::string& selection,
                                   const std::string& field) {
    std::vector<int64_t> numbers;
    for (const std::string& line :
         Lines(RunCommand("ffprobe -v error -select_streams " + selection +
                          " -show_entries packet=" + field + " -of csv=p=0 " + Quote(file))
                   .output)) {
        // Throws on a line that does not start with a number, such as N/A or an error, so it
        // cannot pass for a value.
        numbers.push_back(std::stoll(line));
    }
    return numbers;
}

}  // namespace

std::vector<int> PacketSizes(const std::string& file, const std::string& selection) {
    const std::vector<int64_t> sizes = PacketNumbers(file, selection, "size");
    return std::vector<int>(sizes.begin(), sizes.end());
}

std::vector<int64_t> PacketPositions(const std::string& file, const std::string& selection) {
    return PacketNumbers(file, selection, "pos");
}

// Hashes the decoded pictures of the first video stream, all brought to one pixel format, so two
// files compare by what they show and not by how they are packed.
std::vector<std::string> VideoFrameMd5(const std::string& file) {
    std::vector<std::string> hashes;
    for (const std::string& line : Lines(RunCommand("ffmpeg -v error -nostdin -i " + Quote(file) +
                                                    " -map 0:v:0 -pix_fmt yuv420p -f framemd5 -")
                                             .output)) {
        if (line[0] != '#') {
            // The hash is the last field of a line, padded with spaces that are removed below.
            hashes.push_back(line.substr(line.rfind(',') + 1));
        }
    }
    for (std::string& hash : hashes) {
        hash.erase(0, hash.find_first_not_of(' '));
    }
    return hashes;
}

std::string AudioMd5(const std::string& file, const std::string& input_format) {
    // Raw sound has no header to tell its form, so a given format is read as 8000 Hz mono; a
    // container needs no such help.
    const std::string input = input_format.empty() ? "" : "-f " + input_format + " -ar 8000 -ac 1 ";
    const auto run = RunCommand("ffmpeg -v error -nostdin " + input + "-i " + Quote(file) +
                                " -map 0:a:0 -c:a pcm_s16le -f md5 -");
    return run.status == 0 ? run.output : "failed: " + run.output;
}

std::string DecodeErrors(const std::string& file) {
    const auto run = RunCommand("ffmpeg -v error -nostdin -i " + Quote(file) + " -f null -");
    // Empty only if the whole file decoded without a message and ffmpeg exited with 0.
    return run.status == 0 ? run.output : "exit " + std::to_string(run.status) + ": " + run.output;
}

int CountPackets(const std::string& file, const std::string& selection) {
    const auto run = RunCommand("ffprobe -v error -count_packets -select_streams " + selection +
                                " -show_entries stream=nb_read_packets -of csv=p=0 " + Quote(file));
    const std::vector<std::string> lines = Lines(run.output);
    // One line is a single matching stream. No stream, several, or an error line in between give
    // -1, which cannot be taken for a count.
    return run.status == 0 && lines.size() == 1 ? std::atoi(lines[0].c_str()) : -1;
}

PacketSpan SpanOf(const std::string& file, const std::string& selection) {
    PacketSpan span;
    for (const std::string& line :
         Lines(RunCommand("ffprobe -v error -select_streams " + selection +
                          " -show_entries packet=pts_time,duration_time -of csv=p=0 " + Quote(file))
                   .output)) {
        // A duration the reader cannot tell ("N/A") counts as none.
        double pts = 0;
        double duration = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &pts, &duration) < 1) {
            return {};
        }
        // A negative start means not set yet, so the first packet's time is kept while end moves
        // on with each packet: a last one at 1.96 that lasts 0.04 gives an end of 2.00.
        span.start = span.start < 0 ? pts : span.start;
        span.end = pts + duration;
    }
    return span;
}

// The program must be given by its path, as posix_spawn does not search for it. If a pipe or the
// start fails, no child is recorded.
ChildProcess::ChildProcess(std::vector<std::string> argv) {
    int in[2];
    int out[2];
    if (pipe(in) != 0) {
        return;
    }
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    // Points into argv's own strings, which live until the constructor returns; the list must end
    // with a null pointer.
    std::vector<char*> args;
    for (std::string& arg : argv) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    // The child drops the parent's ends; holding the write end of its own input, it would never
    // see that input end.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent lets go of the child's ends. With out[1] still open here, reading would not
    // report the end of the output after the child is gone.
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
}

ChildProcess::~ChildProcess() {
    End();
    close(in_);
    close(out_);
}

bool ChildProcess::ReadUntil(const std::function<bool(const std::string&)>& said,
                             Clock::time_point deadline) {
    while (started() && !closed_ && !said(output_) && Clock::now() < deadline) {
        pollfd p{out_, POLLIN, 0};
        char buffer[4096];
        // Waits a second at most, so the deadline is looked at again even if the child says
        // nothing; an interrupted wait comes here too.
        if (poll(&p, 1, 1000) <= 0) {
            continue;
        }
        const ssize_t got = read(out_, buffer, sizeof buffer);
        closed_ = got <= 0;
        output_.append(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    }
    // Asked once more, since the last words may have come together with the end of the output or
    // the deadline.
    return said(output_);
}

// Kills the child and reaps it, giving the raw wait status. A child that had already ended keeps
// its own status, and forgetting the pid makes a second call do nothing.
int ChildProcess::End() {
    if (!started()) {
        return 0;
    }
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

KilledRecording RecordAndKill(const std::vector<std::string>& arguments) {
    KilledRecording result;
    std::vector<std::string> args = arguments;
    args.insert(args.begin(), RECORD_UNTIL_KILLED);
    ChildProcess child(std::move(args));
    // Until it says how many frames it gave, or ends, or a generous guard passes.
    const auto said_fed = [](const std::string& output) {
        const size_t fed = output.rfind("fed ");
        // The line break must be there too: a read may stop in the middle of the number, with "fed
        // 1" standing for "fed 120".
        return fed != std::string::npos && output.find('\n', fed) != std::string::npos;
    };
    const bool fed =
        child.ReadUntil(said_fed, std::chrono::steady_clock::now() + std::chrono::seconds(120));
    const int status = child.End();
    // End kills with SIGKILL as well, so this signal alone does not show that the child was killed
    // while recording; the caller has to look for the "fed" line.
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.output = child.output();
    // Without a limit it prints that line alone: an error line printed while
    // it records counts as a failure.
    const bool limited = arguments.size() > 7 && arguments[7] != "none";
    const bool alone =
        result.output.rfind("fed ", 0) == 0 && result.output.find('\n') + 1 == result.output.size();
    if (fed && (limited || alone)) {
        result.video_frames = std::atoi(result.output.c_str() + result.output.rfind("fed ") + 4);
    }
    return result;
}

void PrintTo(const WriteKilledCase& c, std::ostream* out) {
    *out << c.label;
}

// Cuts each range into batches of six: writes 1 to 14 become 1 to 6, 7 to 12 and 13 to 14, with
// the numbers added to the label to keep names apart. KillAtEachWrite starts afresh for each
// batch, so it compares kills within one batch.
std::vector<WriteKilledCase> SplitIntoCases(const std::vector<WriteKilledCase>& ranges) {
    constexpr int kWritesPerCase = 6;
    std::vector<WriteKilledCase> cases;
    for (const WriteKilledCase& range : ranges) {
        for (int first = range.first_write; first <= range.last_write; first += kWritesPerCase) {
            WriteKilledCase c = range;
            c.first_write = first;
            c.last_write = std::min(first + kWritesPerCase - 1, range.last_write);
            c.label += "_" + std::to_string(c.first_write) + "_to_" + std::to_string(c.last_write);
            cases.push_back(c);
        }
    }
    return cases;
}

// Records anew for each write in the range and kills at that write. After the sweep the folder
// must be empty or hold just the file named left, which must decode cleanly and have no fewer
// pictures than after the kill before.
void KillAtEachWrite(const WriteKilledCase& c, const std::string& name, const std::string& left,
                     const std::function<void(const std::string& file)>& also) {
    RecordingFolder folder(c.place);
    REQUIRE_RECORDING_FOLDER(folder);
    int kept = 0;  // the pictures a kill at the write before left
    for (int write = c.first_write; write <= c.last_write; ++write) {
        SCOPED_TRACE("killed at write " + std::to_string(write));
        // A folder of its own for each kill, removed at the end of the round, so nothing an
        // earlier one left is counted.
        const TempDir dir(folder.dir().path(), folder.dir().served());
        const KilledRecording killed =
            RecordAndKill({c.writer, c.video, c.audio, "second", "4", dir.file(name), "0",
                           c.kill + std::to_string(write)});
        ASSERT_EQ(killed.signal, SIGKILL) << killed.output;
        // A "fed" line means the recording got through all its frames before the write came, and
        // the SIGKILL was the one End sent.
        ASSERT_EQ(killed.output.find("fed"), std::string::npos) << "never killed";
        // Has to come before the sweep: the copies then look an hour old, and Age has waited until
        // no process holds them open.
        ASSERT_NO_FATAL_FAILURE(AgeHiddenCopies(dir, 3600));
        record::SweepStaleCopies(dir.path());
        const std::vector<std::string> files = dir.Files();
        ASSERT_TRUE(files.empty() || files == std::vector<std::string>{left})
            << ::testing::PrintToString(files);
        if (files.empty()) {
            // Once a kill has left pictures, a later one may not leave nothing.
            EXPECT_EQ(kept, 0);
            continue;
        }
        const std::string file = dir.file(left);
        EXPECT_EQ(DecodeErrors(file), "");
        const int pictures = CountPackets(file, "v");
        // A file that is there must hold at least one picture; the -1 of a failed count does not
        // pass either.
        EXPECT_GE(pictures, std::max(kept, 1));
        kept = pictures;
        if (also) {
            also(file);
        }
    }
}

}  // namespace record_test
