// CSheetRecTimeLabel: the time ruler above the record bar: a tick every 120th
// of its width, longer ones every fifth and tenth tick, and the date and time
// at every tenth tick, drawn from the panel's time line at the view offset
// that the time-line page gives it.
//
// UI thread only; the drawing lock keeps two drawings apart.
#pragma once

#include <cstdint>
#include <mutex>

#include "control/panels/time_line.h"
#include "platform/gdi/objects.h"
#include "platform/ui/dialog.h"

platform::ui::DialogTemplate RulerTemplate();

class CSheetRecTimeLabel : public platform::ui::Dialog {
public:
    static constexpr platform::gdi::Color kBackground = platform::gdi::Rgb(84, 87, 96);
    static constexpr platform::gdi::Color kTickColour = platform::gdi::Rgb(158, 159, 163);
    static constexpr platform::gdi::Color kLabelColour = platform::gdi::Rgb(163, 215, 250);

    explicit CSheetRecTimeLabel(const TimeLineState* line);

    void SetOffset(int64_t offset) { view_offset_ = offset; }
    int64_t view_offset() const { return view_offset_; }
    // Draws the ruler on the window now.
    void DrawScale();
    // Draws the ruler into a context the size of `client`.
    void Paint(platform::gdi::DrawContext& dc, const platform::Rect& client);

    void OnOK() override {}
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

private:
    const TimeLineState* line_;
    int64_t view_offset_ = 0;
    platform::gdi::Font font_{"Arial", 12};
    std::mutex draw_lock_;
};
