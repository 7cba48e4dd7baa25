/*
 * Replays a recording on one reader thread. Opening checks the header, the chunks and the index,
 * fills in what a file without index lacks, and starts the thread, which idles while the state is
 * kStopped. A playing pass reads one frame, gives a video frame its delay, offers the frame to the
 * callback and waits. Play, Pause, steps, rewinds and speed changes just leave their wishes in
 * atomics and in the pacing gate, where the thread finds them later. Where both locks are needed,
 * open_lock_ is taken before file_lock_.
 */
#include "control/record/va_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "control/record/byte_order.h"
#include "control/record/frame_block.h"
#include "control/record/record_file_name.h"
#include "netsdk/wire/frame_header.h"

using namespace record;

namespace {

constexpr uint32_t kIdleStepMs = 10;
// A longer gap between two video frames is not waited out; TimeVideoFrame puts the previous delay
// in its place.
constexpr uint16_t kLongestDelayMs = 1000;
constexpr uint8_t kFrameTypeUntimed = 4;
// Reading holds back at a fast speed while the player holds this many frames.
constexpr uint32_t kHoldBackLevel = 36;
// Download mode: a pause of kDownloadPauseMs after every kDownloadBurst video frames.
constexpr uint32_t kDownloadBurst = 21;
constexpr uint16_t kDownloadPauseMs = 14;
// Frames of a group of pictures skipped at speed exponents 1, 2 and 3, per
// second of the group, by how full the player's buffer is.
constexpr uint32_t kHalfFullLevel = 6;
constexpr uint32_t kNearlyFullLevel = 20;
// Rows go by the buffer level, columns by the speed exponent minus 1.
constexpr double kSkipFactors[3][3] = {{0, 4, 12}, {1, 10, 19}, {3, 16, 23}};
// Frame rates above this are taken for the default.
constexpr uint8_t kHighestFrameRate = 30;

// Shifts the delay by the exponent: 40 ms becomes 10 at speed 2 and 160 at speed -2. The shift is
// done in 32 bits and capped, so a long delay at slow speed cannot wrap to a short one. SetSpeed
// keeps the exponent within -4 to 4.
uint16_t AtSpeed(uint16_t delay, int speed) {
    const uint32_t scaled = speed >= 0 ? uint32_t{delay} >> speed : uint32_t{delay} << -speed;
    return static_cast<uint16_t>(std::min<uint32_t>(scaled, UINT16_MAX));
}

}  // namespace

CVAReader::CVAReader(PaceTimer* timer) : timer_(timer ? *timer : system_timer_) {}

// Close returns at once when no file is open, so Stop is called as well. Both must happen here,
// while OnThreadLoop still resolves to this class.
CVAReader::~CVAReader() {
    Close();
    Stop();
}

void CVAReader::SetCallback(IAVSourceCallback* callback) {
    callback_ = callback;
}

bool CVAReader::IsOpen() const {
    platform::MutexLock hold(file_lock_);
    return file_.IsOpen();
}

// Open holds open_lock_ for its whole run, so a call from another thread during the scan waits and
// then gets the finished header.
VAFileHeader CVAReader::GetHeader() const {
    platform::MutexLock hold(open_lock_);
    return header_;
}

std::vector<VAIndexEntry> CVAReader::GetIndex() const {
    platform::MutexLock hold(open_lock_);
    return index_;
}

std::string CVAReader::GetMediaText() const {
    platform::MutexLock hold(open_lock_);
    return media_text_;
}

int CVAReader::Open(std::u16string_view path) {
    platform::MutexLock hold(open_lock_);
    const auto utf8 = PathOf(path);
    {
        platform::MutexLock file(file_lock_);
        if (file_.IsOpen()) {
            return 1;
        }
        if (!utf8 || !file_.Open(utf8->c_str(), "rb") ||
            std::fseek(file_.Get(), 0, SEEK_END) != 0) {
            file_.Close();
            return 2;
        }
        // The size is taken once. The later bounds checks use it, so frames appended to the file
        // after this point are not played.
        file_size_ = static_cast<uint64_t>(std::ftell(file_.Get()));
        const bool valid = ReadHeader() && (header_.index_offset == 0 || LoadIndex());
        if (!valid) {
            file_.Close();
            header_ = VAFileHeader{};
            index_.clear();
            return 3;
        }
    }
    // The file lock is free again by now. The callback gets a pointer into extra_, which the next
    // Open or Close changes.
    if (IAVSourceCallback* callback = callback_.load()) {
        callback->OnMediaInfo(media_kind_, media_sub_kind_, extra_.data(),
                              static_cast<uint32_t>(extra_.size()), extra_value16_, extra_value8_);
    }
    if (header_.index_offset == 0) {
        BuildIndex();
    }
    // Must follow BuildIndex: it copies the end of the frames, the first time stamp and the counts
    // from the header, which the scan has just filled in for a file without index.
    ResetPlaying();
    ResetModes();
    std::printf("download is %d\n", download_ ? 1 : 0);
    if (Start(nullptr) != 0) {
        platform::MutexLock file(file_lock_);
        file_.Close();
        index_.clear();
        return 4;
    }
    return 0;
}

