// CPageRecordInfoContent: the time-line page at the bottom of the replay
// panel: the ruler above the record bar and a skinned horizontal scroll bar.
// The mouse wheel zooms the time line around the mouse, the scroll bar moves
// it; a double click on the record bar plays from the clicked time, and its
// context menu downloads the selected parts.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "control/panels/record_info_slider.h"
#include "control/panels/sheet_rec_time_label.h"
#include "control/panels/time_line.h"
#include "control/skin/skin_scroll_bar.h"
#include "platform/ui/dialog.h"

class IReplayPanel;

inline constexpr uint32_t kIdDownloadCommand = 32769;
inline constexpr uintptr_t kPlayAtTimer = 4099;
inline constexpr int32_t kRulerHeight = 40;
inline constexpr int32_t kRecordBarHeight = 18;

platform::ui::DialogTemplate TimeLinePageTemplate();

class CPageRecordInfoContent : public platform::ui::Dialog {
public:
    // panel null: a page without panel (plays and downloads nothing).
    CPageRecordInfoContent(IReplayPanel* panel, TimeLineState* line);
    ~CPageRecordInfoContent() override;

    void ResetView();
    void AddRecord(int32_t kind, uint32_t end, uint32_t begin);
    // Plays from client x of the record bar.
    void PlayAt(int32_t x);

    int32_t play_type = 64;
    int32_t language = 2;
    bool attach_at_creation = false;

    CRecordInfoSlider* record_bar() { return record_bar_.get(); }
    CSheetRecTimeLabel* ruler() { return ruler_.get(); }
    const TimeLineView& view() const { return view_; }

    bool OnInitDialog() override;
    void OnOK() override {}
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

private:
    void SetViewOffset(int64_t offset);
    void UpdateScrollBars(int64_t position);
    void OnSize(int32_t width);
    void OnMouseWheel(int32_t delta, platform::Point screen);
    void OnHScroll(uint32_t code);
    void OnDoubleClick(platform::Point screen);
    void OnContextMenu(platform::Point screen);
    void OnDownload();
    void AttachSkin();

    IReplayPanel* panel_;
    TimeLineState* line_;
    TimeLineView view_;
    CSkinScrollBar skin_;
    std::unique_ptr<CSheetRecTimeLabel> ruler_;
    std::unique_ptr<CRecordInfoSlider> record_bar_;
    platform::Point clicked_;
};
