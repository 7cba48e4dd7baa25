/*
 * Plays recordings from a device or a local file in a panel made of a video page, a control bar
 * and a time line. For a device, SetSearchParam and PrepareRemote set up the playback,
 * AddRecordFile marks the time line, and the last item starts the play; PlayLocalFile does the
 * whole job for a file. Frames go through OnFrame to the video page, while time stamps and ends
 * arrive as window messages that move the cursor and set the button states. mode_ decides which
 * source the buttons act on, and ResetPlay clears the old play before a new source is set up.
 */
#include "control/panels/panel_replay.h"

#include <cstdio>

#include "control/base/control_messages.h"
#include "control/base/olv_player_app.h"
#include "control/base/text_convert.h"
#include "control/panels/page_record_info_content.h"
#include "control/panels/page_replay_ctrl.h"
#include "control/panels/record_info_slider.h"
#include "control/session/consumer.h"
#include "control/session/device_obj.h"
#include "control/session/session_registry.h"
#include "netsdk/wire/frame_header.h"
#include "platform/base/clock.h"
#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/painting.h"
#include "platform/ui/prompts.h"
#include "platform/ui/windows.h"
#include "player/api/olvplayerdll.h"

namespace ui = platform::ui;
using platform::Rect;

namespace {

constexpr int32_t kListHeight = 74;
constexpr int32_t kBarHeight = 40;
constexpr uint32_t kJumpMs = 1000;

void* WindowArgument(ui::WindowHandle window) {
    return reinterpret_cast<void*>(ui::ToParam(window));
}

}  // namespace

ui::DialogTemplate ReplayPanelTemplate() {
    ui::DialogTemplate t;
    t.style = ui::kWsChild;
    t.units = {0, 0, 412, 263};
    return t;
}

CPanelReplay::CPanelReplay() : Dialog(ReplayPanelTemplate()) {}

CPanelReplay::~CPanelReplay() {
    // The reader calls back into this panel, so it is closed while the members its callbacks use
    // still exist.
    reader_.Close();
    download_writer_.Stop();
}

std::shared_ptr<CDeviceObj> CPanelReplay::Session() const {
    // Looked up anew on each call, so the result can be null once the session is gone; the shared
    // pointer keeps a session that was found alive while the caller uses it.
    return CSessionRegistry::Instance().FindSession(session_key_);
}

CRecordInfoSlider* CPanelReplay::record_bar() {
    return time_line_page_ ? time_line_page_->record_bar() : nullptr;
}

bool CPanelReplay::OnInitDialog() {
    CreatePages();
    reader_.SetCallback(this);
    return true;
}

void CPanelReplay::CreatePages() {
    // A page that exists is left alone, so a second call makes only what is missing. The language
    // is copied into the pages here because SetLanguage may run before they exist and then just
    // stores its value.
    if (!video_) {
        video_ = std::make_unique<CPageIpcWnd>(this);
        if (video_->CreateDialog(handle())) {
            ui::ShowWindow(video_->handle(), ui::kSwShow);
        }
    }
    if (!control_bar_) {
        control_bar_ = std::make_unique<CPageReplayCtrl>(this);
        if (control_bar_->CreateDialog(handle())) {
            ui::ShowWindow(control_bar_->handle(), ui::kSwShow);
        }
        control_bar_->language = language_;
    }
    if (!time_line_page_) {
        time_line_page_ = std::make_unique<CPageRecordInfoContent>(this, &time_line_);
        time_line_page_->play_type = play_type_;
        time_line_page_->language = language_;
        time_line_page_->attach_at_creation = true;
        if (time_line_page_->CreateDialog(handle())) {
            ui::ShowWindow(time_line_page_->handle(), ui::kSwShow);
        }
    }
}

void CPanelReplay::LayoutPages() {
    if (!video_ || !control_bar_ || !time_line_page_) {
        return;
    }
    control_bar_->language = language_;
    for (ui::WindowHandle page :
         {video_->handle(), control_bar_->handle(), time_line_page_->handle()}) {
        ui::ShowWindow(page, ui::kSwHide);
    }
    Rect client = ui::GetClientRect(handle());
    int32_t list = mode_ == kDevice ? kListHeight : 0;
    int32_t bar_top = client.bottom - list - kBarHeight;
    ui::MoveWindow(control_bar_->handle(),
                   {client.left, bar_top, client.right, bar_top + kBarHeight}, true);
    ui::ShowWindow(control_bar_->handle(), ui::kSwShow);
    if (mode_ == kDevice) {
        ui::MoveWindow(time_line_page_->handle(),
                       {client.left, client.bottom - kListHeight, client.right, client.bottom},
                       true);
        ui::ShowWindow(time_line_page_->handle(), ui::kSwShow);
    } else if (mode_ == kNothing) {
        return;
    }
    Rect video{client.left, client.top, client.right, bar_top};
    if (!video.IsEmpty()) {
        ui::MoveWindow(video_->handle(), video, true);
        ui::ShowWindow(video_->handle(), ui::kSwShow);
    }
}