int CVAReader::Play() {
    if (!IsOpen()) {
        return -1;
    }
    // Set before the state changes, so the pass that sees kPlaying also sees the rewind. Without
    // it the file position would still be at the end and the next read would report the end again.
    if (at_end_.exchange(false)) {
        rewind_ = true;
    }
    gate_.SetInterval(0);
    state_ = kPlaying;
    return Start(nullptr) == 0 ? 0 : -1;
}

int CVAReader::Pause() {
    if (!IsOpen() || state_ != kPlaying) {
        return -1;
    }
    // The thread is not interrupted: it meets the closed gate in WaitPace, after its next video
    // frame has been handed on. Audio frames do not pass WaitPace, so those ahead of that frame
    // still go out.
    gate_.SetFirstPass(false);
    gate_.SetInterval(IntervalGate::kNever);
    state_ = kPaused;
    return 0;
}

int CVAReader::StepKeyFrame(Step step) {
    if (!IsOpen()) {
        return -1;
    }
    at_end_ = false;  // the step seeks away from the end
    // Stored before the state, so a pass that finds kStepping finds the step too. There is one
    // slot: a second step asked for before the thread takes the first replaces it.
    pending_step_ = step == Step::kBack ? kStepBack : kStepForward;
    state_ = kStepping;
    gate_.SetInterval(0);  // a reader held by a pause moves on to the step
    return Start(nullptr) == 0 ? 0 : -1;
}

int CVAReader::Rewind() {
    if (!IsOpen()) {
        return -1;
    }
    // With at_end_ cleared, Play does not ask for a rewind itself, but rewind_ stays set until the
    // thread leaves kStopped or the gate and acts on it.
    at_end_ = false;
    rewind_ = true;
    return 0;
}

int CVAReader::SetSpeed(int exponent) {
    if (!IsOpen() || exponent < kSlowest || exponent > kFastest) {
        return -1;
    }
    // The delay follows at the next video frame; the number of skipped frames is worked out again
    // at the next key frame.
    speed_ = exponent;
    return 0;
}

int CVAReader::SetDownloadMode(bool download) {
    if (!IsOpen()) {
        return -1;
    }
    download_ = download;
    return 0;
}

void CVAReader::Close() {
    if (!IsOpen()) {
        return;
    }
    // Without the locks: a callback may ask for the header while the thread is joined.
    RequestStop();
    // Ends a wait in progress, and the gate is opened below, so that a paused thread leaves
    // WaitPace and can be joined.
    timer_.Wake();
    gate_.SetFirstPass(true);
    gate_.SetInterval(0);
    // The join comes before the clearing below, because SeekKeyFrame walks index_ without a lock.
    Stop();
    platform::MutexLock hold(open_lock_);
    platform::MutexLock file(file_lock_);
    file_.Close();
    index_.clear();
    extra_.clear();
    header_ = VAFileHeader{};
    state_ = kStopped;
}

