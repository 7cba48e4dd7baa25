#include "control/object/replay_panel_slot.h"

#include "control/record/frame_block.h"
#include "platform/ui/constants.h"
#include "platform/ui/windows.h"

#if __has_include("control/panels/panel_replay.h")
#include "control/panels/panel_replay.h"

namespace ui = platform::ui;

struct ReplayPanelSlot::Panel {
    CPanelReplay panel;
};

ReplayPanelSlot::ReplayPanelSlot() = default;
ReplayPanelSlot::~ReplayPanelSlot() = default;

bool ReplayPanelSlot::exists() const {
    return panel_ != nullptr;
}

void ReplayPanelSlot::Create(ui::WindowHandle control_window, int32_t language) {
    if (panel_) {
        return;
    }
    auto made = std::make_unique<Panel>();
    made->panel.SetLanguage(language);
    if (made->panel.CreateDialog(control_window)) {
        ui::ShowWindow(made->panel.handle(), ui::kSwHide);
        panel_ = std::move(made);
        view_ = panel_.get();
    }
}

void ReplayPanelSlot::Destroy() {
    view_ = nullptr;
    panel_.reset();
}

void ReplayPanelSlot::Show(bool show) {
    if (panel_) {
        ui::ShowWindow(panel_->panel.handle(), show ? ui::kSwShow : ui::kSwHide);
    }
}

void ReplayPanelSlot::Move(const platform::Rect& rect) {
    if (panel_) {
        ui::MoveWindow(panel_->panel.handle(), rect, true);
    }
}

void ReplayPanelSlot::SetDeviceKey(const std::string& key) {
    if (panel_) {
        panel_->panel.SetDeviceKey(key);
    }
}

void ReplayPanelSlot::SetLanguage(int32_t language) {
    if (panel_) {
        panel_->panel.SetLanguage(language);
    }
}

void ReplayPanelSlot::AddRecordFile(const NetRecordFileEvent* record) {
    if (panel_ && record) {
        panel_->panel.AddRecordFile(record);
    }
}

int32_t ReplayPanelSlot::OnFrame(const uint8_t* frame, int32_t length, int32_t percentage) {
    Panel* panel = view_;
    if (!panel || !frame || length < int32_t(record::kFrameHeaderSize)) {
        return -1;
    }
    const DeviceFrameHeader header = record::DecodeFrameHeader(frame);
    return panel->panel.OnFrame(frame, length, header.frame_type, header.timestamp_ms,
                                double(percentage));
}

void ReplayPanelSlot::WriteDownloadFrame(const uint8_t* frame, int32_t length) {
    Panel* panel = view_;
    if (panel && length >= int32_t(record::kFrameHeaderSize) &&
        (frame[2] & 0x7F) != record::kFrameFirstMetadata) {
        panel->panel.WriteDownloadFrame(frame, length);
    }
}

void ReplayPanelSlot::PlaybackEnded() {
    if (Panel* panel = view_) {
        panel->panel.OnSourceEnd(false);
    }
}
#else
struct ReplayPanelSlot::Panel {};

ReplayPanelSlot::ReplayPanelSlot() = default;
ReplayPanelSlot::~ReplayPanelSlot() = default;

bool ReplayPanelSlot::exists() const {
    return false;
}
void ReplayPanelSlot::Create(platform::ui::WindowHandle, int32_t) {}
void ReplayPanelSlot::Destroy() {}
void ReplayPanelSlot::Show(bool) {}
void ReplayPanelSlot::Move(const platform::Rect&) {}
void ReplayPanelSlot::SetDeviceKey(const std::string&) {}
void ReplayPanelSlot::SetLanguage(int32_t) {}
void ReplayPanelSlot::AddRecordFile(const NetRecordFileEvent*) {}
int32_t ReplayPanelSlot::OnFrame(const uint8_t*, int32_t, int32_t) {
    return -1;
}
void ReplayPanelSlot::WriteDownloadFrame(const uint8_t*, int32_t) {}
void ReplayPanelSlot::PlaybackEnded() {}
#endif