void CPanelReplay::SetLanguage(int32_t language) {
    language_ = language;
    if (control_bar_) {
        control_bar_->language = language;
    }
    if (time_line_page_) {
        time_line_page_->language = language;
    }
}

void CPanelReplay::SetSourceType(int32_t type) {
    source_type_ = type;
    if (control_bar_) {
        control_bar_->EnableOpen(type != 2);
    }
}

int32_t CPanelReplay::SetSearchParam(int32_t channel, int32_t /*stream*/, int32_t from_type,
                                     int32_t /*record_type*/, const NetRecordTime& begin,
                                     const NetRecordTime& end) {
    // Must come first, because ResetPlay sets from_type_ back to 0. It also leaves mode_ at
    // kNothing, until PrepareRemote makes this a device playback.
    ResetPlay();
    channel_ = channel;
    from_type_ = from_type;
    time_line_.begin = FromRecordTime(begin);
    time_line_.end = FromRecordTime(end);
    return 0;
}

int32_t CPanelReplay::PrepareRemote(int32_t channel_count, const uint8_t* calibration,
                                    uint32_t calibration_length, uint16_t calibration_flag) {
    mode_ = kDevice;
    OnMediaInfo(4, channel_count < 2, calibration, calibration_length,
                static_cast<uint16_t>(channel_count), calibration_flag);
    if (time_line_page_) {
        time_line_page_->ResetView();
    }
    return 0;
}

// Calibration data only chooses how the picture is stretched: the replay has
// no other way to show a calibrated picture, so its frames are always shown.
void CPanelReplay::OnMediaInfo(uint8_t, uint8_t, const uint8_t* calibration,
                               uint32_t calibration_length, uint16_t media_value,
                               uint16_t calibration_flag) {
    media_value_ = media_value;
    calibration_mode_ = 0;
    stretch_choice_ = 2;
    if (calibration && calibration_length > 0) {
        calibration_mode_ = 1;
        stretch_choice_ = 1;
        if (calibration_flag != 0) {
            calibration_mode_ = 2;
            stretch_choice_ = 0;
        }
    }
    if (ui::GetWindowThreadId(handle()) != platform::CurrentThreadId()) {
        return;  // not from the panel's thread: the opener lays out and opens
    }
    LayoutPages();
    OpenVideo();
}

void CPanelReplay::OpenVideo() {
    if (!video_) {
        return;
    }
    // Without calibration data the mode is 0 and the choice 2, which gives stretch 1. With data
    // the pairs are 1 and 1, or 2 and 0 when the flag is set, and both give 0.
    int32_t stretch = calibration_mode_ == 0 || stretch_choice_ == 2 ? 1 : 0;
    video_->OpenPlayer(session_key_, stretch);
    if (video_->port()) {
        video_->SetWndType(PLAYER_WND_REPLAY, media_value_);
    }
}

void CPanelReplay::RestartPort() {
    // StopRemote and StopLocal stop the port, so a new play has to start it on the video surface
    // again.
    if (PlayerPort* port = VideoPort()) {
        OLV_Player_Play(port, WindowArgument(video_->surface()));
    }
}

int32_t CPanelReplay::OnFrame(const uint8_t* frame, int32_t length, uint16_t, uint32_t, double) {
    if (!frame || length < int32_t(device_frame::kHeaderSize)) {
        return -1;
    }
    DeviceFrameHeader header = device_frame::Decode(frame);
    uint8_t type = device_frame::TypeOf(header);
    // A base of 0 means that no such frame of the range has come yet. The first frame of type 1, 3
    // or 4 sets it to the start of the range, and until then OnPlayTime ignores the stamps.
    if (mode_ == kDevice && (type == 1 || type == 3 || type == 4) && base_position_ == 0) {
        base_position_ = play_begin_.load();
    }
    if (!video_) {
        return -1;
    }
    if (type != 0) {
        video_->CheckVideoCodec(header.codec);
    }
    int32_t result = video_->InputData(0, 1, frame, length);
    frames_delivered_ += result == 0 ? 1 : 0;
    return result;
}