// Needs file_lock_. On success the file position is just behind the bytes read, which
// ReadMediaInfo and ReadExtra rely on to read on from the chunk head.
bool CVAReader::ReadAt(uint64_t offset, uint8_t* out, size_t size) {
    return offset + size <= file_size_ &&
           std::fseek(file_.Get(), static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fread(out, 1, size, file_.Get()) == size;
}

bool CVAReader::ReadHeader() {
    uint8_t bytes[kVAHeaderSize];
    // Everything is reset first, so a file without an extra chunk does not show the data of the
    // file opened before it.
    header_ = VAFileHeader{};
    media_text_.clear();
    media_kind_ = media_sub_kind_ = 0;
    extra_.clear();
    extra_value16_ = 0;
    extra_value8_ = 0;
    if (!ReadAt(0, bytes, sizeof bytes) || !DecodeVAHeader(bytes, &header_) ||
        header_.first_frame_offset < kVAHeaderSize || header_.first_frame_offset > file_size_) {
        return false;
    }
    // Each chunk moves the offset on by at least its 12-byte head, so the loop ends. With a media
    // chunk alone it goes from 64 to 64 + 12 + 68 = 144, which must be exactly the first frame's
    // offset.
    for (uint32_t at = kVAHeaderSize; at < header_.first_frame_offset;) {
        if (!ReadChunk(at, &at)) {
            return false;
        }
    }
    return true;
}

bool CVAReader::ReadChunk(uint32_t at, uint32_t* next) {
    uint8_t bytes[kVAChunkHeadSize];
    // The offset is below first_frame_offset here, so the subtraction cannot wrap; this test in
    // turn keeps the one for the room below from wrapping.
    if (header_.first_frame_offset - at < kVAChunkHeadSize || !ReadAt(at, bytes, sizeof bytes)) {
        return false;
    }
    const VAChunkHead head = DecodeVAChunkHead(bytes);
    const uint32_t room = header_.first_frame_offset - at - kVAChunkHeadSize;
    if (head.marker != kVAChunkMarker || head.length > room) {
        return false;
    }
    *next = at + kVAChunkHeadSize + head.length;
    switch (head.type) {
        case kVAMediaInfoChunk:
            return ReadMediaInfo(head.length);
        case kVAExtraChunk:
            return ReadExtra(head.length);
        // An unknown type is passed over by its length. The next chunk is found by offset, so
        // surplus bytes in a known chunk do no harm either.
        default:
            return true;
    }
}

bool CVAReader::ReadMediaInfo(uint32_t length) {
    uint8_t media[kVAMediaInfoSize];
    if (length < kVAMediaInfoSize ||
        std::fread(media, 1, sizeof media, file_.Get()) != sizeof media) {
        return false;
    }
    media[kVAMediaTextSize - 1] = 0;  // the text may lack its terminator
    media_text_ = reinterpret_cast<const char*>(media);
    media_kind_ = media[64];
    media_sub_kind_ = media[65];
    return true;
}

bool CVAReader::ReadExtra(uint32_t length) {
    uint8_t prefix[kVAExtraPrefixSize];
    if (length < kVAExtraPrefixSize ||
        std::fread(prefix, 1, sizeof prefix, file_.Get()) != sizeof prefix) {
        return false;
    }
    // The data length is checked against the chunk and against kMaxExtra before the buffer is
    // sized, so a damaged length cannot ask for a huge allocation. A chunk of 18 bytes has room
    // for 10.
    const uint32_t n = LoadU32(prefix + 4);
    if (n > length - kVAExtraPrefixSize || n > kMaxExtra) {
        return false;
    }
    extra_.resize(n);
    extra_value16_ = LoadU16(prefix);
    extra_value8_ = prefix[2];
    return n == 0 || std::fread(extra_.data(), 1, n, file_.Get()) == n;
}

// Takes entries up to the end of the file; a remainder shorter than 12 bytes is ignored. Entries
// that are all zero or point outside the frames are dropped without failing the open, so index_
// may hold fewer entries than the header's key_frames says.
bool CVAReader::LoadIndex() {
    if (header_.index_offset < header_.first_frame_offset || header_.index_offset > file_size_) {
        return false;
    }
    index_.clear();
    uint8_t bytes[kVAIndexEntrySize];
    for (uint64_t at = header_.index_offset; at + kVAIndexEntrySize <= file_size_;
         at += kVAIndexEntrySize) {
        if (!ReadAt(at, bytes, sizeof bytes)) {
            return false;
        }
        const VAIndexEntry entry = DecodeVAIndexEntry(bytes);
        const bool empty = entry.timestamp_ms == 0 && entry.offset == 0 && entry.frame_number == 0;
        const bool inside =
            entry.offset >= header_.first_frame_offset && entry.offset < header_.index_offset;
        if (!empty && inside) {
            index_.push_back(entry);
        }
    }
    return true;
}

// Walks from frame header to frame header without reading payloads. It stops at the first frame
// that lacks the marker or runs past the end of the file, such as one cut off in the middle, and
// keeps what it found before. The results stay in memory; the file is not changed.
void CVAReader::BuildIndex() {
    {
        platform::MutexLock file(file_lock_);
        index_.clear();
        header_.video_frames = 0;
        header_.key_frames = 0;
        uint8_t bytes[device_frame::kHeaderSize];
        uint64_t at = header_.first_frame_offset;
        while (ReadAt(at, bytes, sizeof bytes)) {
            const DeviceFrameHeader frame = device_frame::Decode(bytes);
            const uint64_t end = at + device_frame::kHeaderSize + frame.payload_length;
            if (frame.marker != device_frame::kMarker || end > file_size_) {
                break;
            }
            if (!device_frame::IsAudio(frame) && !device_frame::IsMetadata(frame)) {
                if (header_.video_frames++ == 0) {
                    header_.first_video_ms = frame.timestamp_ms;
                    header_.first_video_number = frame.frame_number;
                }
                header_.last_video_ms = frame.timestamp_ms;
                if (device_frame::IsKeyFrame(frame)) {
                    index_.push_back(
                        {frame.timestamp_ms, static_cast<uint32_t>(at), frame.frame_number});
                    ++header_.key_frames;
                }
            }
            at = end;
        }
        // With no index behind them, the frames end with the file. The field has 32 bits, so
        // larger sizes are capped instead of wrapping.
        header_.index_offset = static_cast<uint32_t>(std::min<uint64_t>(file_size_, UINT32_MAX));
    }
    if (IAVSourceCallback* callback = callback_.load()) {
        callback->OnScanDone();
    }
}

void CVAReader::ResetModes() {
    last_delay_ = 0;
    delay_ = 0;
    speed_ = 0;
    download_ = false;
    state_ = kStopped;
    rewind_ = false;
    at_end_ = false;
    pending_step_ = kNoStep;
}

// Back to the first frame; the delays and the modes stay.
void CVAReader::ResetPlaying() {
    platform::MutexLock file(file_lock_);
    std::fseek(file_.Get(), header_.first_frame_offset, SEEK_SET);
    // Keeps ReadFrame from taking the index entries behind the last frame for frames.
    frames_end_ = header_.index_offset;
    first_video_ms_ = header_.first_video_ms;
    first_video_number_ = header_.first_video_number;
    video_frames_ = header_.video_frames;
    frame_.clear();
    frames_in_buffer_ = 0;
    wait_for_key_ = true;
    previous_video_ms_ = 0;
    position_ms_ = 0;
    progress_ = 0.0;
    played_ms_ = 0;
    download_frames_ = 0;
    frames_since_key_ = 0;
    group_length_ = 0;
    skip_per_group_ = 0;
}

// One pass handles at most one frame. A rewind is done before a step, so a step asked for together
// with it counts from the first frame.
int CVAReader::OnThreadLoop(void*) {
    if (state_ == kStopped) {
        timer_.Wait(kIdleStepMs);
        return 0;
    }
    if (rewind_.exchange(false)) {
        ResetPlaying();
    }
    if (state_ == kStepping && !TakeStep()) {
        timer_.Wait(kIdleStepMs);
        return 0;
    }
    if (HoldingBack()) {
        // delay_ is 0 before the first timed frame, and a wait of 0 would make the thread spin.
        timer_.Wait(delay_ != 0 ? delay_ : kIdleStepMs);
        return 0;
    }
    switch (ReadFrame()) {
        case ReadResult::kEnd: {
            state_ = kStopped;
            at_end_ = true;
            IAVSourceCallback* callback = callback_.load();
            return callback && callback->OnSourceEnd(true) ? 2 : 0;
        }
        case ReadResult::kSkipped:
            timer_.Wait(kIdleStepMs);
            return 0;
        case ReadResult::kIgnored:
            return 0;
        case ReadResult::kFrame:
            break;
    }
    return device_frame::IsAudio(current_) ? DeliverAudio() : DeliverVideo();
}

// A step goes through wait_for_key_: the seek sets it, and TimeVideoFrame clears it once the key
// frame is read. From then on this returns false and the thread idles until Play or another step.
bool CVAReader::TakeStep() {
    const int step = pending_step_.exchange(kNoStep);
    if (step != kNoStep) {
        SeekKeyFrame(static_cast<PendingStep>(step));
    }
    return wait_for_key_;
}

// The comparisons are strict, so repeated steps move on. With key frames at 0, 2000 and 4000 ms
// and the position at 4000, a step back finds 2000; from 2000 a step forward finds 4000. Without a
// later key frame the file position stays, and the remaining video frames are skipped up to the
// end.
void CVAReader::SeekKeyFrame(PendingStep step) {
    const auto relative = [this](const VAIndexEntry& entry) {
        return entry.timestamp_ms - first_video_ms_;
    };
    const VAIndexEntry* target = nullptr;
    if (step == kStepBack) {
        for (const VAIndexEntry& entry : index_) {
            if (relative(entry) < position_ms_ || !target) {
                target = &entry;  // the first one when none lies before
            }
        }
    } else {
        for (const VAIndexEntry& entry : index_) {
            if (relative(entry) > position_ms_) {
                target = &entry;
                break;
            }
        }
    }
    wait_for_key_ = true;
    frames_since_key_ = 0;
    group_length_ = 0;
    if (target) {
        platform::MutexLock file(file_lock_);
        std::fseek(file_.Get(), static_cast<long>(target->offset), SEEK_SET);
    }
}

bool CVAReader::HoldingBack() {
    if (download_ || speed_ < 1 || !callback_.load()) {
        return false;
    }
    bool full = false;
    return BufferLevel(&full) >= kHoldBackLevel || full;
}

uint32_t CVAReader::BufferLevel(bool* full) const {
    uint32_t level = 0;
    IAVSourceCallback* callback = callback_.load();
    *full = callback && callback->GetBufferState(&level);
    return level;
}

// Audio is dropped at slow speeds as well as fast ones. It is handed on without a wait; the pace
// comes from the video frames.
int CVAReader::DeliverAudio() {
    if (!download_ && speed_ != 0) {
        return 0;
    }
    if (IAVSourceCallback* callback = callback_.load()) {
        callback->OnFrame(frame_.data(), static_cast<int32_t>(frame_.size()), 0,
                          current_.timestamp_ms, progress_);
    }
    return 0;
}

int CVAReader::DeliverVideo() {
    const int speed = speed_;
    // Scaled from the unscaled delay each time, so changes of speed do not add up.
    delay_ = AtSpeed(last_delay_, speed);
    position_ms_ = current_.timestamp_ms - first_video_ms_;
    const uint32_t relative_frames = current_.frame_number - first_video_number_;
    if (video_frames_ > 0) {
        // With 1000 video frames, frame number 250 after the first gives 25.0.
        progress_ = relative_frames * 100.0 / video_frames_;
    }
    bool hand_on = true;
    if (download_) {
        delay_ = ++download_frames_ % kDownloadBurst == 0 ? kDownloadPauseMs : 0;
    } else {
        hand_on = KeptInGroup(device_frame::IsKeyFrame(current_), speed);
    }
    if (IAVSourceCallback* callback = callback_.load(); callback && hand_on) {
        // At fast speeds and in download mode a frame is offered once, whatever the answer.
        OfferVideo(*callback, !download_ && speed <= 0);
    }
    // A skipped frame keeps its time: skipping lightens the decoder, the
    // speed comes from the delays.
    played_ms_ += delay_;
    WaitPace();
    return 0;
}

// A busy decoder leaves the player's queue full for a while: the frame
// waits for room as a download waits for the disk, rather than being lost.
void CVAReader::OfferVideo(IAVSourceCallback& callback, bool every_frame) {
    const auto offer = [&] {
        return callback.OnFrame(frame_.data(), static_cast<int32_t>(frame_.size()),
                                device_frame::TypeOf(current_), played_ms_, progress_);
    };
    for (int32_t answer = offer(); answer == IAVSourceCallback::kNoRoom && every_frame;
         answer = offer()) {
        timer_.Wait(kIdleStepMs);
        // Lets Close end the retries when the callback never makes room.
        if (IsStopRequested()) {
            return;
        }
    }
}

// Frames are counted at normal and slow speeds too, so the length of the last group is known when
// the speed goes up. The tail of a group is what gets skipped, since later frames build on earlier
// ones.
bool CVAReader::KeptInGroup(bool key_frame, int speed) {
    if (key_frame) {
        group_length_ = frames_since_key_;
        frames_since_key_ = 0;
        skip_per_group_ = speed >= 1 && speed <= 3 ? SkipPerGroup(speed) : 0;
    }
    ++frames_since_key_;
    if (key_frame || speed <= 0) {
        return true;
    }
    if (speed > 3) {
        return false;
    }
    // A group longer than the last one: where it ends is unknown, nothing is skipped.
    if (frames_since_key_ > group_length_) {
        return true;
    }
    // With a group of 50 and 10 to skip, frame 40 is kept (50 - 40 = 10) and frames 41 to 50 are
    // not. The test above rules out a negative difference.
    return group_length_ - frames_since_key_ >= static_cast<uint32_t>(skip_per_group_);
}

int CVAReader::SkipPerGroup(int speed) const {
    const uint32_t rate =
        current_.frame_rate > kHighestFrameRate ? kDefaultFrameRate : FrameRateOf(current_);
    double seconds = static_cast<double>(group_length_) / rate;
    // No whole group has been counted yet, as after a rewind or a step.
    if (seconds < 0.01) {
        seconds = 1;
    }
    bool full = false;
    const uint32_t level = BufferLevel(&full);
    const size_t row = level > kNearlyFullLevel ? 2 : level >= kHalfFullLevel ? 1 : 0;
    // A group of 50 frames at rate 25 lasts 2 seconds. At level 10 and speed 2 the factor is 10,
    // so 20 frames are skipped; at level 21 it is 16, so 32 are.
    return static_cast<int>(kSkipFactors[row][speed - 1] * seconds);
}

void CVAReader::WaitPace() {
    // Paused: hold here until Play, a step or Close opens the gate.
    while (!gate_.MayRun()) {
        if (IsStopRequested()) {
            return;
        }
        timer_.Wait(kIdleStepMs);
    }
    if (!IsStopRequested()) {
        timer_.Wait(delay_);
    }
}

CVAReader::ReadResult CVAReader::ReadFrame() {
    platform::MutexLock file(file_lock_);
    if (!file_.IsOpen()) {
        return ReadResult::kEnd;
    }
    // The file position decides which frame comes next, so ResetPlaying and SeekKeyFrame steer
    // this method by seeking.
    const uint64_t at = static_cast<uint64_t>(std::ftell(file_.Get()));
    const uint64_t end = frames_end_;
    uint8_t bytes[device_frame::kHeaderSize];
    if (at + device_frame::kHeaderSize > end ||
        std::fread(bytes, 1, sizeof bytes, file_.Get()) != sizeof bytes) {
        return ReadResult::kEnd;
    }
    const DeviceFrameHeader header = device_frame::Decode(bytes);
    const uint32_t length = header.payload_length;
    // The header was found to fit before end, so the last subtraction cannot wrap. There is no
    // search for a later marker: a bad frame ends the frames.
    if (header.marker != device_frame::kMarker || length > kMaxPayload ||
        length > end - at - device_frame::kHeaderSize) {
        return ReadResult::kEnd;
    }
    if (++frames_in_buffer_ >= 500) {
        std::vector<uint8_t>().swap(frame_);  // let one large frame's memory go
        frames_in_buffer_ = 0;
    }
    frame_.resize(device_frame::kHeaderSize + length);
    std::memcpy(frame_.data(), bytes, sizeof bytes);
    if (length > 0 &&
        std::fread(frame_.data() + device_frame::kHeaderSize, 1, length, file_.Get()) != length) {
        return ReadResult::kEnd;
    }
    current_ = header;
    if (device_frame::IsAudio(header)) {
        return ReadResult::kFrame;
    }
    if (device_frame::IsMetadata(header)) {
        return ReadResult::kIgnored;
    }
    return TimeVideoFrame();
}

CVAReader::ReadResult CVAReader::TimeVideoFrame() {
    // After a seek or rewind, frames before a key frame cannot be decoded on their own. The key
    // frame's distance to the frame played before the jump says nothing about the pace, so it is
    // not used as a delay.
    if (wait_for_key_) {
        if (!device_frame::IsKeyFrame(current_)) {
            return ReadResult::kSkipped;
        }
        wait_for_key_ = false;
        previous_video_ms_ = current_.timestamp_ms;
        return ReadResult::kFrame;  // keeps the last delay
    }
    // At rate 25 a frame after one at 2000 ms gets 2040. The stamp is also written back into
    // frame_, since that block is what the callback receives.
    if (device_frame::TypeOf(current_) == kFrameTypeUntimed) {
        // No time stamp of its own: one frame interval after its predecessor.
        const uint32_t step = current_.frame_rate != 0 ? 1000 / current_.frame_rate : 10;
        current_.timestamp_ms = previous_video_ms_ + step;
        device_frame::Encode(current_, frame_.data());
    }
    uint16_t delay = static_cast<uint16_t>(current_.timestamp_ms - previous_video_ms_);
    // A stamp that goes back a little lands here too: from 2000 to 1990 the unsigned difference
    // becomes 65526 in 16 bits, and the last delay is used.
    if (delay > kLongestDelayMs) {
        delay = last_delay_;
    }
    last_delay_ = delay;
    previous_video_ms_ = current_.timestamp_ms;
    return ReadResult::kFrame;
}
