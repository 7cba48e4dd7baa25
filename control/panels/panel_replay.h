// CPanelReplay: the replay half of the player control. It plays the device's
// recordings (searched and read through the device session's replay
// connection) and local .dat recordings (its own CVAReader) in one video
// window, shows the searched recordings on a time line with a record bar and
// a ruler, and downloads selected spans of the device's recordings into MP4
// files with its own recorder. Its three pages: the video window, the control
// bar and the time-line page.
//
// Threading: the UI thread runs every operation and message handler, except
// the frame source's calls (OnFrame, OnSourceEnd, GetBufferState) and
// WriteDownloadFrame, which come on reader threads and never wait for the UI
// thread: the end of a source is posted (WM_PLAY_END), status texts too.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/panels/i_replay_panel.h"
#include "control/panels/time_line.h"
#include "control/record/av_source_callback.h"
#include "control/record/mp4_recorder.h"
#include "control/record/va_reader.h"
#include "control/video/page_ipc_wnd.h"
#include "netsdk/olvnetsdk.h"
#include "platform/ui/dialog.h"

class CDeviceObj;
class CPageReplayCtrl;
class CPageRecordInfoContent;
class CRecordInfoSlider;

platform::ui::DialogTemplate ReplayPanelTemplate();

class CPanelReplay : public platform::ui::Dialog,
                     public IAVSourceCallback,
                     public CVideoPanel,
                     public IReplayPanel {
public:
    enum Mode : int32_t { kNothing = 0, kLocalFile = 1, kDevice = 2 };
    // WM_PLAY_END sources: OnSourceEnd's (the local reader, a device reading),
    // and OnReadEnd's, which know which device reading ended.
    static constexpr intptr_t kEndLocal = 1;
    static constexpr intptr_t kEndDevice = 2;
    static constexpr intptr_t kEndDownload = 3;
    static constexpr intptr_t kEndPlayback = 4;

    struct DownloadItem {
        std::string file_name;
        NetRecordTime begin;
        NetRecordTime end;
    };

    CPanelReplay();
    ~CPanelReplay() override;

    // The control's calls.
    void SetDeviceKey(const std::string& key) { session_key_ = key; }
    void SetSourceType(int32_t type);
    int32_t SetSearchParam(int32_t channel, int32_t stream, int32_t from_type, int32_t record_type,
                           const NetRecordTime& begin, const NetRecordTime& end);
    int32_t PrepareRemote(int32_t channel_count, const uint8_t* calibration,
                          uint32_t calibration_length, uint16_t calibration_flag);
    int32_t AddRecordFile(const NetRecordFileEvent* record);
    int32_t PlayLocalFile(const std::string& path);
    // The session's end of a reading (CConsumer::OnReadEnd, on a reader
    // thread): kReadEndPlayback or kReadEndDownload. Unlike OnSourceEnd(false)
    // the end of a playback never ends a download that started meanwhile.
    void OnReadEnd(int which);
    // A downloaded frame (on the download reader thread).
    void WriteDownloadFrame(const uint8_t* frame, int32_t length);
    void SetLanguage(int32_t language);

    // IReplayPanel: the pages' calls.
    platform::ui::WindowHandle PanelWindow() const override { return handle(); }
    PlayerPort* VideoPort() const override;
    int32_t PlayRange(uint32_t begin, uint32_t end) override;
    void PlayFromBar() override;
    int32_t Pause(bool pause) override;
    int32_t StopRemote() override;
    // The control bar's Stop.
    void StopFromBar() override;
    bool downloading() const override { return downloading_; }
    int32_t AddDownload(uint32_t begin, uint32_t end) override;
    int32_t StartNextDownload() override;
    void ResetPlay();

    // IAVSourceCallback.
    void OnMediaInfo(uint8_t kind, uint8_t sub_kind, const uint8_t* calibration,
                     uint32_t calibration_length, uint16_t media_value,
                     uint16_t calibration_flag) override;
    bool OnSourceEnd(bool from_reader) override;
    int32_t OnFrame(const uint8_t* frame, int32_t length, uint16_t frame_type, uint32_t time_ms,
                    double percentage) override;

    // CVideoPanel.
    CPageIpcWnd* Navigator() override { return nullptr; }
    int32_t PanelChannel() const override { return 0; }

    // What the pages, the control and tests read.
    CPageIpcWnd* video() { return video_.get(); }
    CPageReplayCtrl* control_bar() { return control_bar_.get(); }
    CPageRecordInfoContent* time_line_page() { return time_line_page_.get(); }
    CRecordInfoSlider* record_bar();
    TimeLineState& time_line() { return time_line_; }
    int32_t language() const { return language_; }
    int32_t source_type() const { return source_type_; }
    // The channel and from-type of the last search.
    int32_t channel() const { return channel_; }
    int32_t from_type() const { return from_type_; }
    int32_t mode() const { return mode_; }
    int32_t calibration_mode() const { return calibration_mode_; }
    bool remote_playing() const { return remote_playing_; }
    bool local_playing() const { return local_playing_; }
    bool paused() const { return paused_; }
    uint32_t play_begin() const { return play_begin_; }
    uint32_t play_end() const { return play_end_; }
    uint32_t base_position() const { return base_position_; }
    // Frames the player took.
    uint32_t frames_delivered() const { return frames_delivered_; }
    const std::vector<DownloadItem>& downloads() const { return download_list_; }
    std::shared_ptr<CDeviceObj> Session() const;
    // How long a stop of the device playback lets the player and the device
    // settle before the next request (1500 ms); tests shorten it.
    void SetStopSettleMs(uint32_t ms) { stop_settle_ms_ = ms; }

    bool OnInitDialog() override;
    void OnOK() override {}
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

private:
    void CreatePages();
    void LayoutPages();
    void OpenVideo();
    void RestartPort();
    int32_t RemoteRangePlay(uint32_t begin, uint32_t end);
    void PlayBarRange();
    void SetBarState(int32_t state);
    void OnPlayTime(uint32_t t);
    void OnPlayEnd(intptr_t source);
    void OnBufferEmpty();
    void FinishDownload(const std::string& text);
    int32_t Ask(const char* text);
    void StopLocal();
    int32_t AbandonDownload(int32_t result);

    std::unique_ptr<CPageIpcWnd> video_;
    int32_t play_type_ = 64;
    std::string session_key_;
    int32_t source_type_ = 0;
    std::atomic<int32_t> mode_{kNothing};
    std::atomic<int32_t> calibration_mode_{0};
    int32_t stretch_choice_ = 0;
    uint16_t media_value_ = 0;
    CVAReader reader_;
    std::string local_path_;
    int32_t channel_ = 0;
    int32_t from_type_ = 0;
    bool remote_playing_ = false;
    bool local_playing_ = false;
    bool paused_ = false;
    std::atomic<uint32_t> play_begin_{0};
    uint32_t play_end_ = 0;
    uint32_t last_stamp_ = 0;
    std::atomic<uint32_t> base_position_{0};
    uint32_t first_stamp_ = 0;
    std::unique_ptr<CPageReplayCtrl> control_bar_;
    std::unique_ptr<CPageRecordInfoContent> time_line_page_;
    TimeLineState time_line_;
    int32_t language_ = 2;
    std::atomic<bool> downloading_{false};
    int32_t download_count_ = 0;
    int32_t download_index_ = 0;
    std::vector<DownloadItem> download_list_;
    // A download has no pace of its own: the reader waits for the disk.
    CMp4Recorder download_writer_{record::Overflow::kWait};
    std::string download_status_;  // set before the download reader starts
    uint32_t stop_settle_ms_ = 1500;
    std::atomic<uint32_t> frames_delivered_{0};
};
