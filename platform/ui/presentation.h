// Video into windows: a window's presenter puts pictures into its client
// area from any thread (a decoder thread), clipped to what of the window is
// visible, and follows the window as it moves, hides or is covered.
#pragma once

#include <memory>

#include "platform/base/export.h"
#include "platform/display/presenter.h"
#include "platform/ui/types.h"

namespace platform::ui {

// The window's presenter, made on first request; null for a window that is
// gone. It outlives the window safely: it then presents nothing (kNoTarget).
// Any thread.
PLATFORM_EXPORT std::shared_ptr<display::Presenter> GetPresenter(WindowHandle window);

}  // namespace platform::ui
