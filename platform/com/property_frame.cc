/*
 * Shows property pages in a modal dialog with a row of tab buttons, OK and Cancel.
 * ShowPropertyFrame creates all the pages before the dialog runs, and deactivates them once it has
 * ended. The frame lays itself out around the largest page, and shows one page at a time through
 * ShowPage, which WindowProc calls for a click on a tab. The pages are owned by the frame and
 * share one rectangle.
 */
#include "platform/com/property_frame.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/component_loader.h"
#include "platform/com/property_pages.h"
#include "platform/ui/constants.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messaging.h"
#include "platform/ui/windows.h"

namespace platform::com {
namespace {

namespace ui = platform::ui;

// Pixels.
constexpr int32_t kMargin = 7;
constexpr int32_t kTabWidth = 90;
constexpr int32_t kTabHeight = 22;
constexpr int32_t kButtonWidth = 75;
constexpr int32_t kButtonHeight = 23;
// Tab i has the identifier kIdFirstTab + i, which lets WindowProc turn a command back into a page
// index.
constexpr uint32_t kIdFirstTab = 0x3100;

struct LoadedPage {
    std::shared_ptr<Unknown> object;  // keeps the page alive
    PropertyPage* page;
    PropertyPage::Info info;
};

class PropertyFrame final : public ui::Dialog {
public:
    PropertyFrame(std::string title, std::vector<LoadedPage> pages)
        : Dialog(FrameTemplate(std::move(title))), pages_(std::move(pages)) {}

    bool OnInitDialog() override;
    void OnOK() override;
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
    void DeactivatePages();

private:
    static ui::DialogTemplate FrameTemplate(std::string title);
    void AddButton(uint32_t id, const std::string& text, const Rect& rect);
    void PlaceFrame(Size client);
    void ShowPage(size_t index);

