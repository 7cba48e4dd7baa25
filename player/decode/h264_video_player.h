// H264VideoPlayer: the video player core of one player. Frames from the
// stream engine are copied once into the player's queue on the feeding
// thread and timed against the player's audio/video clock; a decoder thread
// of the process-wide pool pops, decodes and draws them. Despite its name it
// plays H.264, H.265 and MJPEG.
//
// Threads: inputFrame runs on the feeding thread (serialised by the input
// lock); the ScheduledPlayer operations on the serving decoder thread;
// everything else on callers' threads. Flags and settings are atomics that
// the decoder thread reads without a lock, so a setter may take effect one
// scheduling pass late. Decoding and the current decoded frame are guarded by
// the current-frame lock, drawing by the draw lock (draw, then current-frame
// lock, then the callbacks' lock). stop() returns once the decoder thread no
// longer uses the player, except when called on a library thread (from any
// player's callback): then it waits for no step of the player, the player's
// own included; what of the stop or of a close needs the step's locks or
// its decoders is finished when the last step leaves the player, or by the
// next call that sets a callback, opens or plays. The destructor waits until
// no pass uses the player.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/event.h"
#include "player/decode/av_clock.h"
#include "player/decode/decode_callbacks.h"
#include "player/decode/decoded_frame.h"
#include "player/decode/frame_queue.h"
#include "player/decode/picture_drawer.h"
#include "player/decode/scheduled_player.h"
#include "player/decode/video_decoder_set.h"
#include "player/engine/player_result.h"

class DecoderThreadPool;
class MediaFrame;

class H264VideoPlayer : public ScheduledPlayer {
public:
    static constexpr unsigned kMaxDelayMs = 5000;

    // The renderer may be null (nothing is drawn); the pool defaults to the
    // process's pool.
    explicit H264VideoPlayer(std::unique_ptr<IVideoRender> render = nullptr,
                             DecoderThreadPool* pool = nullptr);
    ~H264VideoPlayer() override;
    H264VideoPlayer(const H264VideoPlayer&) = delete;
    H264VideoPlayer& operator=(const H264VideoPlayer&) = delete;

    // Frame input and queue.
    // 0 queued (or dropped: not open, or a non-key frame while the drop flag
    // is armed); -54 no frame or no memory for the copy; -63 queue full.
    int inputFrame(const MediaFrame* frame);
    // The stream fed so far has ended (a file's end): once the frames before
    // it are decoded, the decoders give out the pictures they still hold,
    // and the last is drawn. Queued whatever the queue's capacity.
    void endOfStream();
    unsigned setQueueCapacity(unsigned capacity);
    int clearVideoQueue();
    int isQueueFull() const;
    int queueCapacity() const;

    // Live play, delay and pacing settings.
    void setLivePlayFlag(bool live);
    int getLivePlayFlag(bool* live) const;
    void setMaxDelayTime(unsigned ms);
    int getMaxDelayTime(unsigned* ms) const;
    void setAutoClearQueueFlag(bool autoClear);
    void setUseTimestampForVideo(bool use);
    void setUseReverseTimestampForVideo(bool reverse);
    int setRate(float rate);
    int getRate(float* rate) const;

    // Lifecycle.
    int open();
    int play();
    int pause();
    int stop();
    void close();
    // Pauses, then decodes and draws the next queued frame on this thread,
    // the draw callback with it (a paused player's redraws run none).
    void stepOneFrame();

    // Decode callbacks (both kept by stop, the plain one's function cleared).
    void setDecodeCallBack(void* context, DecodeCallback function, void* user);
    void setDecodeCallBackEx(void* context, DecodeCallbackEx function, void* user);

    // Window and display.
    void setDisplayWindow(VideoWindow* window, int x, int y, int width, int height);
    void setWindow(VideoWindow* window);
    void setDisplayRect(int x, int y, int width, int height);
    void setStretchMode(bool stretch);
    void setAutoResizeFlag(bool autoResize);
    void setDrawEnable(bool enable);
    void repaint();
    void setDrawFuncForRender(void* context, RenderDrawFunc function, void* user,
                              bool onDisplaySurface);

