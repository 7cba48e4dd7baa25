/*
 * Shows an empty child dialog as the control's property page and tells the frame how large it is.
 * GetPageInfo and Activate both start from PageTemplate, so the size announced belongs to the
 * dialog that is made. The one piece of state is dialog_, set by a successful Activate and cleared
 * by Deactivate, after which the page can be activated again.
 */
#include "control/object/prop_page.h"

#include "platform/ui/constants.h"
#include "platform/ui/windows.h"

namespace com = platform::com;
namespace ui = platform::ui;

namespace {

// A page inside the frame: Enter and Esc are the frame's OK and Cancel, not
// the page's own end.
class PageDialog final : public ui::Dialog {
public:
    using Dialog::Dialog;
    bool PreTranslateMessage(const ui::Message&) override { return false; }
};

// Dialog 200: the size of a property page, in dialog units, and nothing on it.
ui::DialogTemplate PageTemplate() {
    ui::DialogTemplate t;
    t.style = ui::kWsChild;
    t.units = {0, 0, 250, 62};
    t.title = COlvPlayerV4PropPage::kCaption;
    return t;
}

}  // namespace

COlvPlayerV4PropPage::COlvPlayerV4PropPage() = default;

COlvPlayerV4PropPage::~COlvPlayerV4PropPage() = default;

// Each base has its own subobject, so the cast must name the interface asked for: the caller gets
// a bare void* and cannot adjust it.
void* COlvPlayerV4PropPage::QueryInterface(const com::Guid& iid) {
    if (iid == com::Unknown::kIid) {
        return static_cast<com::Unknown*>(this);
    }
    if (iid == com::PropertyPage::kIid) {
        return static_cast<com::PropertyPage*>(this);
    }
    return nullptr;
}

com::PropertyPage::Info COlvPlayerV4PropPage::GetPageInfo() {
    const ui::DialogTemplate t = PageTemplate();
    const platform::Rect pixels =
        ui::DialogUnitsToPixels(t.units, ui::DialogBaseUnits(t.font_face, t.point_size));
    return {kCaption, pixels.GetSize()};
}

com::HResult COlvPlayerV4PropPage::Activate(ui::WindowHandle parent, const platform::Rect& rect) {
    // A second Activate without a Deactivate is refused and leaves the dialog shown as it is.
    if (dialog_) {
        return com::kUnexpected;
    }
    // Held locally until the window exists: a failed creation leaves dialog_ null, so Activate can
    // be tried again.
    std::unique_ptr<ui::Dialog> dialog = std::make_unique<PageDialog>(PageTemplate());
    if (!dialog->CreateDialog(parent)) {
        return com::kFail;
    }
    ui::MoveWindow(dialog->handle(), rect, false);
    ui::ShowWindow(dialog->handle(), ui::kSwShow);
    dialog_ = std::move(dialog);
    return com::kOk;
}

com::HResult COlvPlayerV4PropPage::Deactivate() {
    dialog_.reset();
    return com::kOk;
}