// The local reader's thread stays (idle, as after opening): a Play handled
// right after this post would otherwise find the ending thread still running,
// and nothing would play.
bool CPanelReplay::OnSourceEnd(bool from_reader) {
    // Posted rather than sent: the source does not wait for the window, and the end is handled on
    // the window's own thread.
    ui::PostMessage(handle(), WM_PLAY_END, 0, from_reader ? kEndLocal : kEndDevice);
    return false;
}

void CPanelReplay::OnReadEnd(int which) {
    ui::PostMessage(handle(), WM_PLAY_END, 0,
                    which == CConsumer::kReadEndDownload ? kEndDownload : kEndPlayback);
}

void CPanelReplay::SetBarState(int32_t state) {
    if (control_bar_) {
        control_bar_->state = state;
        control_bar_->UpdateButtons();
    }
}

// The item that carries the last-item flag is a recording too: it is marked
// before the search is done (a flagged item without a valid range is not).
int32_t CPanelReplay::AddRecordFile(const NetRecordFileEvent* record) {
    if (!record) {
        return 0;
    }
    CRecordInfoSlider* bar = record_bar();
    if (bar && IsValidRecordTime(record->begin) && IsValidRecordTime(record->end)) {
        bar->AddMark(FromRecordTime(record->begin), FromRecordTime(record->end), CMark::kRecord);
    }
    // The end of the search is reported even if the item itself could not be marked. As the
    // message is posted, it is handled after this item's mark is in place.
    if (record->last) {
        ui::PostMessage(handle(), WM_SEARCH_DONE, 0, 0);
    }
    return 0;
}

// The playback of a range on the device: every play stops the running one
// first, plays the port again and asks the session for the range.
int32_t CPanelReplay::RemoteRangePlay(uint32_t begin, uint32_t end) {
    CRecordInfoSlider* bar = record_bar();
    if (bar) {
        bar->UpdateLastRecordEnd();
    }
    if (begin >= end) {
        return -1;
    }
    play_begin_ = begin;
    play_end_ = end;
    // With stamps and base at 0, OnPlayTime takes its reference anew from the new range instead of
    // reading the change of range as a jump.
    last_stamp_ = 0;
    base_position_ = 0;
    first_stamp_ = 0;
    std::shared_ptr<CDeviceObj> session = Session();
    if (!session) {
        return 0;  // nothing plays: the bar stays as it is
    }
    int32_t result =
        session->Replay().PlayFile(channel_, ToRecordTime(begin), ToRecordTime(end), from_type_);
    remote_playing_ = result == 0;
    SetBarState(result == 0 ? CPageReplayCtrl::kPlaying : CPageReplayCtrl::kIdle);
    return result;
}

void CPanelReplay::PlayBarRange() {
    // The order matters: StopRemote stops the port, so the restart has to follow it, and both come
    // before the device is asked for the new range.
    StopRemote();
    RestartPort();
    CRecordInfoSlider* bar = record_bar();
    if (!bar) {
        return;
    }
    // If the bar leaves both values as they are, begin equals end and RemoteRangePlay refuses the
    // play with -1.
    uint32_t begin = UINT32_MAX;
    uint32_t end = UINT32_MAX;
    bar->GetPlayRange(&begin, &end);
    RemoteRangePlay(begin, end);
}

int32_t CPanelReplay::PlayRange(uint32_t begin, uint32_t end) {
    StopRemote();
    RestartPort();
    return RemoteRangePlay(begin, end);
}

PlayerPort* CPanelReplay::VideoPort() const {
    return video_ ? video_->port() : nullptr;
}

int32_t CPanelReplay::Ask(const char* text) {
    return ui::MessageBox(handle(), GetLanguageText(language_, text),
                          GetLanguageText(language_, "Download"), ui::kMbOk | ui::kMbIconQuestion);
}

void CPanelReplay::PlayFromBar() {
    if (downloading_) {
        Ask("Downloading, please try again later!");
        return;
    }
    std::shared_ptr<CDeviceObj> session = Session();
    if (session && session->Replay().IsOpen()) {
        session->Replay().SpeedFile(0);
    }
    if (paused_) {
        Pause(false);
        return;
    }
    if (mode_ == kLocalFile) {
        RestartPort();
        if (reader_.Play() == 0) {
            local_playing_ = true;
            SetBarState(CPageReplayCtrl::kPlaying);
        }
        return;
    }
    PlayBarRange();
}

