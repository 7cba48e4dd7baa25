/*
 * Carries out live-view requests by passing work to the panel on the window's thread and to the
 * device session on the calling thread. Preview frames take a separate path: the network thread
 * reads the panel through an atomic pointer and then offers the frame to the recording. The play
 * type decides which requests are accepted, and the refusal codes differ from method to method.
 * Snapshots cross three steps: capture on the window's thread, writing on a worker, and a message
 * back to the window with the outcome.
 */
#include "control/object/live_mode.h"

#include "control/base/control_messages.h"
#include "control/base/olv_player_app.h"
#include "control/object/captured_picture.h"
#include "control/object/ctrl_connection.h"
#include "control/panels/panel_preview.h"
#include "control/record/record_file_name.h"
#include "control/video/overlay_types.h"
#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;

namespace {

constexpr int32_t kMaxPtzSpeed = 100;
constexpr int32_t kPtzSpeedStep = 20;
constexpr int32_t kPtzSpeedSteps = 5;

void* AsAddress(const void* object) {
    return const_cast<void*>(object);
}

// The file of a snapshot of the device taken now, in the snapshot folder.
std::string SnapshotPath(const std::string& address) {
    // One copy of the settings supplies both folder and format, so a change made meanwhile cannot
    // mix old and new values in the name.
    const SysSettings settings = COlvPlayerV4App::Instance().Settings().Get();
    // Whole seconds: the milliseconds are always 000.
    return settings.capture_path + "/" + record::FileNameAddress(address) + "_" +
           record::TimeStampText(platform::LocalTimeNow()) + "000" +
           (settings.capture_format != 0 ? ".jpg" : ".bmp");
}

}  // namespace

LiveMode::LiveMode(IControlHost& host, CtrlConnection& connection, const void* control)
    : host_(host), connection_(connection), control_(control) {}

LiveMode::~LiveMode() {
    snapshots_.End(kSnapshotsEndWaitMs);
}

void LiveMode::CreatePanel() {
    if (panel_) {
        return;
    }
    auto panel = std::make_unique<CPanelPreview>(host_.window());
    panel->SetLanguage(host_.language());
    // A panel that cannot be created is dropped here with panel_ still null, so later calls behave
    // as without a panel and CreatePanel may be tried again.
    if (!panel->Create()) {
        return;
    }
    ui::ShowWindow(panel->handle(), ui::kSwShow);
    if (type_ != -1) {
        panel->SetPlayWndType(type_);
    }
    panel_ = std::move(panel);
    // Published last, so the network thread cannot find a panel that is still being created or
    // configured.
    panel_view_ = panel_.get();
}

void LiveMode::DestroyPanel() {
    // Cleared before the panel is destroyed, so that a frame that looks for the panel from here on
    // finds none.
    panel_view_ = nullptr;
    panel_.reset();
}

void LiveMode::MovePanel(const platform::Rect& client) {
    // A full-screen panel keeps its place; fitting it to the client area would shrink it.
    if (panel_ && !panel_->full_screen()) {
        ui::MoveWindow(panel_->handle(), client, true);
    }
}

void LiveMode::ShowPanel(bool show) {
    if (!panel_) {
        return;
    }
    if (show) {
        panel_->SetPlayWndType(type_);
    }
    ui::ShowWindow(panel_->handle(), show ? ui::kSwShow : ui::kSwHide);
}

void LiveMode::ShowMediaText(const std::string& text) {
    if (panel_) {
        panel_->tip_window()->SetMediaText(text);
    }
}

void LiveMode::ShowSnapshotOutcome(bool written) {
    if (panel_) {
        panel_->ShowSnapshotOutcome(written);
    }
}

void LiveMode::WithPanel(const std::function<void(CPanelPreview&)>& task) {
    // The task and the locals it captures are held by reference, and callers such as Snapshot read
    // results straight afterwards. This therefore relies on RunOnWindowThread returning only once
    // the task has run.
    host_.RunOnWindowThread([&] {
        if (panel_) {
            task(*panel_);
        }
    });
}