    std::vector<LoadedPage> pages_;
    // Index of the shown page; pages_.size() stands for none.
    size_t active_ = 0;
    // In client pixels of the frame. Set in OnInitDialog before the first ShowPage, which passes
    // it to the page.
    Rect page_rect_;
};

ui::DialogTemplate PropertyFrame::FrameTemplate(std::string title) {
    ui::DialogTemplate t;
    t.style = ui::kWsPopup | ui::kWsCaption | ui::kWsSysMenu;
    t.ex_style = ui::kWsExDlgModalFrame;
    t.title = std::move(title);
    return t;
}

bool PropertyFrame::OnInitDialog() {
    Size area;
    for (const LoadedPage& loaded : pages_) {
        area.width = std::max(area.width, loaded.info.size.width);
        area.height = std::max(area.height, loaded.info.size.height);
    }
    // At least wide enough for OK and Cancel with a margin between them: 2 * 75 + 7 = 157.
    area.width = std::max<int32_t>(area.width, 2 * kButtonWidth + kMargin);
    const int32_t top = kMargin + kTabHeight;
    // With a largest page of 200 by 100, top is 29 and the rectangle is {7, 29, 207, 129}. The
    // buttons then start at 136, and the client area comes to 214 by 166.
    page_rect_ = {kMargin, top, kMargin + area.width, top + area.height};
    for (size_t i = 0; i < pages_.size(); ++i) {
        const int32_t left = kMargin + int32_t(i) * kTabWidth;
        AddButton(kIdFirstTab + uint32_t(i), pages_[i].info.title,
                  {left, kMargin, left + kTabWidth, top});
    }
    const int32_t buttons_top = page_rect_.bottom + kMargin;
    const int32_t right = page_rect_.right;
    AddButton(ui::kIdCancel, "Cancel",
              {right - kButtonWidth, buttons_top, right, buttons_top + kButtonHeight});
    AddButton(ui::kIdOk, "OK",
              {right - 2 * kButtonWidth - kMargin, buttons_top, right - kButtonWidth - kMargin,
               buttons_top + kButtonHeight});
    PlaceFrame({right + kMargin, buttons_top + kButtonHeight + kMargin});
    // Marks that no page is shown yet. With the initial 0, ShowPage(0) would take page 0 for the
    // active one and return without activating it.
    active_ = pages_.size();
    ShowPage(0);
    return true;
}

void PropertyFrame::AddButton(uint32_t id, const std::string& text, const Rect& rect) {
    ui::CreateParams params;
    params.class_name = ui::kButtonClass;
    params.text = text;
    params.style = ui::kWsChild | ui::kWsVisible | ui::kWsTabStop | ui::kBsPushButton;
    params.rect = rect;
    params.parent = handle();
    params.id = id;
    const ui::WindowHandle button = ui::CreateWindow(params);
    ui::SendMessage(button, ui::kWmSetFont, reinterpret_cast<uintptr_t>(&font()), 0);
}

// The client area of the given size, centred on the owner.
void PropertyFrame::PlaceFrame(Size client) {
    const Rect window = ui::GetWindowRect(handle());
    const Rect inside = ui::GetClientRect(handle());
    // Window size minus client size is what the caption and borders take, so adding it gives an
    // outer size whose client area is the requested one.
    const Size outer{client.width + window.Width() - inside.Width(),
                     client.height + window.Height() - inside.Height()};
    const ui::WindowHandle owner = ui::GetOwner(handle());
    // Without an owner the frame is centred on the screen.
    const Rect around = owner != ui::kNoWindow
                            ? ui::GetWindowRect(owner)
                            : Rect{0, 0, ui::GetScreenSize().width, ui::GetScreenSize().height};
    const int32_t left = around.left + (around.Width() - outer.width) / 2;
    const int32_t top = around.top + (around.Height() - outer.height) / 2;
    ui::MoveWindow(handle(), {left, top, left + outer.width, top + outer.height}, false);
}

void PropertyFrame::ShowPage(size_t index) {
    if (index == active_) {
        return;
    }
    // False on the first call from OnInitDialog, when there is no earlier page to put away.
    if (active_ < pages_.size()) {
        // The old page goes before the new one is activated, as both use the same rectangle.
        pages_[active_].page->Deactivate();
        ui::EnableWindow(ui::GetDlgItem(handle(), kIdFirstTab + uint32_t(active_)), true);
    }
    active_ = index;
    pages_[index].page->Activate(handle(), page_rect_);
    // The shown page's tab is the one that cannot be chosen.
    ui::EnableWindow(ui::GetDlgItem(handle(), kIdFirstTab + uint32_t(index)), false);
}

void PropertyFrame::OnOK() {
    // Asks every page in order, including those never shown. The first result other than kOk keeps
    // the dialog open; pages before it have applied their changes by then, and a later OK applies
    // them again.
    for (LoadedPage& loaded : pages_) {
        if (loaded.page->Apply() != kOk) {
            return;
        }
    }
    EndDialog(ui::kIdOk);
}

intptr_t PropertyFrame::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // Closing the window counts as Cancel, so nothing is applied.
    if (message == ui::kWmClose) {
        OnCancel();
        return 0;
    }
    // The control identifier is taken from the low 16 bits of wparam. With three pages, 0x3100 to
    // 0x3102 are tabs, and other commands go on to Dialog.
    const uint32_t id = wparam & 0xFFFF;
    if (message == ui::kWmCommand && id >= kIdFirstTab && id < kIdFirstTab + pages_.size()) {
        ShowPage(id - kIdFirstTab);
        return 0;
    }
    return Dialog::WindowProc(message, wparam, lparam);
}

void PropertyFrame::DeactivatePages() {
    for (LoadedPage& loaded : pages_) {
        // Also reaches pages that were never activated or are already deactivated, so a page's
        // Deactivate has to accept that.
        loaded.page->Deactivate();
    }
}

}  // namespace

HResult ShowPropertyFrame(ui::WindowHandle owner, std::string_view object_name,
                          std::span<const Guid> page_classes) {
    // The frame needs at least one page, because OnInitDialog shows page 0 without checking.
    if (page_classes.empty()) {
        return kInvalidArgument;
    }
    std::vector<LoadedPage> pages;
    for (const Guid& clsid : page_classes) {
        std::shared_ptr<Unknown> object;
        const HResult created = CreateInstance(clsid, &object);
        // One page that cannot be made ends the call before a dialog appears; the pages created so
        // far are released with the vector.
        if (created != kOk) {
            return created;
        }
        PropertyPage* page = Query<PropertyPage>(*object);
        if (!page) {
            return kNoInterface;
        }
        // The title and size are read once, here; the frame's tabs and layout use this copy.
        pages.push_back({object, page, page->GetPageInfo()});
    }
    PropertyFrame frame(std::string(object_name) + " Properties", std::move(pages));
    const intptr_t result = frame.DoModal(owner);
    // Runs while the frame still holds its pages, whichever way the dialog ended.
    frame.DeactivatePages();
    // A dialog result of -1 is reported as failure. OK and Cancel both give kOk, so the caller
    // cannot tell them apart.
    return result == -1 ? kFail : kOk;
}

}  // namespace platform::com
