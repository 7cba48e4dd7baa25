// Commands on items and browser windows: they reach the UI thread only
// through the main dialog.
#include <algorithm>
#include <limits>
#include <utility>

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

// The rectangle the page asks for: left at 0 at least, right and bottom
// from the page's own x and y.
Rect AskedRect(const TiXmlElement* root) {
    const int32_t x = Number(root, "x", 0);
    const int32_t y = Number(root, "y", 0);
    return {std::max(x, 0), y, Add(x, Number(root, "width", 0)), Add(y, Number(root, "height", 0))};
}

// An item's extent along one axis, [from, to), against what can be shown
// along it, [0, shown): at most that long, since an item holds pixels of its
// whole size, and covering the same part of it; wholly outside, no farther
// away than that; a negative size is none. What fits stays as it is.
std::pair<int32_t, int32_t> FitSide(int32_t from, int32_t to, int32_t shown) {
    shown = std::max(shown, 0);
    to = std::max(to, from);
    if (int64_t(to) - from > shown) {
        from = std::max(from, std::min(to, shown) - shown);
        to = from + shown;
    }
    const int32_t length = to - from;
    from = std::clamp(from, -shown, shown);
    return {from, from + length};
}

// Where the item goes: kept inside a browser whose client area is known, and
// fitted to that area, else to the screen.
Rect FitRect(const CLUMOPlayerItemDlg& item, Rect asked) {
    const std::optional<platform::Size> client = item.BrowserClientSize();
    if (client) {
        asked.right = std::min(asked.right, client->width - kEdgeMargin);
        asked.bottom = std::min(asked.bottom, client->height - kEdgeMargin);
    }
    const platform::Size area = client ? *client : BrowserWindow::ScreenSize();
    const auto [left, right] = FitSide(asked.left, asked.right, area.width);
    const auto [top, bottom] = FitSide(asked.top, asked.bottom, area.height);
    return {left, top, right, bottom};
}

// The item takes fit's pixels from those the program's items may hold; when
// they would hold more, the command is refused with a reply that says so.
bool HoldPixels(CLUMOPlayerItemDlg& item, const Rect& fit, const ICommandHandler& command,
                std::string* reply) {
    if (item.HoldPixels(fit.GetSize())) {
        return true;
    }
    *reply =
        RefusalReply(command.GetName(), FormatReply("the program may hold %d screenfuls of items",
                                                    int(ItemPixels::kMaxScreenfuls)));
    return false;
}

}  // namespace

int CreateCommand::Execute(VELDRA::CVXml* document, std::string* reply) {
    const TiXmlElement* root = Root(document);
    if (!root) {
        return kCommandOk;
    }
    const Rect asked = AskedRect(root);
    const int32_t show_type = Number(root, "showtype", 0);
    if (main_dialog()->RequestItem(Text(root, kAuthIdAttribute), asked, &item_) != 0) {
        return kCommandNoItem;
    }
    if (!item_) {
        return kCommandFailed;
    }
    if (!ui::IsWindow(item_->handle())) {
        return kCommandMissing;
    }
    const Rect fit = FitRect(*item_, asked);
    if (!HoldPixels(*item_, fit, *this, reply)) {
        main_dialog()->RemoveItem(item_);
        item_.reset();
        return kCommandRefused;
    }
    item_->control().SetPlayType(PlayTypeOf(show_type));
    item_->MoveInBrowser(fit, true);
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

int ResizePreviewCommand::Execute(VELDRA::CVXml* document, std::string* reply) {
    return WithRoot(WindowItem(), document,
                    [&](CLUMOPlayerItemDlg& item, const TiXmlElement* root) -> int {
                        const Rect asked = AskedRect(root);
                        const int32_t top_line = Number(root, "th", 0);
                        const Rect fit = FitRect(item, asked);
                        if (!HoldPixels(item, fit, *this, reply)) {
                            return kCommandRefused;
                        }
                        main_dialog()->ReparentItem(item_);
                        item.MoveInBrowser(fit, true);
                        // The part of the item above the line th (a row of the page)
                        // stays hidden, counted from where the item now is.
                        item.HideTopRows(int64_t(top_line) - fit.top);
                        return kCommandOk;
                    });
}

int CatchWebHandleCommand::Execute(VELDRA::CVXml* document, std::string*) {
    const TiXmlElement* root = Root(document);
    if (!root) {
        return kCommandNoItem;
    }
    const std::string id = Text(root, kWebHandleIdAttribute);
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
    const std::string authid = Text(root, kAuthIdAttribute);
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
