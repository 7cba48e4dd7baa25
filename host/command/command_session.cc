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

const char* CommandSession::AdoptingCommand() const {
    return kind_ == Kind::kWebSocket ? "Create" : "show";
}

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
    const bool adopting = name == AdoptingCommand();
    if (!adopting && item_) {
        handler->SetItem(item_);
    }
    handler->SetMainDialog(dialog_);
    // Before the command runs, so that nothing the control tells meanwhile
    // (an upgrade's first progress, a start that fails at once) is lost.
    if (kind_ == Kind::kWebSocket && (name == "UpdateSys" || name == "SetOsdCallBack")) {
        RegisterPushes();
    }
    std::string answer;
    const int result = handler->Execute(&document, &answer);
    if (adopting) {
        item_ = handler->item();
    }
    if (name == "Destroy") {
        item_.reset();
    }
    if (result == 0) {
        *reply = std::move(answer);
    }
    return result;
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
    if (item_) {
        if (item_->control().HasWindow()) {
            ui::ShowWindow(item_->handle(), ui::kSwHide);
        }
        dialog_->RemoveItem(item_);
        item_.reset();
    }
}
