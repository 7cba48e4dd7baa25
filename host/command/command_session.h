// One page's connection as the command servers see it: each message is one
// command element; its handler runs on a thread of the transport and its
// reply, if any, goes back on the same connection. The session owns the
// overlay items the page made ("Create"): the newest is the one the page's
// commands act on, "Destroy" closes it, and the end of the connection closes
// them all. A page holds at most kMaxPageItems items, the process at most
// kMaxProcessItems: a "Create" beyond either is refused with a reply that
// says so, as is one beyond the pixels items may hold together (ItemPixels).
// On WebSocket it receives that item's pushes once the page asked for them
// ("UpdateSys" or "SetOsdCallBack").
//
// Threading: Prepare, Run, Execute and Close one at a time, on any thread
// (the transport's); EndQuestions from any thread, also while a command
// runs; Push comes from the UI thread. The transport serialises
// what it sends on one connection (replies and pushes). Owned through
// shared_ptr: items hold their push target weakly.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/command/command_handler.h"
#include "host/item/item_dialog.h"
#include "host/item/push_events.h"
#include "util/vxml.h"

class ClumoplayerDlg;

class CommandSession final : public PushTarget,
                             public std::enable_shared_from_this<CommandSession> {
public:
    enum class Kind {
        kWebSocket,  // pushes on the connection
        kTcp,        // no pushes
    };
    // Sends a push on the session's connection.
    using PushSender = std::function<void(std::string_view text)>;

    // Far more than a page shows at once (a wall of 8 by 8 views).
    static constexpr size_t kMaxPageItems = 64;
    // Every page of the process together.
    static constexpr int kMaxProcessItems = 256;
    // The most attributes a command element may carry, and a command's text
    // in all its tags together: no command reads more than six.
    static constexpr int kMaxCommandAttributes = 32;
    // The most nodes a command's text may hold: elements, text, comments,
    // CDATA, declarations and the rest. A command is one element, perhaps
    // after a declaration or a comment, and its children and text are
    // ignored; each node costs some 250 bytes while its command waits, so
    // that 64 KiB of empty elements held 4 MB.
    static constexpr int kMaxCommandNodes = 16;
    // The longest text a command may carry where it names a page (its
    // identity), a device (its address) or an account (its credentials), in
    // bytes (UTF-8, once character references are read). No real one comes
    // near it: a page names itself with a token of a few dozen characters, a
    // host name has at most 253 bytes, and the control reads credentials
    // (the base64 of a user name and a password) of at most 256. The program
    // keeps these texts several times over (a session's key, the control's
    // copies): an identity of 60,000 bytes took some 1.5 MB a page while its
    // log-in waited.
    static constexpr size_t kMaxNameLength = 256;

    // A message's command, parsed, waiting to run.
    struct Command {
        std::unique_ptr<VELDRA::CVXml> document;
        std::shared_ptr<ICommandHandler> handler;
    };

    static std::shared_ptr<CommandSession> Create(ClumoplayerDlg* dialog, Kind kind,
                                                  PushSender push_sender = {});
    ~CommandSession() override;

    // Runs one message. Answers the handler's result (0 for a message that
    // is not one element within the bounds above, names no command, or
    // carries a longer name than the bound: it is dropped; credentials
    // longer than the bound are run as no credentials); *reply holds the
    // text to send back, empty when nothing is sent.
    int Execute(std::string_view message, std::string* reply);
    // Runs a command the transport could not take for its length, known by
    // the name of its element alone: one that carries credentials runs as
    // with no credentials, as with credentials longer than the bound (the
    // page asked for other ones); any other is dropped.
    int ExecuteTooLong(std::string_view name, std::string* reply);
    // Execute in two steps: the message's command, nothing for a message
    // that is dropped; then its run.
    std::optional<Command> Prepare(std::string_view message) const;
    int Run(Command& command, std::string* reply);
    // The command may wait long: it acts on the page's item and its control
    // may wait for a device or a person.
    bool MayWait(const Command& command) const;
    // The connection has closed: every item of the page is hidden and
    // closed, pushes stop.
    void Close();
    // The connection has closed while a command runs: the questions the
    // page's items ask a person (a chooser), open or still to come, end as
    // if cancelled, so that the command ends and Close follows at once.
    void EndQuestions();

    void Push(std::string_view text) override;
    ItemPtr item() const { return item_; }

private:
    CommandSession(ClumoplayerDlg* dialog, Kind kind, PushSender push_sender);

    // Why a new item is refused; nothing when the page may make one, and a
    // place among the process's items is taken for it.
    std::optional<std::string> ReserveItem();
    void Adopt(const ItemPtr& item, int result);
    void Forget(const ItemPtr& item);
    void RegisterPushes();

    ClumoplayerDlg* const dialog_;
    const Kind kind_;
    const PushSender push_sender_;
    ItemPtr item_;  // the newest item, empty after "Destroy"
    std::mutex items_lock_;
    std::vector<ItemPtr> items_;  // items_lock_: every item made and not yet closed
    std::atomic<bool> pushes_registered_{false};
};
