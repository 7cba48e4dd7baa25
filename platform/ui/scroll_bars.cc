/*
 * Keeps the scroll state of a window's horizontal and vertical bars in its WindowNode and routes
 * the public scroll calls through a replaceable table of functions. Each such call takes a copy of
 * the table and calls its entry; the table starts out with the System functions. Those read or
 * change the node under the tree lock, then do any style change or frame redraw after releasing
 * it. Setting the range or page also decides whether the bar is shown. MulDiv stands apart from
 * the table: it scales integers with rounding.
 */
#include "platform/ui/scroll_bars.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>

#include "platform/ui/constants.h"
#include "platform/ui/painting.h"
#include "platform/ui/window_node.h"
#include "platform/ui/windows.h"

namespace platform::ui {
namespace {

// Guards the indexing of node->scroll, which is done with the bar number itself.
bool IsWindowBar(int32_t bar) {
    return bar == kSbHorz || bar == kSbVert;
}

uint32_t StyleBit(int32_t bar) {
    return bar == kSbVert ? kWsVScroll : kWsHScroll;
}

// The last position is the one where the final page just fits: range 0 to 99 with page 10 gives 99
// - 9 = 90, so 95 becomes 90. Page 0 or 1 allows the full range. A page larger than the range
// would put the top below min, so min is used instead.
int32_t ClampPos(const ScrollInfo& s, int32_t pos) {
    int32_t top = s.max - std::max<int32_t>(int32_t(s.page) - 1, 0);
    return std::max(s.min, std::min(pos, std::max(top, s.min)));
}

// Shows or hides a bar through the frame, as the style bit says.
void SetBarShown(WindowHandle window, int32_t bar, bool shown) {
    uint32_t bit = StyleBit(bar);
    // Nothing is done when the bit already matches, which spares a needless frame change.
    if (bool(GetStyle(window) & bit) != shown) {
        ModifyStyle(window, shown ? 0 : bit, shown ? bit : 0, kSwpFrameChanged);
    }
}

void RedrawFrame(WindowHandle window) {
    RedrawWindow(window, nullptr, kRdwFrame);
}

int32_t SystemSetScrollInfo(WindowHandle window, int32_t bar, const ScrollInfo* info, bool redraw) {
    if (!IsWindowBar(bar) || !info) {
        return 0;
    }
    bool needed = false;
    int32_t pos = 0;
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (!node) {
            return 0;
        }
        ScrollInfo& s = node->scroll[bar].info;
        if (info->mask & kSifRange) {
            s.min = info->min;
            // A reversed range collapses to the single value min.
            s.max = std::max(info->max, info->min);
        }
        // Comes after the range, so a page given in the same call is limited by the new one: range
        // 0 to 99 allows a page of at most 100.
        if (info->mask & kSifPage) {
            s.page = std::min<uint32_t>(info->page, uint32_t(int64_t(s.max) - s.min + 1));
        }
        if (info->mask & kSifPos) {
            s.pos = info->pos;
        }
        // Stored as given; only pos is clamped.
        if (info->mask & kSifTrackPos) {
            s.track_pos = info->track_pos;
        }
        // Done even when no position was passed, because a new range or page can leave the old
        // position out of reach.
        s.pos = ClampPos(s, s.pos);
        // The bar is needed only if the page leaves something to scroll: with range 0 to 9, page 9
        // needs it and page 10 does not.
        needed = s.min < s.max && int64_t(s.page) <= int64_t(s.max) - s.min;
        pos = s.pos;
    }
    // A call that sets only a position leaves the bar's visibility alone. kSifDisableNoScroll
    // keeps the bar shown even when it is not needed.
    if (info->mask & (kSifRange | kSifPage)) {
        SetBarShown(window, bar, needed || (info->mask & kSifDisableNoScroll));
    }
    if (redraw) {
        RedrawFrame(window);
    }
    return pos;
}

bool SystemGetScrollInfo(WindowHandle window, int32_t bar, ScrollInfo* info) {
    if (!IsWindowBar(bar) || !info) {
        return false;
    }
    TreeHold hold(TreeLock());
    WindowNode* node = FindNodeLocked(window);
    if (!node) {
        return false;
    }
    const ScrollInfo& s = node->scroll[bar].info;
    if (info->mask & kSifRange) {
        info->min = s.min;
        info->max = s.max;
    }
    if (info->mask & kSifPage) {
        info->page = s.page;
    }
    if (info->mask & kSifPos) {
        info->pos = s.pos;
    }
    if (info->mask & kSifTrackPos) {
        info->track_pos = s.track_pos;
    }
    // Only the fields asked for are written. A mask with none of the kSifAll bits counts as
    // failure.
    return (info->mask & kSifAll) != 0;
}

int32_t SystemSetScrollPos(WindowHandle window, int32_t bar, int32_t pos, bool redraw) {
    if (!IsWindowBar(bar)) {
        return 0;
    }
    int32_t old = 0;
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (!node) {
            return 0;
        }
        ScrollInfo& s = node->scroll[bar].info;
        // Returns the previous position, unlike SystemSetScrollInfo, which returns the new clamped
        // one. The 0 for a failed call looks the same as position 0.
        old = s.pos;
        s.pos = ClampPos(s, pos);
    }
    if (redraw) {
        RedrawFrame(window);
    }
    return old;
}

int32_t SystemGetScrollPos(WindowHandle window, int32_t bar) {
    ScrollInfo info;
    info.mask = kSifPos;
    return SystemGetScrollInfo(window, bar, &info) ? info.pos : 0;
}

