// A tooltip: a small window with a text that appears when the pointer rests
// on one of its tools (a window, or a rectangle of one) and goes when the
// pointer moves away, a button is pressed, or after a while. The owner relays
// its mouse messages to it. Used on the owner's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"
#include "platform/gdi/objects.h"
#include "platform/ui/types.h"

namespace platform::ui {

inline constexpr const char* kToolTipClass = "tooltips_class32";
inline constexpr uint32_t kTtsAlwaysTip = 0x01;
inline constexpr uint32_t kTtsNoPrefix = 0x02;
inline constexpr uint32_t kTtdtAutomatic = 0;
inline constexpr uint32_t kTtdtReshow = 1;
inline constexpr uint32_t kTtdtAutoPop = 2;
inline constexpr uint32_t kTtdtInitial = 3;

class PLATFORM_EXPORT ToolTip {
public:
    ToolTip();
    ~ToolTip();
    ToolTip(const ToolTip&) = delete;
    ToolTip& operator=(const ToolTip&) = delete;

    bool Create(WindowHandle owner, uint32_t style);
    bool IsCreated() const;
    // The tip window; kNoWindow before Create.
    WindowHandle handle() const;
    void Activate(bool active);
    void SetMaxTipWidth(int32_t width);
    // kTtdtAutomatic sets all three from one value, as the system does.
    void SetDelayTime(uint32_t which, int32_t ms);
    void SetTipBkColor(gdi::Color color);
    // rect in the window's client pixels; an empty one means the whole client area.
    bool AddTool(WindowHandle window, std::string_view text, const Rect& rect, uint32_t id);
    bool HasTool(WindowHandle window, uint32_t id) const;
    void UpdateTipText(std::string_view text, WindowHandle window, uint32_t id);
    void RelayEvent(const Message& message);

    bool IsShown() const;
    std::string ShownText() const;

private:
    class TipWindow;
    std::unique_ptr<TipWindow> window_;
};

}  // namespace platform::ui
