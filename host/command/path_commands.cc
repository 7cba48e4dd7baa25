// Commands of the folders, the snapshot format, the file choosers and the
// firmware upgrade.
#include <optional>

#include "host/command/command_text.h"
#include "host/command/commands.h"

namespace {

// A page's path: URL-encoded UTF-8. -3 when it is empty.
int PathFrom(VELDRA::CVXml* document, std::u16string* path) {
    const TiXmlElement* root = Root(document);
    if (!root) {
        return kCommandFailed;
    }
    const std::string text = Text(root, "path");
    if (text.empty()) {
        return kCommandMissing;
    }
    *path = Utf8ToWide(UrlDecode(text));
    return kCommandOk;
}

}  // namespace

int GetRecPathCommand::Execute(VELDRA::CVXml*, std::string* reply) {
    CLUMOPlayerItemDlg* item = WindowItem();
    return item ? TextReply("<GetRecPath info='%s' />", item->control().GetRecPath(), reply)
                : kCommandNoItem;
}

int SetRecPathCommand::Execute(VELDRA::CVXml* document, std::string*) {
    CLUMOPlayerItemDlg* item = WindowItem();
    if (!item) {
        return kCommandNoItem;
    }
    std::u16string path;
    const int read = PathFrom(document, &path);
    return read != kCommandOk ? read : CallResult(item->control().SetRecPath(path));
}

int GetSnapshotPathCommand::Execute(VELDRA::CVXml*, std::string* reply) {
    CLUMOPlayerItemDlg* item = WindowItem();
    return item ? TextReply("<GetSnapshotPath info='%s' />", item->control().GetSnapshotPath(),
                            reply)
                : kCommandNoItem;
}

int SetSnapshotPathCommand::Execute(VELDRA::CVXml* document, std::string*) {
    CLUMOPlayerItemDlg* item = WindowItem();
    if (!item) {
        return kCommandNoItem;
    }
    std::u16string path;
    const int read = PathFrom(document, &path);
    return read != kCommandOk ? read : CallResult(item->control().SetSnapshotPath(path));
}

int GetSelectPathCommand::Execute(VELDRA::CVXml*, std::string* reply) {
    CLUMOPlayerItemDlg* item = WindowItem();
    return item ? TextReply("<GetSelectPath path='%s' />", item->control().SelectPath(), reply)
                : kCommandNoItem;
}

int GetSelectFileCommand::Execute(VELDRA::CVXml* document, std::string* reply) {
    CLUMOPlayerItemDlg* item = WindowItem();
    if (!item) {
        return kCommandNoItem;
    }
    const TiXmlElement* root = Root(document);
    if (!root) {
        return kCommandFailed;
    }
    return TextReply("<GetSelectFile path='%s' />",
                     item->control().SelectFilePath(Utf8ToWide(Text(root, "filter"))), reply);
}

int GetPictureFormatCommand::Execute(VELDRA::CVXml*, std::string* reply) {
    CLUMOPlayerItemDlg* item = WindowItem();
    if (!item) {
        return kCommandNoItem;
    }
    const std::optional<int32_t> format = item->control().GetPictureFormat();
    if (!format) {
        return kCommandFailed;
    }
    *reply = FormatReply("<GetPictureFormat format='%d' />", *format);
    return kCommandOk;
}

int SetPictureFormatCommand::Execute(VELDRA::CVXml* document, std::string*) {
    CLUMOPlayerItemDlg* item = WindowItem();
    if (!item) {
        return kCommandNoItem;
    }
    const TiXmlElement* root = Root(document);
    return root ? CallResult(item->control().SetPictureFormat(Number(root, "format", 0)))
                : kCommandFailed;
}

int SetStreamModeCommand::Execute(VELDRA::CVXml* document, std::string*) {
    CLUMOPlayerItemDlg* item = WindowItem();
    if (!item) {
        return kCommandNoItem;
    }
    const TiXmlElement* root = Root(document);
    return root ? CallResult(item->control().SetStreamMode(Number(root, "format", 0)))
                : kCommandFailed;
}

// One upgrade at a time per item. A start that fails clears the flag again:
// no finish event would ever clear it.
int UpdateSysCommand::Execute(VELDRA::CVXml* document, std::string* reply) {
    CLUMOPlayerItemDlg* item = WindowItem();
    if (!item) {
        return kCommandNoItem;
    }
    const TiXmlElement* root = Root(document);
    if (!root) {
        return kCommandFailed;
    }
    const std::string file = Text(root, "file");
    if (file.empty()) {
        return kCommandMissing;
    }
    if (!item->BeginUpgrade()) {
        return kCommandRefused;
    }
    const std::optional<int32_t> status = item->control().UpdateSys(Utf8ToWide(UrlDecode(file)));
    if (status != 0) {
        item->EndUpgrade();
    }
    if (!status) {
        return kCommandFailed;
    }
    *reply = FormatReply("<UpdateSys status='%d' />", *status);
    return kCommandOk;
}

int UpdateFileCommand::Execute(VELDRA::CVXml* document, std::string*) {
    CLUMOPlayerItemDlg* item = WindowItem();
    if (!item) {
        return kCommandNoItem;
    }
    const TiXmlElement* root = Root(document);
    if (!root) {
        return kCommandFailed;
    }
    const std::string local_path = Text(root, "localpath");
    const std::string install_path = Text(root, "installpath");
    if (local_path.empty()) {
        return kCommandMissing;
    }
    if (install_path.empty()) {
        return kCommandRefused;
    }
    const std::optional<int32_t> result =
        item->control().UpdateFile(Utf8ToWide(local_path), Utf8ToWide(install_path));
    return result ? *result : kCommandFailed;
}