bool SystemSetScrollRange(WindowHandle window, int32_t bar, int32_t min, int32_t max, bool redraw) {
    ScrollInfo info;
    info.mask = kSifRange;
    info.min = min;
    info.max = max;
    // Checked here because SystemSetScrollInfo returns a position, which cannot signal failure.
    // The stored page is kept, and the bar may be shown or hidden by the new range.
    if (!IsWindowBar(bar) || !IsWindow(window)) {
        return false;
    }
    SystemSetScrollInfo(window, bar, &info, redraw);
    return true;
}

bool SystemGetScrollRange(WindowHandle window, int32_t bar, int32_t* min, int32_t* max) {
    ScrollInfo info;
    info.mask = kSifRange;
    if (!min || !max || !SystemGetScrollInfo(window, bar, &info)) {
        return false;
    }
    *min = info.min;
    *max = info.max;
    return true;
}

bool SystemShowScrollBar(WindowHandle window, int32_t bar, bool show) {
    if (!IsWindow(window)) {
        return false;
    }
    // With kSbCtl the window is itself the bar, so the whole window is shown or hidden.
    if (bar == kSbCtl) {
        ShowWindow(window, show ? kSwShow : kSwHide);
        return true;
    }
    if (bar == kSbHorz || bar == kSbBoth) {
        SetBarShown(window, kSbHorz, show);
    }
    if (bar == kSbVert || bar == kSbBoth) {
        SetBarShown(window, kSbVert, show);
    }
    return true;
}

bool SystemEnableScrollBar(WindowHandle window, int32_t bar, uint32_t arrows) {
    if (bar == kSbCtl) {
        return false;
    }
    bool changed = false;
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (!node) {
            return false;
        }
        for (int32_t b : {kSbHorz, kSbVert}) {
            if (bar == b || bar == kSbBoth) {
                // The exchange stores the new arrow bits and yields the old ones, so changed
                // records a real difference in either bar. Passing 0 enables both arrows.
                changed |= std::exchange(node->scroll[b].disabled, arrows & kEsbDisableBoth) !=
                           (arrows & kEsbDisableBoth);
            }
        }
    }
    if (changed) {
        RedrawFrame(window);
    }
    return changed;
}

std::mutex& TableLock() {
    static auto* lock = new std::mutex();
    return *lock;
}

ScrollBarFunctions& Table() {
    static ScrollBarFunctions table = SystemScrollBarFunctions();
    return table;
}

// Returns a copy so the entry runs with the table lock free; an installed function may then call
// the public scroll functions itself.
ScrollBarFunctions Current() {
    std::lock_guard<std::mutex> hold(TableLock());
    return Table();
}

}  // namespace

ScrollBarFunctions SystemScrollBarFunctions() {
    return {SystemSetScrollInfo,  SystemGetScrollInfo,  SystemSetScrollPos,  SystemGetScrollPos,
            SystemSetScrollRange, SystemGetScrollRange, SystemShowScrollBar, SystemEnableScrollBar};
}

ScrollBarFunctions InstallScrollBarFunctions(const ScrollBarFunctions& functions) {
    std::lock_guard<std::mutex> hold(TableLock());
    // The caller gets the previous table, which it can call through or install again later.
    return std::exchange(Table(), functions);
}

int32_t SetScrollInfo(WindowHandle window, int32_t bar, const ScrollInfo* info, bool redraw) {
    return Current().set_scroll_info(window, bar, info, redraw);
}

bool GetScrollInfo(WindowHandle window, int32_t bar, ScrollInfo* info) {
    return Current().get_scroll_info(window, bar, info);
}

int32_t SetScrollPos(WindowHandle window, int32_t bar, int32_t pos, bool redraw) {
    return Current().set_scroll_pos(window, bar, pos, redraw);
}

int32_t GetScrollPos(WindowHandle window, int32_t bar) {
    return Current().get_scroll_pos(window, bar);
}

bool SetScrollRange(WindowHandle window, int32_t bar, int32_t min, int32_t max, bool redraw) {
    return Current().set_scroll_range(window, bar, min, max, redraw);
}

bool GetScrollRange(WindowHandle window, int32_t bar, int32_t* min, int32_t* max) {
    return Current().get_scroll_range(window, bar, min, max);
}

bool ShowScrollBar(WindowHandle window, int32_t bar, bool show) {
    return Current().show_scroll_bar(window, bar, show);
}

bool EnableScrollBar(WindowHandle window, int32_t bar, uint32_t arrows) {
    return Current().enable_scroll_bar(window, bar, arrows);
}

// Computes a * b / c in 64 bits, rounding halves away from zero: 7 * 3 / 2 is (21 + 1) / 2 = 11,
// and -7 * 3 / 2 is -11. A zero divisor or a result that does not fit gives -1, which can also be
// an ordinary result.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) {
        return -1;
    }
    int64_t product = int64_t(a) * b;
    bool negative = (product < 0) != (c < 0);
    uint64_t magnitude = uint64_t(std::llabs(product));
    uint64_t divisor = uint64_t(std::llabs(int64_t(c)));
    uint64_t rounded = (magnitude + divisor / 2) / divisor;
    // A negative result may be one larger in magnitude, since int32_t reaches -2147483648 but only
    // 2147483647.
    if (rounded > uint64_t(std::numeric_limits<int32_t>::max()) + (negative ? 1 : 0)) {
        return -1;
    }
    return negative ? int32_t(-int64_t(rounded)) : int32_t(rounded);
}

}  // namespace platform::ui
