#include "platform/ui/presentation.h"

#include <algorithm>
#include <vector>

#include "platform/ui/internal.h"
#include "platform/ui/window_node.h"

namespace platform::ui {
namespace {

// Windows that have a presenter; guarded by the tree lock.
std::vector<WindowHandle>& PresentedLocked() {
    static auto* windows = new std::vector<WindowHandle>();
    return *windows;
}

void PlaceLocked(WindowNode& node) {
    WindowNode* top = TopLevelOf(&node);
    node.presenter->SetPlacement(top->display, ClientRectInFrame(node),
                                 VisibleRegionLocked(node, true));
}

}  // namespace

std::shared_ptr<display::Presenter> GetPresenter(WindowHandle window) {
    TreeHold hold(TreeLock());
    WindowNode* node = FindNodeLocked(window);
    if (!node) {
        return nullptr;
    }
    if (!node->presenter) {
        node->presenter = std::make_shared<display::Presenter>();
        PresentedLocked().push_back(window);
        PlaceLocked(*node);
    }
    return node->presenter;
}

void RefreshPresenters() {
    TreeHold hold(TreeLock());
    auto& windows = PresentedLocked();
    std::erase_if(windows, [](WindowHandle h) { return FindNodeLocked(h) == nullptr; });
    for (WindowHandle h : windows) {
        PlaceLocked(*FindNodeLocked(h));
    }
}

}  // namespace platform::ui