void LiveMode::FeedFrame(int channel, int stream, const uint8_t* frame, int length, int extra) {
    // Loaded once into a local, so the pointer tested is the pointer used even if panel_view_
    // changes in between.
    if (CPanelPreview* panel = panel_view_) {
        panel->InputData(channel, stream, frame, length, 0, extra);
    }
    recording_.RecordFrame(frame, length, extra);
}

int32_t LiveMode::StartPreview(const std::shared_ptr<CDeviceObj>& session, int32_t channel,
                               int32_t stream) {
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::StartPreview this=%p chn=%d,stream=%d",
                         AsAddress(control_), channel, stream);
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::StartPreview this=%p chn=%d,stream=%d,nPanoMode=%d",
                         AsAddress(control_), channel, stream, 1);
    // The panel is prepared for the new channel and stream before the connection changes the
    // preview that will feed it.
    WithPanel([channel, stream](CPanelPreview& panel) {
        panel.SetPanoMode(1);
        panel.PreparePreview(channel, stream);
    });
    return connection_.ChangePreview(session, channel, stream);
}

int32_t LiveMode::EnableAudio(bool enable) {
    // Remembered even without a panel, because EnableTalk uses it to decide what happens to the
    // sound.
    audio_on_ = enable;
    WithPanel([enable](CPanelPreview& panel) { panel.EnableSound(enable); });
    return 0;
}

int32_t LiveMode::EnableTalk(bool enable) {
    if (type_ != PLAYER_WND_LIVE) {
        return -2;
    }
    std::shared_ptr<CDeviceObj> session = connection_.FindSession();
    if (!session) {
        return -1;
    }
    if (enable) {
        // Talking needs the device's sound, so it is switched on for the talk without touching
        // audio_on_. When the talk ends, audio_on_ still holds what EnableAudio chose: if false,
        // the sound goes off again; if true, it stays on.
        if (!audio_on_) {
            WithPanel([](CPanelPreview& panel) { panel.EnableSound(true); });
        }
        return session->IsTalking() ? 0 : session->StartTalk();
    }
    if (!audio_on_) {
        WithPanel([](CPanelPreview& panel) { panel.EnableSound(false); });
    }
    session->StopTalk();
    return 0;
}

int32_t LiveMode::PTZControl(int32_t command, int32_t channel, int32_t data1, int32_t data2) {
    COlvPlayerV4App::Log("COlvPlayerV4Ctrl::PTZControl nCmd=%d,nChannelNo=%d, nData1=%d, nData2=%d",
                         command, channel, data1, data2);
    std::shared_ptr<CDeviceObj> session = connection_.FindSession();
    return session ? session->PTZControl(command, channel, data1, data2) : -1;
}

void LiveMode::SetPtz3D(bool enable) {
    WithPanel([enable](CPanelPreview& panel) { panel.main_window()->Set3DMode(enable); });
}

void LiveMode::SetPtzSpeed(int32_t speed) {
    // Maps steps 0 to 5 onto 0 to 100: 3 gives 60 and 5 gives 100. Values above 5 give 100 and
    // negative ones 0; testing the range first also keeps a huge speed from overflowing the
    // multiplication.
    const int32_t value = speed > kPtzSpeedSteps ? kMaxPtzSpeed
                          : speed <= 0           ? 0
                                                 : speed * kPtzSpeedStep;
    WithPanel([value](CPanelPreview& panel) { panel.main_window()->SetPtzSpeed(value); });
}

int32_t LiveMode::EnableRecord(CDeviceObj& session, bool enable) {
    if (type_ != PLAYER_WND_LIVE) {
        return -2;
    }
    const int32_t language = host_.language();
    std::string message;
    std::string link;
    if (enable) {
        const CDeviceBaseInfo info = connection_.Info();
        // A failed start shows in the panel's message alone: the method still returns 0, so the
        // caller cannot tell it from a success.
        const std::optional<std::string> name =
            recording_.Start(session, info.address, info.channel, info.stream);
        message = name ? GetLanguageText(language, "Record Path:") + *name
                       : GetLanguageText(language, "Record Failed!");
    } else {
        recording_.Stop();
        message = GetLanguageText(language, "Record Success!");
        // The link is filled in just for a stop, when there is a finished recording to open; on a
        // start it stays empty.
        link = GetLanguageText(language, "Open");
    }
    WithPanel([&](CPanelPreview& panel) {
        panel.tip_window()->ShowOperation(message, link, CPageTipWnd::kRecordFolder);
    });
    return 0;
}

