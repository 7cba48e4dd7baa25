/*
 * Guards every use of the replay panel, so that callers need not know whether it exists. The
 * window thread's methods go through the owning panel_, the reader threads' methods through the
 * atomic view_, and without a panel they do nothing or return -1. Create sets view_ last and
 * Destroy clears it first, so view_ never points to a panel that panel_ does not own.
 */
#include "control/object/replay_panel_slot.h"

#include "control/panels/page_record_info_content.h"
#include "control/panels/panel_replay.h"
#include "control/panels/record_info_slider.h"
#include "control/panels/time_line.h"
#include "netsdk/wire/frame_header.h"
#include "platform/ui/constants.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;

namespace {

constexpr uint32_t kTimeLineRecordType = 1;

}  // namespace

ReplayPanelSlot::ReplayPanelSlot() = default;
// Defined here, where CPanelReplay is complete, because unique_ptr needs the full type to delete
// it; the header only declares the class.
ReplayPanelSlot::~ReplayPanelSlot() = default;

void ReplayPanelSlot::Create(ui::WindowHandle control_window, int32_t language) {
    if (panel_) {
        return;
    }
    auto made = std::make_unique<CPanelReplay>();
    made->SetLanguage(language);
    // If the window cannot be made, the local panel is dropped, exists() stays false and a later
    // Create starts afresh.
    if (made->CreateDialog(control_window)) {
        ui::ShowWindow(made->handle(), ui::kSwHide);
        panel_ = std::move(made);
        // Published only now, so a reader thread finds either no panel or one that has its window
        // and language.
        view_ = panel_.get();
    }
}

void ReplayPanelSlot::Destroy() {
    view_ = nullptr;
    panel_.reset();
}

void ReplayPanelSlot::Show(bool show) {
    if (panel_) {
        ui::ShowWindow(panel_->handle(), show ? ui::kSwShow : ui::kSwHide);
    }
}

void ReplayPanelSlot::Move(const platform::Rect& rect) {
    if (panel_) {
        ui::MoveWindow(panel_->handle(), rect, true);
    }
}

void ReplayPanelSlot::SetDeviceKey(const std::string& key) {
    if (panel_) {
        panel_->SetDeviceKey(key);
    }
}

void ReplayPanelSlot::SetLanguage(int32_t language) {
    if (panel_) {
        panel_->SetLanguage(language);
    }
}

void ReplayPanelSlot::AddRecordFile(const NetRecordFileEvent* record) {
    if (panel_ && record) {
        panel_->AddRecordFile(record);
    }
}

void ReplayPanelSlot::AddRecordSegment(const NetRecordSegmentEvent* record) {
    CPageRecordInfoContent* page = panel_ ? panel_->time_line_page() : nullptr;
    if (!page || !record) {
        return;
    }
    // A segment with an unusable time is not drawn, but its last flag below still counts;
    // otherwise the view would not be reset at the end of the search.
    if (IsValidRecordTime(record->begin) && IsValidRecordTime(record->end)) {
        const uint32_t begin = FromRecordTime(record->begin);
        const uint32_t end = FromRecordTime(record->end);
        if (record->record_type == kTimeLineRecordType) {
            page->AddRecord(CMark::kRecord, end, begin);
        } else if (CRecordInfoSlider* bar = page->record_bar()) {
            bar->AddMark(begin, end, CMark::kOtherRecord);
        }
    }
    if (record->last) {
        page->ResetView();
    }
}

int32_t ReplayPanelSlot::OnFrame(const uint8_t* frame, int32_t length, int32_t percentage) {
    // Loaded once: the pointer tested is the pointer used, even if Destroy clears view_ in
    // between.
    CPanelReplay* panel = view_;
    // Tested before Decode reads the header. The cast keeps the comparison signed, so a negative
    // length is refused as well.
    if (!panel || !frame || length < int32_t(device_frame::kHeaderSize)) {
        return -1;
    }
    const DeviceFrameHeader header = device_frame::Decode(frame);
    return panel->OnFrame(frame, length, header.frame_type, header.timestamp_ms,
                          double(percentage));
}

void ReplayPanelSlot::WriteDownloadFrame(const uint8_t* frame, int32_t length) {
    CPanelReplay* panel = view_;
    // Motion frames are left out of the download. The order matters: the type may be decoded only
    // once the length is known to cover a header.
    if (panel && frame && length >= int32_t(device_frame::kHeaderSize) &&
        device_frame::TypeOf(device_frame::Decode(frame)) != device_frame::kMotion) {
        panel->WriteDownloadFrame(frame, length);
    }
}

void ReplayPanelSlot::ReadEnded(int which) {
    if (CPanelReplay* panel = view_) {
        panel->OnReadEnd(which);
    }
}
