#include "host/command/command_session.h"

#include "host/app/main_dialog.h"
#include "host/command/command_factory.h"
#include "platform/ui/constants.h"
#include "platform/ui/windows.h"
#include "util/vxml.h"

namespace ui = platform::ui;

namespace {

constexpr int kUtf8 = 1;

}  // namespace

std::shared_ptr<CommandSession> CommandSession::Create(ClumoplayerDlg* dialog, Kind kind,
                                                       PushSender push_sender) {
    return std::shared_ptr<CommandSession>(
        new CommandSession(dialog, kind, std::move(push_sender)));
}

CommandSession::CommandSession(ClumoplayerDlg* dialog, Kind kind, PushSender push_sender)
    : dialog_(dialog), kind_(kind), push_sender_(std::move(push_sender)) {}

int CommandSession::Execute(std::string_view message, std::string* reply) {
    reply->clear();
    VELDRA::CVXml document;
    const std::string text(message);  // the parser reads a terminated text
    if (!document.Parse(text.c_str(), kUtf8) || !document.GetRoot()) {
        return 0;
    }
    const char* value = document.GetRoot()->Value();
    const std::string name = value ? value : "";
    std::shared_ptr<ICommandHandler> handler = CreateCommandHandler(name);
    if (handler->GetName() == kUnknownCommand || handler->GetName().empty()) {
        return 0;
    }
    const SessionEffect effect = handler->session_effect();
    if (effect != SessionEffect::kTakesItem && item_) {
        handler->SetItem(item_);
    }
    handler->SetMainDialog(dialog_);
    // Before the command runs, so that nothing the control tells meanwhile
    // (an upgrade's first progress, a start that fails at once) is lost.
    if (kind_ == Kind::kWebSocket && effect == SessionEffect::kRegistersPushes) {
        RegisterPushes();
    }
    std::string answer;
    const int result = handler->Execute(&document, &answer);
    if (effect == SessionEffect::kTakesItem) {
        Adopt(handler->item());
    } else if (effect == SessionEffect::kDropsItem) {
        Forget(item_);
    }
    *reply = std::move(answer);
    return result;
}

// The item made by "Create" (none when it failed) is the one the page's
// commands act on from now on; the page's items whose windows have gone
// (the browser closed them) are let go.
void CommandSession::Adopt(const ItemPtr& item) {
    std::erase_if(items_, [](const ItemPtr& made) { return !ui::IsWindow(made->handle()); });
    item_ = item;
    if (item) {
        items_.push_back(item);
    }
}

// "Destroy" has closed the item.
void CommandSession::Forget(const ItemPtr& item) {
    std::erase(items_, item);
    item_.reset();
}

// The connection receives pushes from now on, and so does the item it holds.
void CommandSession::RegisterPushes() {
    pushes_registered_ = true;
    if (item_) {
        item_->SetPushCallback(&PushEventCallback, weak_from_this());
    }
}

void CommandSession::Push(std::string_view text) {
    if (pushes_registered_ && push_sender_) {
        push_sender_(text);
    }
}

void CommandSession::Close() {
    pushes_registered_ = false;
    item_.reset();
    std::vector<ItemPtr> items;
    items.swap(items_);
    for (const ItemPtr& item : items) {
        if (item->control().HasWindow()) {
            ui::ShowWindow(item->handle(), ui::kSwHide);
        }
        dialog_->RemoveItem(item);
    }
}
