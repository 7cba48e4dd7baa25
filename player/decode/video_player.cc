/*
 * Passes each player operation on to one H264VideoPlayer, which the constructor creates and this
 * object owns for its whole life. Most calls go straight to the core, colour calls go through its
 * color() object and zoom calls through its zoom() object. The adapter takes no lock and keeps no
 * playback state, so the order of calls and the use from several threads follow the core's rules.
 * Arguments and results pass through as they are, apart from the queue-empty answer, a null
 * capture path and the colour calls, which are adapted on the way.
 */
#include "player/decode/video_player.h"

// Ownership of the renderer moves into the core. The pool is handed on as a plain pointer, and
// this class does not delete it.
VideoPlayer::VideoPlayer(std::unique_ptr<IVideoRender> render, DecoderThreadPool* pool)
    : core_(std::make_unique<H264VideoPlayer>(std::move(render), pool)) {}

// Destroying core_ is the only teardown here. close() is not called first, so any shutdown work
// comes from the core's own destructor.
VideoPlayer::~VideoPlayer() = default;

void VideoPlayer::setDrawFuncForRender(void* context, RenderDrawFunc function, void* user,
                                       bool onDisplaySurface) {
    core_->setDrawFuncForRender(context, function, user, onDisplaySurface);
}

void VideoPlayer::setDecodeCallBack(void* context, DecodeCallback function, void* user) {
    core_->setDecodeCallBack(context, function, user);
}

void VideoPlayer::setDecodeCallBackEx(void* context, DecodeCallbackEx function, void* user) {
    core_->setDecodeCallBackEx(context, function, user);
}

void VideoPlayer::setStretchMode(bool stretch) {
    core_->setStretchMode(stretch);
}

void VideoPlayer::setUseTimestampForVideo(bool use) {
    core_->setUseTimestampForVideo(use);
}

unsigned VideoPlayer::setQueueCapacity(unsigned capacity) {
    return core_->setQueueCapacity(capacity);
}

void VideoPlayer::setDisplayWindow(VideoWindow* window, int x, int y, int width, int height) {
    core_->setDisplayWindow(window, x, y, width, height);
}

void VideoPlayer::setWindow(VideoWindow* window) {
    core_->setWindow(window);
}

void VideoPlayer::setDisplayRect(int x, int y, int width, int height) {
    core_->setDisplayRect(x, y, width, height);
}

void VideoPlayer::repaint() {
    core_->repaint();
}

void VideoPlayer::setDrawEnable(bool enable) {
    core_->setDrawEnable(enable);
}

void VideoPlayer::setAutoResizeFlag(bool autoResize) {
    core_->setAutoResizeFlag(autoResize);
}

void VideoPlayer::setLivePlayFlag(bool live) {
    core_->setLivePlayFlag(live);
}

int VideoPlayer::getLivePlayFlag(bool* live) {
    return core_->getLivePlayFlag(live);
}

void VideoPlayer::setMaxDelayTime(unsigned ms) {
    core_->setMaxDelayTime(ms);
}

int VideoPlayer::getMaxDelayTime(unsigned* ms) {
    return core_->getMaxDelayTime(ms);
}

void VideoPlayer::setUseReverseTimestampForVideo(bool reverse) {
    core_->setUseReverseTimestampForVideo(reverse);
}

void VideoPlayer::setHardwarePictureFlag(bool hardware) {
    core_->setHardwarePictureFlag(hardware);
}

int VideoPlayer::open() {
    return core_->open();
}

void VideoPlayer::close() {
    core_->close();
}

int VideoPlayer::play() {
    return core_->play();
}

int VideoPlayer::pause() {
    return core_->pause();
}

int VideoPlayer::stop() {
    return core_->stop();
}

void VideoPlayer::stepOneFrame() {
    core_->stepOneFrame();
}

void VideoPlayer::setAutoClearQueueFlag(bool autoClear) {
    core_->setAutoClearQueueFlag(autoClear);
}

int VideoPlayer::clearVideoQueue() {
    return core_->clearVideoQueue();
}

// The frame is neither checked nor copied at this level, so a null pointer reaches the core as it
// is.
int VideoPlayer::inputFrame(const MediaFrame* frame) {
    return core_->inputFrame(frame);
}

// Narrows the core's answer to exactly 1 or 0, while isQueueFull() returns what the core gives.
int VideoPlayer::isQueueEmpty() {
    return core_->isQueueEmpty() ? 1 : 0;
}

int VideoPlayer::isQueueFull() {
    return core_->isQueueFull();
}

int VideoPlayer::setRate(float rate) {
    return core_->setRate(rate);
}

int VideoPlayer::getRate(float* rate) {
    return core_->getRate(rate);
}

// Answers 0 for every value, so the result does not tell a caller whether set() kept the value as
// given. The colour setters in the header all end here.
int VideoPlayer::setColor(ColorValue which, int value) {
    core_->color().set(which, value);
    return 0;
}

// A null pointer is skipped and the answer is still 0, so 0 alone does not prove that a value was
// written.
int VideoPlayer::getColor(ColorValue which, int* value) {
    if (value) {
        *value = core_->color().get(which);
    }
    return 0;
}

// Works on the same color() object as setColor() and getColor(), so a later getColor() reads the
// values after the reset.
int VideoPlayer::resetVideoColor() {
    core_->color().reset();
    return 0;
}

int64_t VideoPlayer::getCurrentFrameNumber() {
    return core_->getCurrentFrameNumber();
}

int64_t VideoPlayer::getCurrentTimestamp() {
    return core_->getCurrentTimestamp();
}

void VideoPlayer::getPictureSize(int* width, int* height) {
    core_->getPictureSize(width, height);
}

// Only the path is guarded against null. The format pointer goes to the core as given, null
// included.
int VideoPlayer::capturePicture(const char* path, const char* format) {
    return core_->capturePicture(path ? path : "", format);
}

int VideoPlayer::zoomInVideo() {
    return core_->zoom().zoomInVideo();
}

int VideoPlayer::zoomInVideoEx(int x, int y, int width, int height) {
    return core_->zoom().zoomInVideoEx(x, y, width, height);
}

int VideoPlayer::zoomOutVideo() {
    return core_->zoom().zoomOutVideo();
}

void VideoPlayer::restoreVideo() {
    core_->zoom().restoreVideo();
}

int VideoPlayer::moveZoomRect(const int* direction, int step) {
    return core_->zoom().moveZoomRect(direction, step);
}

int VideoPlayer::setZoomPicRect(const int* left, const int* top, const int* right,
                                const int* bottom) {
    return core_->zoom().setZoomPicRect(left, top, right, bottom);
}

void VideoPlayer::getZoomPicRect(int* left, int* top, int* right, int* bottom) {
    core_->zoom().getZoomPicRect(left, top, right, bottom);
}
