// COlvPlayerV4PropPage: the control's one property page, "General" (dialog
// 200). It holds no controls and exchanges no data; the property frame of
// the control's Properties verb shows it, and its class is registered
// beside the control's so that the frame finds it by its class id.
//
// Made on any thread; used on the thread that shows the frame.
#pragma once

#include <memory>

#include "platform/com/property_pages.h"
#include "platform/com/unknown.h"
#include "platform/ui/dialog.h"

class COlvPlayerV4PropPage final : public platform::com::Unknown,
                                   public platform::com::PropertyPage {
public:
    static constexpr const char* kCaption = "General";

    COlvPlayerV4PropPage();
    ~COlvPlayerV4PropPage() override;

    void* QueryInterface(const platform::com::Guid& iid) override;

    Info GetPageInfo() override;
    platform::com::HResult Activate(platform::ui::WindowHandle parent,
                                    const platform::Rect& rect) override;
    platform::com::HResult Deactivate() override;
    platform::com::HResult Apply() override { return platform::com::kOk; }

private:
    std::unique_ptr<platform::ui::Dialog> dialog_;
};