    // Zoom and colour values, applied by the drawer.
    VideoZoom& zoom() { return drawer_.zoom(); }
    VideoColor& color() { return drawer_.color(); }

    // Writes the current picture to a file (see picture_capture.h).
    int capturePicture(const std::string& path, const char* format);

    // The last decoded picture: -1 before the first (time stamp also after stop).
    int64_t getCurrentFrameNumber() const { return currentFrameNumber_; }
    int64_t getCurrentTimestamp() const { return currentTimestamp_; }
    void getPictureSize(int* width, int* height) const;
    bool hardwarePicture() const;
    void setHardwarePictureFlag(bool hardware);
    bool isOpened() const { return opened_; }

    // ScheduledPlayer.
    bool isPaused() const override { return paused_; }
    bool isQueueEmpty() const override;
    platform::Event& frameArrivedEvent() override { return frameArrived_; }
    int nextFrameDelay() override;
    bool decodeOneFrame() override;
    int playOneFrame() override;
    void redrawPaused() override;

    // For tests: the clock and the pacing state.
    const AVClock& clock() const { return *clock_; }
    int64_t latency() const { return latency_; }
    int skipCounter() const { return skipCounter_; }
    int frameInterval() const { return frameInterval_; }

private:
    class BusyScope;

    DecoderThreadPool* pool() const;
    void finishClose();
    void finishStop();
    // Finishes a stop handed on to a step still running.
    void settleStop();
    // Under the step lock: steps in the player on other threads.
    int stepsElsewhere() const;
    void enterStep();
    void leaveStep();
    int frameDelay(int64_t stamp);
    int64_t timestampOf(const MediaFrame& frame) const;
    void resizeQueueForDelay(const MediaFrame& frame);
    void applyClockRules(const MediaFrame& frame, int64_t stamp);
    void growLatency();
    void resetClockForCatchUp();
    void resetClock();
    void copyClockFlags();
    bool breaksRun(const MediaFrame& frame);
    bool drainDecoders(const MediaFrame& endMark);

    DecoderThreadPool* pool_;
    DecoderThreadPool* joinedPool_ = nullptr;  // once played
    std::atomic<bool> opened_{false};
    std::atomic<bool> closePending_{false};  // finished by the last step out
    std::mutex stepLock_;
    int steps_ = 0;              // under the step lock: threads in a step of the player
    bool stopHandedOn_ = false;  // under the step lock
    std::atomic<bool> paused_{false};

    mutable std::recursive_mutex currentFrameLock_;
    VideoDecoderSet decoders_;
    std::unique_ptr<DecodedFrame> current_;
    std::atomic<int64_t> currentFrameNumber_{-1};
    std::atomic<int64_t> currentTimestamp_{-1};
    DecodeCallbacks callbacks_;

    std::recursive_mutex drawLock_;
    PictureDrawer drawer_;
    std::atomic<bool> drawAlternation_{false};

    std::recursive_mutex inputLock_;
    platform::Event frameArrived_{platform::ResetPolicy::kAuto, false};
    FrameQueue queue_;
    std::atomic<bool> autoClear_{false};
    std::atomic<bool> dropFlag_{false};
    std::atomic<bool> resizePending_{false};
    std::atomic<bool> useTimestamp_{true};
    std::atomic<bool> reverseTimestamp_{false};
    std::atomic<unsigned> maxDelay_{100};
    std::atomic<bool> noDelay_{false};
    std::unique_ptr<AVClock> clock_;
    std::atomic<int64_t> latency_{0};
    std::atomic<int> smoothingDepth_{10};
    std::atomic<float> rate_{1.0f};
    std::atomic<int> skipCounter_{0};
    std::atomic<int> frameInterval_{20};
    std::atomic<bool> live_{false};
    std::atomic<bool> smoothingOff_{false};
    std::atomic<bool> latencyReducing_{false};
    uint32_t lastFrameNumber_ = 0;  // under the input lock
    MediaFrameInfo lastInput_;      // under the input lock: the end mark's record
    std::atomic<int64_t> lastDecodeTime_{0};
};
