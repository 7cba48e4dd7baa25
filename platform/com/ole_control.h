// Placing a control in a window of its host, the component layer's form of
// in-place activation. The control makes its window as a child of a window
// the host names; the calling thread then owns that window and runs its
// messages (and the control's events, which are fired from them). The host
// moves, shows and hides the window with the window functions and closes it
// by sending it kWmClose: the control then destroys its window, and may make
// a new one later.
//
// Called on the thread that is to own the window.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/result.h"
#include "platform/display/geometry.h"
#include "platform/ui/types.h"

namespace platform::com {

class OleControl {
public:
    static constexpr Guid kIid{0x00000112, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    virtual ~OleControl() = default;
    // Makes the window at rect (the parent's client pixels) with the dialog
    // control id. kOk with *window set; kInvalidPointer (null window),
    // kUnexpected (the control has a window already) or kFail (not made).
    virtual HResult CreateControlWindow(ui::WindowHandle parent, const Rect& rect, uint32_t id,
                                        ui::WindowHandle* window) = 0;
    // kNoWindow while the control has none.
    virtual ui::WindowHandle ControlWindow() const = 0;
};

}  // namespace platform::com