int32_t LiveMode::Snapshot() {
    if (!connection_.FindSession()) {
        return -1;
    }
    // The name is built before the capture, so its time is that of the request and not of the
    // later write.
    std::string path = SnapshotPath(connection_.Info().address);
    auto picture = std::make_shared<CapturedPicture>();
    bool captured = false;
    // Without a panel the task does not run and captured stays false; nothing is then written or
    // reported, and the answer is still 0.
    WithPanel([&](CPanelPreview& panel) { captured = panel.CapturePicture(picture->path()) == 0; });
    const ui::WindowHandle window = host_.window();
    // The task shares ownership of the picture and carries its own path and window handle, so it
    // does not depend on this call's locals. If the queue refuses it, no message will be posted,
    // so the failure is shown directly.
    if (captured && !snapshots_.Post([picture, path = std::move(path), window] {
            ui::PostMessage(window, kWmSnapshotWritten, picture->WriteTo(path) ? 1 : 0, 0);
        })) {
        WithPanel([](CPanelPreview& panel) { panel.ShowSnapshotOutcome(false); });
    }
    return 0;
}

// Kept as the control has always answered: the crosshair is switched only
// for the calibration play type while no session is under the key.
int32_t LiveMode::SetCalibrate(int32_t state) {
    if (type_ != PLAYER_WND_CALIBRATE) {
        return -1;
    }
    if (connection_.FindSession()) {
        return -2;
    }
    WithPanel([state](CPanelPreview& panel) { panel.SetCalibrate(state); });
    return 0;
}

int32_t LiveMode::SetPanoLinkage(int32_t state) {
    // Other play types are answered with 0 although nothing is switched, unlike SetCalibrate,
    // which refuses them with -1.
    if (type_ != PLAYER_WND_LIVE) {
        return 0;
    }
    if (connection_.FindSession()) {
        return -2;
    }
    WithLiveWindow([state](CPageIpcWnd& window) { window.SetOverlayMode(state != 0 ? 2 : 0); });
    return 0;
}

bool LiveMode::WithLiveWindow(const std::function<void(CPageIpcWnd&)>& task) {
    WithPanel([&task](CPanelPreview& panel) {
        if (CPageIpcWnd* window = panel.main_window()) {
            task(*window);
        }
    });
    // True says that this mode has a live view, not that the task ran. Without a panel or main
    // window the task is skipped, and the caller's result keeps its initial value.
    return true;
}

int LiveMode::OnMotionFrame(const uint8_t* frame, int length) {
    if (type_ != PLAYER_WND_MD) {
        return 3;
    }
    CPanelPreview* panel = panel_view_;
    // A frame that arrives while there is no window counts as taken and is dropped.
    if (!panel || !panel->main_window()) {
        return 0;
    }
    int32_t total = 0;
    int32_t active = 0;
    if (!panel->main_window()->UpdateMotion(frame, length, &total, &active)) {
        return 3;  // too short to hold the motion values
    }
    const ui::WindowHandle window = host_.window();
    // Guards the division below; 3 active of 12 in total posts 25, with fractions cut off.
    if (total > 0) {
        ui::PostMessage(window, WM_SESSION_EVENT, CTRL_EVENT_MD_INFO, active * 100 / total);
    }
    // Packs both counts into one value, total in the upper 16 bits and active in the lower: 300
    // and 75 give 300 * 65536 + 75 = 19660875. Unlike the percentage, it is posted for a total of
    // 0 too.
    ui::PostMessage(window, WM_SESSION_EVENT, CTRL_EVENT_MD_INFO_EX,
                    intptr_t(uint32_t(total) << 16 | (uint32_t(active) & 0xFFFF)));
    return 0;
}
