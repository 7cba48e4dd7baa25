/*
 * Makes windows' video presenters on request and keeps their target, rectangle and clip in step
 * with the window tree. A new presenter is placed before it is handed out; later changes reach it
 * through RefreshPresenters, which walks down from the top-level window.
 */
#include "platform/ui/presentation.h"

#include "platform/ui/internal.h"
#include "platform/ui/window_node.h"

namespace platform::ui {
namespace {

// The caller holds the tree lock and has made sure that the node has a presenter.
void PlaceLocked(WindowNode& node) {
    WindowNode* top = TopLevelOf(&node);
    node.presenter->SetPlacement(top->display, ClientRectInFrame(node),
                                 VisibleRegionLocked(node, true));
}

void PlaceTreeLocked(WindowNode& node) {
    if (node.presenter) {
        PlaceLocked(node);
    }
    for (WindowNode* child : node.children) {
        PlaceTreeLocked(*child);
    }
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
        PlaceLocked(*node);
    }
    return node->presenter;
}

void RefreshPresenters(WindowHandle window) {
    TreeHold hold(TreeLock());
    if (WindowNode* node = FindNodeLocked(window)) {
        PlaceTreeLocked(*TopLevelOf(node));
    }
}

}  // namespace platform::ui
