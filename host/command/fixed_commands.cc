// Commands that answer fixed values or only check their input.
#include "host/command/commands.h"

namespace {

// A command of an item with a window that reads its root element only.
int CheckOnly(CLUMOPlayerItemDlg* item, VELDRA::CVXml* document) {
    // The item is tested first, so a command lacking both item and root element answers -1, and -2
    // means that only the root is missing.
    if (!item) {
        return kCommandNoItem;
    }
    return Root(document) ? kCommandOk : kCommandFailed;
}

// Callers pass the item pointer itself, which turns into false when null. Without an item the
// reply is left untouched; the session hands in an empty string, so no text is sent.
int Answer(bool has_item, std::string text, std::string* reply) {
    if (!has_item) {
        return kCommandNoItem;
    }
    *reply = std::move(text);
    return kCommandOk;
}

// Commands without an item check of their own: -1 without a root element,
// otherwise -2 without an item.
int NeedsRootThenItem(VELDRA::CVXml* document, bool has_item) {
    // The codes mean the reverse of those of CheckOnly: here -1 stands for the missing root
    // element and -2 for the missing item.
    if (!Root(document)) {
        return kCommandNoItem;
    }
    return has_item ? kCommandOk : kCommandFailed;
}

}  // namespace

int SnapshotRectCommand::Execute(VELDRA::CVXml* document, std::string* reply) {
    const int checked = CheckOnly(WindowItem(), document);
    // The text is set only once both checks pass, so a refused command carries no reply.
    if (checked == kCommandOk) {
        *reply = "<SnapshotRect info='' />";
    }
    return checked;
}

// No attribute is read, so the values a page sends neither change the result nor are kept.
int SetSnapRectCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return CheckOnly(WindowItem(), document);
}

int SetAspectRatioCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return CheckOnly(WindowItem(), document);
}

int GetRecordFormatCommand::Execute(VELDRA::CVXml*, std::string* reply) {
    return Answer(WindowItem(), "<GetRecordFormat format='0' />", reply);
}

int SetRecordFormatCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return CheckOnly(WindowItem(), document);
}

int GetVAVersionCommand::Execute(VELDRA::CVXml*, std::string* reply) {
    return Answer(AnyItem(), "<GetVAVersion info='' />", reply);
}

int GetCustomCommand::Execute(VELDRA::CVXml*, std::string* reply) {
    return Answer(AnyItem(), "<GetCustom info='' />", reply);
}

int BeginCustomCommand::Execute(VELDRA::CVXml* document, std::string*) {
    const TiXmlElement* root = Root(document);
    if (!root) {
        return kCommandNoItem;
    }
    // The rule is checked before the item: an empty one answers -2 even when there is no item, and
    // only a command with a rule gets as far as kCommandMissing.
    if (Text(root, "rule").empty()) {
        return kCommandFailed;
    }
    return AnyItem() ? kCommandOk : kCommandMissing;
}

int ClearCustomCommand::Execute(VELDRA::CVXml*, std::string*) {
    return AnyItem() ? kCommandOk : kCommandNoItem;
}

// The flag is a constant: SetAllowRBClean stores nothing, so it reads '0' whatever was set before.
int GetAllowRBCleanCommand::Execute(VELDRA::CVXml*, std::string* reply) {
    return Answer(AnyItem(), "<GetAllowRBClean flag='0' />", reply);
}

int SetAllowRBCleanCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return NeedsRootThenItem(document, AnyItem());
}

int GetCustomLevelCommand::Execute(VELDRA::CVXml*, std::string* reply) {
    return Answer(AnyItem(), "<GetCustomLevel level='0' />", reply);
}

int SetCustomLevelCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return NeedsRootThenItem(document, AnyItem());
}
