// CRecordInfoSlider: the record bar of the replay panel's time line. It draws
// the found recordings as marks, the play cursor and the user's selection,
// lets the user select parts of the recordings by dragging (shift-click
// removes a selected part), shows the time under the mouse in a tooltip and
// sends its mouse events to its parent, the time-line page, as WM_REC_*
// messages whose lParam points to the mouse point in screen pixels.
//
// UI thread only; the mark lock guards the records, which the control may
// also add from its own calls on that thread.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "control/base/control_messages.h"
#include "control/panels/time_line.h"
#include "control/skin/button_ex.h"
#include "platform/gdi/bitmap.h"
#include "platform/ui/rect_tracker.h"
#include "platform/ui/tooltip.h"
#include "platform/ui/window.h"

inline constexpr uint32_t WM_REC_LBUTTONDOWN = 2135;
inline constexpr uint32_t WM_REC_LBUTTONDBLCLK = 2136;
inline constexpr uint32_t WM_REC_RBUTTONDOWN = 2137;
inline constexpr uint32_t WM_REC_RBUTTONUP = 2138;
inline constexpr uint32_t WM_REC_HOVER = 2140;

inline constexpr uint32_t kIdRecordBar = 20000;
inline constexpr uint32_t kIdPlayCursor = 135168;
inline constexpr const char* kRecordBarClass = "RecordInfoSlider";

// One piece of the record bar.
struct CMark {
    enum Kind : int32_t { kRecord = 0, kOtherRecord = 1, kDragPiece = 2, kSelected = 3 };
    int32_t kind = 0;
    uint32_t begin = 0;
    uint32_t end = 0;
    int32_t extra[3] = {0, 0, 0};
};

class CRecordInfoSlider : public platform::ui::Window {
public:
    explicit CRecordInfoSlider(TimeLineState* line);
    ~CRecordInfoSlider() override;

    bool Create(uint32_t style, const platform::Rect& rect, platform::ui::WindowHandle parent,
                uint32_t id);
    void SetupToolTip();

    void AddMark(uint32_t begin, uint32_t end, int32_t kind);
    // begin and end in and out: the range a playback from begin takes (see .cc).
    void GetPlayRange(uint32_t* begin, uint32_t* end);
    void UpdateLastRecordEnd();
    // The begin of the first record at or after the play cursor.
    bool FindNextMark(uint32_t* begin);
    void SetPlayCursor(uint32_t t);
    void ClearMarks();
    void ClearDragSelection() { drag_selection_.clear(); }
    void ClearSelection() { selection_.clear(); }
    void SetOffset(int64_t offset) { view_offset_ = offset; }

    // For the time-line page and tests.
    const std::list<CMark>& selection() const { return selection_; }
    const std::list<CMark>& drag_selection() const { return drag_selection_; }
    size_t MarkCount() const;
    std::vector<CMark> Marks() const;
    uint32_t cursor_position() const { return cursor_position_; }
    bool cursor_shown() const { return cursor_shown_; }
    bool selecting() const { return selecting_; }
    bool dragged() const { return dragged_; }
    int64_t view_offset() const { return view_offset_; }
    const platform::ui::ToolTip& tooltip() const { return tooltip_; }
    std::string tooltip_text() const { return tooltip_text_; }
    platform::ui::WindowHandle play_cursor() const { return play_cursor_.handle(); }
    // Paints the bar into a context the size of its client area.
    void Paint(platform::gdi::DrawContext& dc, const platform::Rect& client);

    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    bool PreTranslateMessage(const platform::ui::Message& message) override;

private:
    class PlayCursor : public CButtonEx {
    public:
        void DrawItem(const platform::ui::DrawItemStruct& item) override;
    };

    void OnLButtonDown(uintptr_t keys, platform::Point p);
    void OnMouseMove(platform::Point p);
    void OnLButtonUp(uintptr_t keys, platform::Point p);
    void OnMouseHover(uintptr_t wparam, intptr_t lparam);
    void RebuildDragSelection();
    void RemoveSelectedPieceAt(int32_t x);
    bool RecordUnder(int32_t x);
    void UpdateToolTip(platform::Point p, const platform::Rect& inner);
    intptr_t SendToPage(uint32_t message, uintptr_t wparam, platform::Point client);
    enum Column : uint8_t {
        kBackgroundColumn = 0,
        kKind0Column = 1,
        kKind1Column = 2,
        kSelectedColumn = 3
    };
    void MarkPiece(const CMark& mark, uint8_t brush, int32_t width);

    TimeLineState* line_;
    uint32_t cursor_position_ = 0;
    bool cursor_shown_ = false;
    int64_t view_offset_ = 0;
    platform::ui::ToolTip tooltip_;
    std::string tooltip_text_;
    platform::ui::RectTracker drag_rect_;
    platform::Point last_mouse_;
    platform::Point button_down_point_;
    bool dragged_ = false;
    bool selecting_ = false;
    bool button_down_ = false;
    mutable std::mutex mark_lock_;
    std::list<CMark> records_;  // mark_lock_
    std::list<CMark> drag_selection_;
    std::list<CMark> selection_;
    platform::gdi::Brush background_;
    platform::gdi::Brush kind0_;
    platform::gdi::Brush selected_;
    platform::gdi::Brush kind1_;
    std::vector<uint8_t> columns_;  // Paint's brush of each column
    PlayCursor play_cursor_;
    uint32_t last_hover_tick_ = 0;
    bool hover_sent_ = false;
};
