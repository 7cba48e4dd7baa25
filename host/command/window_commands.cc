// Commands on items and browser windows: they reach the UI thread only
// through the main dialog.
#include <algorithm>
#include <limits>

#include "host/app/main_dialog.h"
#include "host/command/commands.h"
#include "platform/ui/constants.h"
#include "platform/ui/windows.h"

namespace ui = platform::ui;
using platform::Rect;

namespace {

constexpr char kPlayerVersion[] = "RIMOX.RimoxCtrl.2524";
// Items keep this far inside the browser window's right and bottom edges.
constexpr int32_t kEdgeMargin = 12;

// Sums of page numbers saturate instead of overflowing.
int32_t Add(int32_t a, int32_t b) {
    return int32_t(std::clamp<int64_t>(int64_t(a) + b, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// The window types a page may ask for; 8 is the replay window.
int32_t PlayTypeOf(int32_t show_type) {
    switch (show_type) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 6:
        case 7:
        case 9:
            return show_type;
        case 8:
            return 64;
    }
    return 0;
}

void KeepInsideBrowser(const CLUMOPlayerItemDlg& item, int32_t* right, int32_t* bottom) {
    if (std::optional<platform::Size> size = item.BrowserClientSize()) {
        *right = std::min(*right, size->width - kEdgeMargin);
        *bottom = std::min(*bottom, size->height - kEdgeMargin);
    }
}

}  // namespace

int CreateCommand::Execute(VELDRA::CVXml* document, std::string*) {
    const TiXmlElement* root = Root(document);
    if (!root) {
        return kCommandOk;
    }
    const int32_t x = Number(root, "x", 0);
    const int32_t y = Number(root, "y", 0);
    const int32_t width = Number(root, "width", 0);
    const int32_t height = Number(root, "height", 0);
    const int32_t show_type = Number(root, "showtype", 0);
    const std::string authid = Text(root, "authid");
    const int32_t left = std::max(x, 0);
    int32_t right = Add(x, width);
    int32_t bottom = Add(y, height);
    if (main_dialog()->RequestItem(authid, {left, y, right, bottom}, &item_) != 0) {
        return kCommandNoItem;
    }
    if (!item_) {
        return kCommandFailed;
    }
    if (!ui::IsWindow(item_->handle())) {
        return kCommandMissing;
    }
    KeepInsideBrowser(*item_, &right, &bottom);
    item_->control().SetPlayType(PlayTypeOf(show_type));
    item_->MoveInBrowser({left, y, right, bottom}, true);
    return kCommandOk;
}

int DestoryCommand::Execute(VELDRA::CVXml*, std::string* reply) {
    reply->clear();
    if (item_) {
        main_dialog()->RemoveItem(item_);
    }
    item_.reset();
    return kCommandOk;
}

int ShowCommand::Execute(VELDRA::CVXml*, std::string*) {
    return WithItem(WindowItem(), [this](CLUMOPlayerItemDlg& item) {
        ui::ShowWindow(item.handle(), ui::kSwShowNormal);
        main_dialog()->ReparentItem(item_);
        return kCommandOk;
    });
}

int HideCommand::Execute(VELDRA::CVXml*, std::string*) {
    return WithItem(WindowItem(), [](CLUMOPlayerItemDlg& item) {
        if (item.control().HasWindow()) {
            ui::ShowWindow(item.handle(), ui::kSwHide);
        }
        return kCommandOk;
    });
}

int ResizePreviewCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return WithRoot(
        WindowItem(), document, [this](CLUMOPlayerItemDlg& item, const TiXmlElement* root) {
            const int32_t x = Number(root, "x", 0);
            const int32_t y = Number(root, "y", 0);
            const int32_t top_line = Number(root, "th", 0);
            int32_t right = Add(x, Number(root, "width", 0));
            int32_t bottom = Add(y, Number(root, "height", 0));
            KeepInsideBrowser(item, &right, &bottom);
            main_dialog()->ReparentItem(item_);
            item.MoveInBrowser({std::max(x, 0), y, right, bottom}, true);
            // The part of the item above the line th stays hidden.
            const Rect window = ui::GetWindowRect(item.handle());
            const int64_t cut = int64_t(top_line) - y;
            if (cut > 0) {
                const platform::Region shown(Rect{0,
                                                  int32_t(std::min<int64_t>(cut, window.Height())),
                                                  window.Width(), window.Height()});
                ui::SetWindowRegion(item.handle(), &shown, true);
            } else {
                ui::SetWindowRegion(item.handle(), nullptr, true);
            }
            return kCommandOk;
        });
}

int CatchWebHandleCommand::Execute(VELDRA::CVXml* document, std::string*) {
    const TiXmlElement* root = Root(document);
    if (!root) {
        return kCommandNoItem;
    }
    const std::string id = Text(root, "id");
    if (id.empty()) {
        return kCommandFailed;
    }
    main_dialog()->CatchWebHandle(id);
    return kCommandOk;
}

int GetWebHandleStatusCommand::Execute(VELDRA::CVXml* document, std::string* reply) {
    const TiXmlElement* root = Root(document);
    if (!root) {
        return kCommandNoItem;
    }
    const std::string authid = Text(root, "authid");
    if (authid.empty()) {
        return kCommandFailed;
    }
    *reply = FormatReply("<GetWebHandleStatus status='%d' />",
                         main_dialog()->GetWebHandleStatus(authid));
    return kCommandOk;
}

int GetPlayerVersionCommand::Execute(VELDRA::CVXml*, std::string* reply) {
    *reply = FormatReply("<GetPlayVersion info='%s' />", kPlayerVersion);
    return kCommandOk;
}

// The session registers its push connection for this command.
int SetOsdCallBackCommand::Execute(VELDRA::CVXml*, std::string*) {
    return kCommandOk;
}
