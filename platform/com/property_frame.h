// The modal frame that shows an object's property pages: a tab per page
// (a button with the page's title) above the active page, and OK and Cancel
// below it. OK hands every page's values to its objects (Apply) and closes;
// a page that refuses keeps the frame open. Cancel, Esc and the window's
// close button close without.
//
// Made and run on the calling thread, which then owns the frame and the
// pages' windows; the pages are created from their class ids through the
// class registry.
#pragma once

#include <span>
#include <string_view>

#include "platform/base/export.h"
#include "platform/com/guid.h"
#include "platform/com/result.h"
#include "platform/ui/types.h"

namespace platform::com {

// The frame's title is object_name followed by " Properties". kOk once it
// has closed; kInvalidArgument without pages; a page's creation failure
// (CreateInstance), kNoInterface for a class that is no property page; kFail
// when the frame could not be made.
PLATFORM_EXPORT HResult ShowPropertyFrame(ui::WindowHandle owner, std::string_view object_name,
                                          std::span<const Guid> pages);

}  // namespace platform::com
