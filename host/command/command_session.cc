#include "host/command/command_session.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>

#include "host/app/main_dialog.h"
#include "host/command/command_factory.h"
#include "platform/ui/constants.h"
#include "platform/ui/windows.h"
#include "util/vxml.h"

namespace ui = platform::ui;

namespace {

constexpr int kUtf8 = 1;

// Places among the items of the process, taken by every session.
std::atomic<int> g_process_items{0};

void GiveBackPlaces(size_t count) {
    g_process_items -= int(count);
}

// What credentials ("identity" of "SetIdentity") longer than the bound are
// read as: a text of no account, as the control reads credentials too long
// to decode, and nothing of the long text is kept.
constexpr char kNoCredentials[] = "-";

bool IsCredentials(const char* attribute) {
    return attribute && std::string_view(attribute) == kIdentityAttribute;
}

// Holds the names the command reads (a page's identity, a device's address,
// an account's credentials) to the bound: false when one is longer, and the
// command is dropped. Credentials longer than the bound are no credentials
// instead: the page asked for other ones, and its next log-in must not go in
// as the earlier account.
bool BoundNames(const ICommandHandler& handler, TiXmlElement* root) {
    for (const char* attribute : handler.name_attributes()) {
        const char* name = attribute ? root->Attribute(attribute) : nullptr;
        if (!name || std::strlen(name) <= CommandSession::kMaxNameLength) {
            continue;
        }
        if (!IsCredentials(attribute)) {
            return false;
        }
        root->SetAttribute(attribute, kNoCredentials);
    }
    return true;
}

}  // namespace

std::shared_ptr<CommandSession> CommandSession::Create(ClumoplayerDlg* dialog, Kind kind,
                                                       PushSender push_sender) {
    return std::shared_ptr<CommandSession>(
        new CommandSession(dialog, kind, std::move(push_sender)));
}

CommandSession::CommandSession(ClumoplayerDlg* dialog, Kind kind, PushSender push_sender)
    : dialog_(dialog), kind_(kind), push_sender_(std::move(push_sender)) {}

CommandSession::~CommandSession() {
    GiveBackPlaces(items_.size());
}

int CommandSession::Execute(std::string_view message, std::string* reply) {
    std::optional<Command> command = Prepare(message);
    if (!command) {
        reply->clear();
        return 0;
    }
    return Run(*command, reply);
}

int CommandSession::ExecuteTooLong(std::string_view name, std::string* reply) {
    const std::shared_ptr<ICommandHandler> handler = CreateCommandHandler(name);
    const NameAttributes& attributes = handler->name_attributes();
    const auto credentials = std::find_if(attributes.begin(), attributes.end(), IsCredentials);
    if (credentials == attributes.end()) {
        reply->clear();
        return 0;
    }
    return Execute("<" + std::string(name) + " " + *credentials + "='" + kNoCredentials + "' />",
                   reply);
}

std::optional<CommandSession::Command> CommandSession::Prepare(std::string_view message) const {
    Command command{std::make_unique<VELDRA::CVXml>(), nullptr};
    command.document->LimitAttributes(kMaxCommandAttributes);
    command.document->LimitDocument(kMaxCommandNodes, kMaxCommandAttributes);
    const std::string text(message);  // the parser reads a terminated text
    if (!command.document->Parse(text.c_str(), kUtf8) || !command.document->GetRoot()) {
        return std::nullopt;
    }
    const char* value = command.document->GetRoot()->Value();
    command.handler = CreateCommandHandler(value ? value : "");
    const std::string name = command.handler->GetName();
    if (name == kUnknownCommand || name.empty() ||
        !BoundNames(*command.handler, command.document->GetRoot())) {
        return std::nullopt;
    }
    return command;
}

bool CommandSession::MayWait(const Command& command) const {
    return command.handler->waiting() == Waiting::kMay && item_;
}

int CommandSession::Run(Command& command, std::string* reply) {
    reply->clear();
    ICommandHandler& handler = *command.handler;
    const SessionEffect effect = handler.session_effect();
    if (effect == SessionEffect::kTakesItem) {
        if (std::optional<std::string> refusal = ReserveItem()) {
            *reply = RefusalReply(handler.GetName(), *refusal);
            return kCommandRefused;
        }
    } else if (item_) {
        handler.SetItem(item_);
    }
    handler.SetMainDialog(dialog_);
    // Before the command runs, so that nothing the control tells meanwhile
    // (an upgrade's first progress, a start that fails at once) is lost.
    if (kind_ == Kind::kWebSocket && effect == SessionEffect::kRegistersPushes) {
        RegisterPushes();
    }
    std::string answer;
    const int result = handler.Execute(command.document.get(), &answer);
    if (effect == SessionEffect::kTakesItem) {
        Adopt(handler.item(), result);
    } else if (effect == SessionEffect::kDropsItem) {
        Forget(item_);
    }
    *reply = std::move(answer);
    return result;
}

// The page's items whose windows have gone (the browser closed them) are let
// go first.
std::optional<std::string> CommandSession::ReserveItem() {
    {
        std::lock_guard<std::mutex> hold(items_lock_);
        const size_t held = items_.size();
        std::erase_if(items_, [](const ItemPtr& made) { return !ui::IsWindow(made->handle()); });
        GiveBackPlaces(held - items_.size());
        if (items_.size() >= kMaxPageItems) {
            return FormatReply("a page may hold %zu items", kMaxPageItems);
        }
    }
    if (++g_process_items > kMaxProcessItems) {
        GiveBackPlaces(1);
        return FormatReply("the program may hold %d items", kMaxProcessItems);
    }
    return std::nullopt;
}

// The item made by "Create" is the one the page's commands act on from now
// on. A "Create" that made none gives its place back; when it was refused,
// the page's commands keep acting on the item they acted on.
void CommandSession::Adopt(const ItemPtr& item, int result) {
    if (!item) {
        GiveBackPlaces(1);
        if (result != kCommandRefused) {
            item_.reset();
        }
        return;
    }
    item_ = item;
    std::lock_guard<std::mutex> hold(items_lock_);
    items_.push_back(item);
}

// "Destroy" has closed the item.
void CommandSession::Forget(const ItemPtr& item) {
    {
        std::lock_guard<std::mutex> hold(items_lock_);
        GiveBackPlaces(std::erase(items_, item));
    }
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
    {
        std::lock_guard<std::mutex> hold(items_lock_);
        items.swap(items_);
    }
    GiveBackPlaces(items.size());
    for (const ItemPtr& item : items) {
        if (item->control().HasWindow()) {
            ui::ShowWindow(item->handle(), ui::kSwHide);
        }
        dialog_->RemoveItem(item);
    }
}

// Under the lock, so that no item's window goes meanwhile (Close takes them first).
void CommandSession::EndQuestions() {
    std::lock_guard<std::mutex> hold(items_lock_);
    for (const ItemPtr& item : items_) {
        item->EndQuestions();
    }
}
