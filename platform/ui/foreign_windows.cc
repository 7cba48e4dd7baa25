/*
 * Passes each question about another program's window to the current display backend, answering
 * kNoForeignWindow here for the existence, rectangle and focus calls. Embedding first looks up
 * this process's own window in the tree.
 */
#include "platform/ui/foreign_windows.h"

#include "platform/display/backend.h"
#include "platform/ui/window_node.h"

namespace platform::ui {

std::optional<ForeignWindow> GetActiveForeignWindow() {
    return display::CurrentBackend()->ActiveForeignWindow();
}

bool IsForeignWindow(ForeignWindow window) {
    return window != kNoForeignWindow && display::CurrentBackend()->ForeignWindowExists(window);
}

Rect GetForeignWindowRect(ForeignWindow window) {
    return window == kNoForeignWindow ? Rect{}
                                      : display::CurrentBackend()->ForeignWindowRect(window);
}

void SetForeignFocus(ForeignWindow window) {
    if (window != kNoForeignWindow) {
        display::CurrentBackend()->FocusForeignWindow(window);
    }
}

bool EmbedInForeignWindow(WindowHandle window, ForeignWindow parent) {
    std::shared_ptr<display::Window> shown;
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (!node || node->parent) {
            return false;
        }
        // The copied pointer keeps the display window alive once the tree lock is gone, so EmbedIn
        // runs without holding it.
        shown = node->display;
    }
    return shown && shown->EmbedIn(parent);
}

}  // namespace platform::ui