int32_t CPanelReplay::Pause(bool pause) {
    int32_t result = 0;
    if (mode_ == kLocalFile) {
        if (!reader_.IsOpen()) {
            return -1;
        }
        result = pause ? reader_.Pause() : reader_.Play();
        if (result == 0) {
            paused_ = pause;
            SetBarState(pause ? CPageReplayCtrl::kPaused : CPageReplayCtrl::kPlaying);
        }
    } else if (std::shared_ptr<CDeviceObj> session = Session()) {
        session->Replay().PauseFile(pause);
        paused_ = pause;
        SetBarState(pause ? CPageReplayCtrl::kPaused : CPageReplayCtrl::kPlaying);
    }
    if (PlayerPort* port = VideoPort()) {
        OLV_Player_Pause(port, pause ? 1 : 0);
    }
    return result;
}

int32_t CPanelReplay::StopRemote() {
    // Called ahead of new plays as well as for a stop, so with nothing running it returns at once
    // and spares the caller the port stop and the wait.
    if (!remote_playing_) {
        return 0;
    }
    if (std::shared_ptr<CDeviceObj> session = Session()) {
        session->Replay().StopFile();
    }
    remote_playing_ = false;
    paused_ = false;
    SetBarState(CPageReplayCtrl::kStopped);
    if (control_bar_) {
        control_bar_->ResetTimes();
    }
    play_begin_ = 0;
    play_end_ = 0;
    if (PlayerPort* port = VideoPort()) {
        OLV_Player_Stop(port);
    }
    platform::SleepMs(stop_settle_ms_);
    return 0;
}

// A local file goes back to its start: closed and opened again, waiting for Play.
void CPanelReplay::StopLocal() {
    // mode_ and local_path_ stay as they are, so once the file is open again the next PlayFromBar
    // plays it from the beginning.
    reader_.Close();
    local_playing_ = false;
    paused_ = false;
    if (PlayerPort* port = VideoPort()) {
        OLV_Player_Stop(port);
    }
    std::u16string path;
    if (!local_path_.empty() && FromUtf8(local_path_, &path) > 0) {
        reader_.Open(path);
    }
}

void CPanelReplay::StopFromBar() {
    if (mode_ == kLocalFile) {
        StopLocal();
    } else {
        StopRemote();
    }
}

void CPanelReplay::ResetPlay() {
    StopRemote();
    reader_.Close();
    local_playing_ = false;
    local_path_.clear();
    if (video_) {
        video_->ClosePlayer();
    }
    if (control_bar_) {
        control_bar_->ResetTimes();
    }
    if (CRecordInfoSlider* bar = record_bar()) {
        bar->ClearMarks();
        bar->ClearDragSelection();
        bar->ClearSelection();
        ui::InvalidateRect(bar->handle(), nullptr, false);
    }
    mode_ = kNothing;
    calibration_mode_ = 0;
    stretch_choice_ = 0;
    media_value_ = 0;
    from_type_ = 0;
    play_begin_ = 0;
    play_end_ = 0;
    last_stamp_ = 0;
    base_position_ = 0;
    remote_playing_ = false;
    paused_ = false;
}

int32_t CPanelReplay::PlayLocalFile(const std::string& path) {
    ResetPlay();
    mode_ = kLocalFile;
    std::u16string wide;
    FromUtf8(path, &wide);
    int32_t result = reader_.Open(wide);
    if (result != 0) {
        return result;
    }
    local_path_ = path;
    // Layout first, then the player, then its port: RestartPort needs the port that OpenVideo
    // opens, and both come before the reader is told to play.
    LayoutPages();
    OpenVideo();
    RestartPort();
    if (reader_.Play() == 0) {
        local_playing_ = true;
        SetBarState(CPageReplayCtrl::kPlaying);
    }
    return 0;
}

