// The handler frame of the command protocol: a command is one XML element
// whose tag names it and whose attributes are its parameters; its handler
// acts on an overlay item or on the main dialog and may answer with one
// reply element. A handler object lives for one request.
//
// Results: 0 success; -1 no usable item (or, for some commands, no root
// element); -2 no root element, a missing attribute, or a control call that
// failed or answered what it should not; -3 and -4 as each command says.
// A command that fails writes no reply, unless the page must hear why (a
// path refused).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/item/item_dialog.h"
#include "util/vxml.h"

class ClumoplayerDlg;

enum CommandResult : int {
    kCommandOk = 0,
    kCommandNoItem = -1,
    kCommandFailed = -2,
    kCommandMissing = -3,
    kCommandRefused = -4,
};

// What a command does to the page's session beside its own work: a property
// of its row in the command table (command_factory.cc).
enum class SessionEffect {
    kNone,
    kTakesItem,        // the item it made becomes the session's ("Create")
    kRegistersPushes,  // the connection receives the item's pushes from now on
    kDropsItem,        // the session's item is closed ("Destroy")
};

// Whether a command may wait long on its item's control: for a device's
// answer (up to the network library's reply time-out) or for a person (a
// chooser). A property of its row in the command table, as SessionEffect.
enum class Waiting {
    kNo,
    kMay,
};

// The attributes that name a page (its identity), a device (its address) or
// an account (its credentials): short by nature, and kept by the program
// (the browser windows' table, the control's session and properties). Those
// a command reads are a property of its row in the command table, as
// SessionEffect; null where there is none.
inline constexpr char kAuthIdAttribute[] = "authid";
inline constexpr char kWebHandleIdAttribute[] = "id";
inline constexpr char kServerIpAttribute[] = "serverip";
inline constexpr char kIdentityAttribute[] = "identity";
using NameAttributes = std::array<const char*, 2>;

class ICommandHandler {
public:
    virtual ~ICommandHandler() = default;

    // Runs the command of the document's root element. *reply holds the
    // whole reply element, or stays empty for commands without one (and for
    // failures, but for a refusal that says why).
    virtual int Execute(VELDRA::CVXml* document, std::string* reply) = 0;

    std::string GetName() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    SessionEffect session_effect() const { return session_effect_; }
    void SetSessionEffect(SessionEffect effect) { session_effect_ = effect; }
    Waiting waiting() const { return waiting_; }
    void SetWaiting(Waiting waiting) { waiting_ = waiting; }
    const NameAttributes& name_attributes() const { return name_attributes_; }
    void SetNameAttributes(const NameAttributes& names) { name_attributes_ = names; }
    const ItemPtr& item() const { return item_; }
    void SetItem(ItemPtr item) { item_ = std::move(item); }
    void SetMainDialog(ClumoplayerDlg* dialog) { main_dialog_ = dialog; }

protected:
    ClumoplayerDlg* main_dialog() const { return main_dialog_; }
    // The item when its window exists (check W), else null.
    CLUMOPlayerItemDlg* WindowItem() const;
    // The item whether or not its window exists (check P), else null.
    CLUMOPlayerItemDlg* AnyItem() const { return item_.get(); }

    ItemPtr item_;

private:
    std::string name_;
    SessionEffect session_effect_ = SessionEffect::kNone;
    Waiting waiting_ = Waiting::kNo;
    NameAttributes name_attributes_{};
    ClumoplayerDlg* main_dialog_ = nullptr;
};

// Commands not in the table: no effect, result -1.
class NULLCommand final : public ICommandHandler {
public:
    int Execute(VELDRA::CVXml* document, std::string* reply) override;
};

// The request's root element; null when there is none.
const TiXmlElement* Root(VELDRA::CVXml* document);
// An attribute's text; "" when it is missing.
std::string Text(const TiXmlElement* root, const char* name);
// An attribute's number; an empty or missing attribute gives the fallback.
int32_t Number(const TiXmlElement* root, const char* name, int32_t fallback);
// The command's result for a control call that answers nothing when it fails.
inline int CallResult(bool called) {
    return called ? kCommandOk : kCommandFailed;
}

// A reply element with one text attribute (UTF-8); -2 when the control
// answered nothing.
int TextReply(const char* format, const std::optional<std::u16string>& text, std::string* reply);
// TextReply with what one of the item's control's text getters answers; -1
// without an item.
int ControlTextReply(CLUMOPlayerItemDlg* item, const char* format,
                     std::optional<std::u16string> (COlvplayerv4ctrl1::*getter)(),
                     std::string* reply);

// The common frames of a command of an item: -1 without the item, else the
// result of call(item).
template <typename Call>
int WithItem(CLUMOPlayerItemDlg* item, Call&& call) {
    return item ? call(*item) : kCommandNoItem;
}
// As WithItem, for commands that read parameters: -2 without a root element,
// else call(item, root).
template <typename Call>
int WithRoot(CLUMOPlayerItemDlg* item, VELDRA::CVXml* document, Call&& call) {
    if (!item) {
        return kCommandNoItem;
    }
    const TiXmlElement* root = Root(document);
    return root ? call(*item, root) : kCommandFailed;
}

// printf into a string of the text's own length.
std::string FormatReply(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The reply of a command refused, naming it and saying why:
// "<Create error='why' />".
std::string RefusalReply(const std::string& command, const std::string& why);
// An attribute value of a reply (quoted with '): the characters that would
// end or break the element become character references.
std::string AttributeText(const std::string& text);
std::string AttributeText(const std::u16string& text);
