#include "player/decode/h264_video_player.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/base/debug_output.h"
#include "player/decode/clock_math.h"
#include "player/decode/decoder_thread_pool.h"
#include "player/decode/engine_thread.h"
#include "player/decode/picture_capture.h"
#include "player/engine/codec_codes.h"
#include "player/engine/media_frame.h"
#include "player/engine/player_result.h"

namespace {

// FFmpeg's decoders read up to 64 bytes past the data: the copy carries
// that many zero bytes after the payload.
constexpr uint32_t kInputPadding = 64;
constexpr int64_t kJumpLimit = 3500000;
constexpr int64_t kLatencyGrowthStep = 10000;
constexpr int kDefaultFrameInterval = 20;
constexpr int kToleranceMs = 3500;
constexpr size_t kLagFrames = 5;

// Every queued copy owns a buffer; the end mark alone has none.
bool isEndMark(const MediaFrame& frame) {
    return frame.getData() == nullptr;
}

// The innermost decode, draw or single step running on this thread.
thread_local const void* t_scope = nullptr;

}  // namespace

// Marks the player busy on this thread while one of its decode or draw
// steps runs. The outermost mark of the player on this thread counts as one
// of its steps; the end of the last step finishes a stop or close handed on
// to it meanwhile.
class H264VideoPlayer::BusyScope {
public:
    explicit BusyScope(H264VideoPlayer& player)
        : player_(player),
          outer_(static_cast<const BusyScope*>(t_scope)),
          counted_(!busyHere(&player)) {
        t_scope = this;
        if (counted_) {
            player_.enterStep();
        }
    }
    ~BusyScope() {
        t_scope = outer_;
        if (counted_) {
            player_.leaveStep();
        }
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

    // A step of the player runs on this thread, below the current call.
    static bool busyHere(const H264VideoPlayer* player) {
        for (auto* s = static_cast<const BusyScope*>(t_scope); s; s = s->outer_) {
            if (&s->player_ == player) {
                return true;
            }
        }
        return false;
    }

private:
    H264VideoPlayer& player_;
    const BusyScope* outer_;
    const bool counted_;
};

H264VideoPlayer::H264VideoPlayer(std::unique_ptr<IVideoRender> render, DecoderThreadPool* pool)
    : pool_(pool), drawer_(std::move(render)), clock_(AVClock::create(1000, 10)) {
    if (!clock_) {
        throw std::bad_alloc();
    }
    queue_.setCapacity(2);
    copyClockFlags();
}

H264VideoPlayer::~H264VideoPlayer() {
    close();
    // A pass of another thread may still be in the player (a stop from one
    // of its own callbacks does not wait for it).
    if (joinedPool_) {
        joinedPool_->removePlayer(this);
    }
}

DecoderThreadPool* H264VideoPlayer::pool() const {
    return pool_ ? pool_ : DecoderThreadPool::instance();
}

// ---------------------------------------------------------------- input

int H264VideoPlayer::inputFrame(const MediaFrame* frame) {
    if (!frame) {
        return OLV_PLAYER_NULL_POINTER;
    }
    if (!opened_) {
        return OLV_PLAYER_OK;
    }
    std::lock_guard<std::recursive_mutex> hold(inputLock_);
    // Inter frames after a dropped frame would decode into broken pictures:
    // once armed, the drop lasts until a key frame.
    if (frame->getFrameType() == frame_type::kOther && dropFlag_) {
        return OLV_PLAYER_OK;
    }
    if (resizePending_.exchange(false)) {
        resizeQueueForDelay(*frame);
    }
    if (queue_.isFull()) {
        if (autoClear_) {
            dropFlag_ = true;
        }
        return OLV_PLAYER_QUEUE_FULL;
    }
    dropFlag_ = false;
    std::unique_ptr<MediaFrame> copy(new (std::nothrow) MediaFrame());
    if (!copy) {
        return OLV_PLAYER_NULL_POINTER;
    }
    if (!copy->allocData(frame->getDataLength() + kInputPadding) ||
        (frame->getDataLength() > 0 && !copy->copyData(frame->getData(), frame->getDataLength()))) {
        if (autoClear_) {
            dropFlag_ = true;
        }
        return OLV_PLAYER_QUEUE_FULL;
    }
    std::memset(copy->getData() + frame->getDataLength(), 0, kInputPadding);
    // The copy carries the frame's record whole, with the time stamp as the
    // clock takes it; a private-info block stays with its owner.
    const int64_t stamp = timestampOf(*frame);
    copy->setInfo(frame->info()).setTimestamp(stamp);
    applyClockRules(*frame, stamp);
    lastInput_ = copy->info();
    queue_.push(std::move(copy));
    frameArrived_.Set();
    return OLV_PLAYER_OK;
}

void H264VideoPlayer::endOfStream() {
    if (!opened_) {
        return;
    }
    std::lock_guard<std::recursive_mutex> hold(inputLock_);
    std::unique_ptr<MediaFrame> mark(new (std::nothrow) MediaFrame());
    if (!mark) {
        return;
    }
    mark->setInfo(lastInput_);
    queue_.push(std::move(mark));
    frameArrived_.Set();
}

void H264VideoPlayer::resizeQueueForDelay(const MediaFrame& frame) {
    const int64_t rate = frame.getRate() > 0 ? frame.getRate() : 25;
    const int64_t wanted = std::max<int64_t>(rate * maxDelay_ / 1000, 2);
    const unsigned n = static_cast<unsigned>(std::min<int64_t>(wanted, FrameQueue::kMaxCapacity));
    if (n != queue_.capacity()) {
        if (n < queue_.capacity()) {
            queue_.clear();
        }
        queue_.setCapacity(n);
    }
}

int64_t H264VideoPlayer::timestampOf(const MediaFrame& frame) const {
    if (useTimestamp_ && reverseTimestamp_ && !noDelay_ && clock_->anchored()) {
        // Reverse play mirrors the stamps around the anchor.
        return clock_math::sub(clock_math::add(clock_->anchorStamp(), clock_->anchorStamp()),
                               frame.getTimestamp());
    }
    return frame.getTimestamp();
}

bool H264VideoPlayer::breaksRun(const MediaFrame& frame) {
    const uint32_t number = static_cast<uint32_t>(frame.getFrameNumber());
    const int code = frame.getCodecType();
    const bool broken = (codec::isH264(code) || codec::isH265(code)) && lastFrameNumber_ != 0 &&
                        rate_ == 1.0f && number - lastFrameNumber_ != 1;
    lastFrameNumber_ = number;
    return broken;
}

void H264VideoPlayer::applyClockRules(const MediaFrame& frame, int64_t stamp) {
    const int64_t now = nowMicroseconds();
    const bool broken = breaksRun(frame);
    if (!useTimestamp_ || noDelay_) {
        return;
    }
    if (clock_->anchored() && live_) {
        const uint64_t ahead =
            static_cast<uint64_t>(stamp) - static_cast<uint64_t>(clock_->lastInputStamp());
        if (ahead > static_cast<uint64_t>(kJumpLimit) || broken) {
            resetClockForCatchUp();
        }
    }
    bool late = false;
    clock_->inputUpdate(&late, !live_, stamp, now);
    smoothingOff_ = clock_->smoothingOff();
    if (clock_->latencyReducing() != latencyReducing_) {
        latencyReducing_ = clock_->latencyReducing();
        latency_ = clock_->latency();
    }
    if (live_ && late && latency_ < static_cast<int64_t>(maxDelay_) * 1000) {
        growLatency();
    }
}

void H264VideoPlayer::growLatency() {
    const int64_t limit = static_cast<int64_t>(maxDelay_) * 1000;
    const int64_t proposed = std::min(clock_->proposedLatency(), limit);
    if (proposed - latency_ > kLatencyGrowthStep) {
        latency_ = proposed;
        clock_->setLatency(proposed, smoothingDepth_);
    }
}

unsigned H264VideoPlayer::setQueueCapacity(unsigned capacity) {
    const unsigned current = queue_.capacity();
    if (capacity < current) {
        queue_.clear();
        queue_.setCapacity(std::max(capacity, 2u));
    } else if (capacity > current) {
        queue_.setCapacity(capacity);
    }
    return queue_.capacity();
}

int H264VideoPlayer::clearVideoQueue() {
    queue_.clear();
    dropFlag_ = true;
    skipCounter_ = 0;
    frameInterval_ = kDefaultFrameInterval;
    return 1;
}

bool H264VideoPlayer::isQueueEmpty() const {
    return queue_.isEmpty();
}

int H264VideoPlayer::isQueueFull() const {
    return queue_.isFull() ? 1 : 0;
}

int H264VideoPlayer::queueCapacity() const {
    return static_cast<int>(queue_.capacity());
}

// ---------------------------------------------------------------- settings

void H264VideoPlayer::setLivePlayFlag(bool live) {
    queue_.clear();
    queue_.setCapacity(!live_ && live ? 90 : 10);
    live_ = live;
    autoClear_ = live;
}

int H264VideoPlayer::getLivePlayFlag(bool* live) const {
    if (live) {
        *live = live_;
    }
    return 0;
}

void H264VideoPlayer::setMaxDelayTime(unsigned ms) {
    if (ms == maxDelay_) {
        return;
    }
    ms = std::min(ms, kMaxDelayMs);
    maxDelay_ = ms;
    if (!live_) {
        resizePending_ = true;
        return;
    }
    if (ms == 0) {
        noDelay_ = true;
        return;
    }
    const int64_t limit = static_cast<int64_t>(ms) * 1000;
    if (latency_ > limit) {
        clock_->capLatency(limit);
        latency_ = clock_->latency();
    }
    if (queue_.capacity() / 30 * 1000 < ms * 9) {
        queue_.setCapacity(ms * 270 / 1000);
    }
    const int depth = static_cast<int>(ms / 1000 + 1) * 10;
    if (depth != smoothingDepth_) {
        smoothingDepth_ = depth;
        clock_->setLatency(clock_->latency(), depth);
    }
    noDelay_ = false;
}

int H264VideoPlayer::getMaxDelayTime(unsigned* ms) const {
    if (ms) {
        *ms = maxDelay_;
    }
    return 0;
}

void H264VideoPlayer::setAutoClearQueueFlag(bool autoClear) {
    autoClear_ = autoClear;
}

void H264VideoPlayer::setUseTimestampForVideo(bool use) {
    useTimestamp_ = use;
}

void H264VideoPlayer::setUseReverseTimestampForVideo(bool reverse) {
    if (reverse == reverseTimestamp_) {
        return;
    }
    clearVideoQueue();
    resetClock();
    reverseTimestamp_ = reverse;
}

int H264VideoPlayer::setRate(float rate) {
    if (rate == rate_) {
        return 0;
    }
    rate_ = rate;
    // Rates of 0, below 1/32 or above 31.25 (and nonsense) keep the period.
    if (rate > 0) {
        const double period = 1000.0 / rate;
        if (period >= 32 && period <= 32000) {
            clock_->setPeriod(static_cast<int>(period));
        }
    }
    return 0;
}

int H264VideoPlayer::getRate(float* rate) const {
    if (rate) {
        *rate = rate_;
    }
    return 0;
}

// ---------------------------------------------------------------- clock

void H264VideoPlayer::copyClockFlags() {
    smoothingOff_ = clock_->smoothingOff();
    latencyReducing_ = clock_->latencyReducing();
}

void H264VideoPlayer::resetClock() {
    clock_->reset();
    copyClockFlags();
}

void H264VideoPlayer::resetClockForCatchUp() {
    resetClock();
    const size_t count = queue_.count();
    skipCounter_ = static_cast<int>(count);
    if (count != 0) {
        const int64_t interval = clock_->latency() / 1000 / static_cast<int64_t>(count);
        if (interval > kDefaultFrameInterval) {
            frameInterval_ = static_cast<int>(interval);
        }
    }
}

int H264VideoPlayer::nextFrameDelay() {
    int64_t stamp = 0;
    if (!queue_.headTimestamp(&stamp)) {
        return -1;
    }
    return frameDelay(stamp);
}

int H264VideoPlayer::frameDelay(int64_t stamp) {
    if (!useTimestamp_ || noDelay_ || paused_) {
        return 0;
    }
    const int64_t now = nowMicroseconds();
    const float rate = rate_;
    int64_t pacing = 0;
    if (live_ && rate == 1.0f) {
        const int64_t elapsed = clock_math::sub(now, lastDecodeTime_) / 1000;
        if (elapsed < frameInterval_) {
            pacing = frameInterval_ - elapsed;
        }
    }
    int64_t tolerance = latency_ / 1000 + kToleranceMs;
    if (rate > 0 && rate != 1.0f) {
        tolerance = static_cast<int64_t>(static_cast<double>(tolerance) / rate);
    }
    int64_t due = 0;
    if (clock_->dueTime(stamp, &due) == -1 || skipCounter_ > 0) {
        return static_cast<int>(pacing);
    }
    if (stamp <= 0) {
        // A frame without a time (a file's first frame has 0) is due now;
        // measuring it against the clock would move the anchor by the whole
        // clock time and throw the following frames off.
        return static_cast<int>(pacing);
    }
    const int64_t r = clock_math::sub(due, now) / 1000;
    if (r > tolerance || r < -tolerance) {
        if (!live_) {
            clock_->reanchor(clock_math::sub(now, due));  // the frame becomes due now
        } else {
            resetClockForCatchUp();
        }
        return static_cast<int>(pacing);
    }
    return static_cast<int>(std::max({r, int64_t{0}, pacing}));
}

// ---------------------------------------------------------------- lifecycle

int H264VideoPlayer::open() {
    settleStop();
    {
        std::lock_guard<std::recursive_mutex> hold(currentFrameLock_);
        if (closePending_) {
            // Opened again from inside its own decode or draw, before the
            // close could finish: the decoders in use stay as they are.
            closePending_ = false;
        } else {
            decoders_.open();
            current_.reset();
        }
    }
    drawer_.color().reset();
    opened_ = true;
    paused_ = false;
    queue_.clear();
    return 0;
}

int H264VideoPlayer::play() {
    settleStop();
    if (opened_) {
        if (paused_) {
            paused_ = false;
            if (drawer_.render()) {
                drawer_.render()->setDrawEnable(true);
            }
            clock_->setPaused(false, nowMicroseconds());
        }
        joinedPool_ = pool();
        joinedPool_->addPlayer(this);
    }
    drawAlternation_ = false;
    return 0;
}

int H264VideoPlayer::pause() {
    if (opened_ && !paused_) {
        paused_ = true;
        if (drawer_.render()) {
            drawer_.render()->setDrawEnable(false);
        }
        clock_->setPaused(true, nowMicroseconds());
    }
    return 0;
}

int H264VideoPlayer::stop() {
    if (!opened_) {
        return 0;
    }
    // On a library thread (inside a callback), or inside a step of this
    // player on this thread (a callback of a single step on the host's
    // thread), nothing waits for a step of another thread in this player:
    // that step may itself be waiting for this thread, for its callback or
    // for the locks this thread's step holds. Other threads serve the player
    // no more, and the last step still in it finishes the stop when it ends.
    const bool inCallback = onEngineThread() || BusyScope::busyHere(this);
    pool()->removePlayer(this, !inCallback);
    if (paused_.exchange(false)) {
        // The clock leaves its pause too, or a later pause would count the
        // time since this one.
        clock_->setPaused(false, nowMicroseconds());
    }
    clearVideoQueue();
    currentTimestamp_ = -1;
    {
        std::lock_guard<std::recursive_mutex> hold(inputLock_);
        lastFrameNumber_ = 0;
    }
    resetClock();
    {
        std::lock_guard<std::mutex> hold(stepLock_);
        stopHandedOn_ = inCallback && stepsElsewhere() > 0;
        if (stopHandedOn_) {
            return 0;
        }
    }
    finishStop();
    return 0;
}

// What of a stop takes the locks a running step holds.
void H264VideoPlayer::finishStop() {
    if (drawer_.render()) {
        drawer_.render()->clearDrawFunc();
    }
    callbacks_.clearDecodeFunction();
    drawer_.repaint();
}

void H264VideoPlayer::settleStop() {
    bool handedOn;
    {
        std::lock_guard<std::mutex> hold(stepLock_);
        handedOn = std::exchange(stopHandedOn_, false);
    }
    if (handedOn) {
        finishStop();
    }
}

int H264VideoPlayer::stepsElsewhere() const {
    return steps_ - (BusyScope::busyHere(this) ? 1 : 0);
}

void H264VideoPlayer::enterStep() {
    std::lock_guard<std::mutex> hold(stepLock_);
    ++steps_;
}

void H264VideoPlayer::leaveStep() {
    bool stop;
    {
        std::lock_guard<std::mutex> hold(stepLock_);
        if (--steps_ > 0) {
            return;  // the last step out finishes
        }
        stop = std::exchange(stopHandedOn_, false);
    }
    if (stop) {
        finishStop();
    }
    if (closePending_) {
        finishClose();
    }
}

void H264VideoPlayer::close() {
    if (!opened_) {
        return;
    }
    stop();
    opened_ = false;
    {
        std::lock_guard<std::mutex> hold(stepLock_);
        if (steps_ > 0) {
            // Called from a callback of this player's step, or while another
            // thread's step is still in it: the decoders and the picture are
            // in use; the last step out finishes the close.
            closePending_ = true;
            return;
        }
    }
    finishClose();
}

void H264VideoPlayer::finishClose() {
    closePending_ = false;
    std::lock_guard<std::recursive_mutex> drawing(drawLock_);
    std::lock_guard<std::recursive_mutex> hold(currentFrameLock_);
    decoders_.close();
    drawer_.close();
    current_.reset();
    callbacks_.clearDecodeFunction();
    currentTimestamp_ = -1;
}

void H264VideoPlayer::stepOneFrame() {
    if (!opened_) {
        return;
    }
    if (!paused_) {
        pause();
    }
    resetClock();
    BusyScope busy(*this);
    std::lock_guard<std::recursive_mutex> hold(drawLock_);
    decodeOneFrame();
    // The stepped picture is drawn as in play, with the host's draw callback,
    // which pausing turned off for the redraws. The draw lock keeps a redraw
    // from meeting the callback on meanwhile.
    IVideoRender* render = drawer_.render();
    if (render) {
        render->setDrawEnable(true);
    }
    playOneFrame();
    if (render) {
        render->setDrawEnable(!paused_);
    }
}

// ---------------------------------------------------------------- decode and draw

bool H264VideoPlayer::decodeOneFrame() {
    BusyScope busy(*this);
    std::unique_ptr<MediaFrame> frame = queue_.pop();
    if (!frame) {
        return false;
    }
    if (isEndMark(*frame)) {
        return drainDecoders(*frame);
    }
    const int64_t now = nowMicroseconds();
    if (live_ && rate_ == 1.0f) {
        lastDecodeTime_ = now;
    }
    if (skipCounter_ < 1) {
        skipCounter_ = 0;
        frameInterval_ = kDefaultFrameInterval;
    } else {
        --skipCounter_;
    }
    clock_->framePopped(frame->getTimestamp(), now);
    bool decoded;
    {
        std::lock_guard<std::recursive_mutex> hold(currentFrameLock_);
        if (!current_) {
            current_ = std::make_unique<DecodedFrame>();
        }
        decoded = decoders_.decodeFrame(*frame, *current_, callbacks_);
        if (decoded) {
            // Frame numbers count as unsigned 32-bit values.
            currentFrameNumber_ = static_cast<uint32_t>(current_->frame.frameNumber);
            currentTimestamp_ = current_->frame.timestamp;
        }
    }
    frame.reset();
    if (!decoded) {
        return false;
    }
    // While a live player lags by more than five frames, every other
    // picture is decoded but not drawn.
    if (live_ && queue_.count() > kLagFrames && drawAlternation_) {
        drawAlternation_ = false;
        return false;
    }
    drawAlternation_ = true;
    platform::DebugOutput("decodeOneFrame success \r\n");
    return true;
}

bool H264VideoPlayer::drainDecoders(const MediaFrame& endMark) {
    std::lock_guard<std::recursive_mutex> hold(currentFrameLock_);
    if (!current_) {
        current_ = std::make_unique<DecodedFrame>();
    }
    if (!decoders_.drain(endMark, *current_, callbacks_)) {
        return false;
    }
    currentFrameNumber_ = static_cast<uint32_t>(current_->frame.frameNumber);
    currentTimestamp_ = current_->frame.timestamp;
    return true;
}

int H264VideoPlayer::playOneFrame() {
    BusyScope busy(*this);
    std::lock_guard<std::recursive_mutex> drawing(drawLock_);
    std::lock_guard<std::recursive_mutex> hold(currentFrameLock_);
    if (!current_ || current_->width <= 0) {
        return 0;
    }
    return drawer_.playOneFrame(current_.get(), decoders_.pictures());
}

void H264VideoPlayer::redrawPaused() {
    BusyScope busy(*this);
    std::lock_guard<std::recursive_mutex> drawing(drawLock_);
    std::lock_guard<std::recursive_mutex> hold(currentFrameLock_);
    if (current_ && current_->width > 0 && drawer_.drawEnabled()) {
        drawer_.drawVideoFrame(current_.get(), decoders_.pictures());
    }
}

// ---------------------------------------------------------------- callbacks and display

void H264VideoPlayer::setDecodeCallBack(void* context, DecodeCallback function, void* user) {
    settleStop();  // a stop handed on clears this callback: before, not after
    callbacks_.setDecodeCallBack(context, function, user);
}

void H264VideoPlayer::setDecodeCallBackEx(void* context, DecodeCallbackEx function, void* user) {
    settleStop();
    callbacks_.setDecodeCallBackEx(context, function, user);
}

void H264VideoPlayer::setDisplayWindow(VideoWindow* window, int x, int y, int width, int height) {
    drawer_.setDisplayWindow(window, x, y, width, height);
}

void H264VideoPlayer::setWindow(VideoWindow* window) {
    drawer_.setWindow(window);
}

void H264VideoPlayer::setDisplayRect(int x, int y, int width, int height) {
    drawer_.setDisplayRect(x, y, width, height);
}

void H264VideoPlayer::setStretchMode(bool stretch) {
    drawer_.setStretchMode(stretch);
}

void H264VideoPlayer::setAutoResizeFlag(bool autoResize) {
    drawer_.setAutoResizeFlag(autoResize);
}

void H264VideoPlayer::setDrawEnable(bool enable) {
    drawer_.setDrawEnable(enable);
}

void H264VideoPlayer::repaint() {
    drawer_.repaint();
}

void H264VideoPlayer::getPictureSize(int* width, int* height) const {
    std::lock_guard<std::recursive_mutex> hold(currentFrameLock_);
    if (width) {
        *width = decoders_.decodedWidth();
    }
    if (height) {
        *height = decoders_.decodedHeight();
    }
}

bool H264VideoPlayer::hardwarePicture() const {
    std::lock_guard<std::recursive_mutex> hold(currentFrameLock_);
    return decoders_.hardwarePicture();
}

void H264VideoPlayer::setHardwarePictureFlag(bool hardware) {
    std::lock_guard<std::recursive_mutex> hold(currentFrameLock_);
    decoders_.setHardwarePicture(hardware);
}

void H264VideoPlayer::setDrawFuncForRender(void* context, RenderDrawFunc function, void* user,
                                           bool onDisplaySurface) {
    settleStop();
    if (drawer_.render()) {
        drawer_.render()->setDrawFunc(context, function, user, onDisplaySurface);
    }
}

int H264VideoPlayer::capturePicture(const std::string& path, const char* format) {
    std::lock_guard<std::recursive_mutex> hold(currentFrameLock_);
    return ::capturePicture(current_.get(), decoders_.pictures(), path, format);
}