// Turns the millisecond stamps into a position in seconds on the time line, counted from the start
// of the recording being played. Stamps are ignored for local files and until OnFrame has set the
// base.
void CPanelReplay::OnPlayTime(uint32_t t) {
    if (mode_ != kDevice || base_position_ == 0) {
        return;
    }
    // The first stamp serves as the zero point and moves nothing. After a fresh start last_stamp_
    // is still 0, so the second stamp is not tested for a jump.
    if (first_stamp_ == 0) {
        first_stamp_ = t;
        return;
    }
    CRecordInfoSlider* bar = record_bar();
    // Subtracts the smaller from the larger, as an unsigned difference would wrap to a huge value
    // when the stamps go back.
    uint32_t jump = t > last_stamp_ ? t - last_stamp_ : last_stamp_ - t;
    if (last_stamp_ != 0 && jump > kJumpMs) {
        first_stamp_ = last_stamp_ = t;
        uint32_t next = 0;
        // A jump is taken as the change to another recording: the base moves to the mark found and
        // t becomes the new zero point. If no mark is found, or the same one again, the play is
        // stopped.
        if (bar && bar->FindNextMark(&next) && next != base_position_) {
            base_position_ = next;
        } else {
            first_stamp_ = last_stamp_ = time_line_.last_record_end;
            StopRemote();
        }
        return;
    }
    last_stamp_ = t;
    // With base 5000, first stamp 20000 and t 23500 the position is 5000 + 3500 / 1000 = 5003, in
    // whole seconds.
    uint32_t position = base_position_ + (t - first_stamp_) / 1000;
    if (position > time_line_.last_record_end) {
        if (bar) {
            bar->SetPlayCursor(time_line_.last_record_end);
        }
        StopRemote();
        // StopRemote has shown the stopped state; with no download running, OnPlayEnd then puts
        // the bar to idle, as at an end reported by the device.
        OnPlayEnd(kEndDevice);
        return;
    }
    if (bar) {
        bar->SetPlayCursor(position);
    }
}

void CPanelReplay::OnBufferEmpty() {
    // While something plays or is paused, an empty buffer is a mere gap in the supply. Once
    // nothing does, the play is over and the cursor goes to the end of the last recording.
    if (paused_ || remote_playing_ || local_playing_) {
        return;
    }
    if (control_bar_) {
        control_bar_->ResetTimes();
    }
    if (CRecordInfoSlider* bar = record_bar()) {
        bar->SetPlayCursor(time_line_.last_record_end);
        bar->ClearSelection();
        ui::InvalidateRect(bar->handle(), nullptr, false);
    }
}

void CPanelReplay::FinishDownload(const std::string& text) {
    downloading_ = false;
    download_writer_.Stop();
    download_writer_.SetFileName(u"");
    if (CRecordInfoSlider* bar = record_bar()) {
        bar->ClearSelection();
        ui::InvalidateRect(bar->handle(), nullptr, false);
    }
    download_list_.clear();
    download_count_ = 0;
    download_index_ = 0;
    if (control_bar_) {
        if (text.empty()) {
            control_bar_->ResetTimes();
        } else {
            control_bar_->ShowDownloadDone(text);
        }
    }
}

// An end from OnSourceEnd does not say which reading ended: while a download
// runs it is taken as the download's, as before.
void CPanelReplay::OnPlayEnd(intptr_t source) {
    bool download_ended = source != kEndPlayback && source != kEndLocal;
    if (downloading_ && download_ended) {
        FinishDownload(GetLanguageText(language_, "Download Finish!") +
                       COlvPlayerV4App::Instance().Settings().Get().record_path);
        return;
    }
    // Folded into the device end, because the next test compares the source with mode_ and relies
    // on the two sharing their values.
    if (source == kEndPlayback) {
        source = kEndDevice;
    }
    // An end is posted and may arrive after the panel has changed its source; a late end of a
    // local file, for example, must not set a device playback to idle.
    if (mode_ != source) {
        return;
    }
    remote_playing_ = false;
    local_playing_ = false;
    paused_ = false;
    SetBarState(CPageReplayCtrl::kIdle);
}

intptr_t CPanelReplay::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case ui::kWmSize: {
            intptr_t result = Dialog::WindowProc(message, wparam, lparam);
            LayoutPages();
            return result;
        }
        case ui::kWmCtlColorStatic:
        case ui::kWmCtlColorBtn:
        case ui::kWmCtlColorDlg:
            return reinterpret_cast<intptr_t>(&COlvPlayerV4App::Instance().BackgroundBrush());
        case WM_PLAY_TIME:
            OnPlayTime(uint32_t(wparam));
            return 0;
        case WM_PLAY_END:
            OnPlayEnd(lparam);
            return 0;
        case WM_SEARCH_DONE:
            if (paused_) {
                Pause(false);
            } else {
                PlayBarRange();
            }
            return 0;
        case WM_BUFFER_EMPTY:
            OnBufferEmpty();
            return 0;
        case ui::kWmDestroy:
            // ResetPlay still uses the video player and the bar's window, so it runs before the
            // pages are destroyed. The members are null afterwards, which the other methods test
            // for.
            ResetPlay();
            video_.reset();
            control_bar_.reset();
            time_line_page_.reset();
            break;
        default:
            break;
    }
    return Dialog::WindowProc(message, wparam, lparam);
}
