// Commands of the folders, the snapshot format, the file choosers and the
// firmware upgrade.
#include <optional>

#include "host/command/command_text.h"
#include "host/command/commands.h"

namespace {

// Hands the page's path (URL-encoded UTF-8) to call(item, path); -2 without
// a root element, -3 when the path is empty.
template <typename Call>
int WithPath(CLUMOPlayerItemDlg* item, VELDRA::CVXml* document, Call call) {
    return WithRoot(item, document, [&](CLUMOPlayerItemDlg& found, const TiXmlElement* root) {
        const std::string text = Text(root, "path");
        return text.empty() ? kCommandMissing : call(found, Utf8ToWide(UrlDecode(text)));
    });
}

}  // namespace

int GetRecPathCommand::Execute(VELDRA::CVXml*, std::string* reply) {
    return ControlTextReply(WindowItem(), "<GetRecPath info='%s' />",
                            &COlvplayerv4ctrl1::GetRecPath, reply);
}

int SetRecPathCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return WithPath(WindowItem(), document,
                    [](CLUMOPlayerItemDlg& item, const std::u16string& path) {
                        return CallResult(item.control().SetRecPath(path));
                    });
}

int GetSnapshotPathCommand::Execute(VELDRA::CVXml*, std::string* reply) {
    return ControlTextReply(WindowItem(), "<GetSnapshotPath info='%s' />",
                            &COlvplayerv4ctrl1::GetSnapshotPath, reply);
}

int SetSnapshotPathCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return WithPath(WindowItem(), document,
                    [](CLUMOPlayerItemDlg& item, const std::u16string& path) {
                        return CallResult(item.control().SetSnapshotPath(path));
                    });
}

int GetSelectPathCommand::Execute(VELDRA::CVXml*, std::string* reply) {
    return ControlTextReply(WindowItem(), "<GetSelectPath path='%s' />",
                            &COlvplayerv4ctrl1::SelectPath, reply);
}

int GetSelectFileCommand::Execute(VELDRA::CVXml* document, std::string* reply) {
    return WithRoot(
        WindowItem(), document, [&](CLUMOPlayerItemDlg& item, const TiXmlElement* root) {
            return TextReply("<GetSelectFile path='%s' />",
                             item.control().SelectFilePath(Utf8ToWide(Text(root, "filter"))),
                             reply);
        });
}

int GetPictureFormatCommand::Execute(VELDRA::CVXml*, std::string* reply) {
    return WithItem(WindowItem(), [&](CLUMOPlayerItemDlg& item) -> int {
        const std::optional<int32_t> format = item.control().GetPictureFormat();
        if (!format) {
            return kCommandFailed;
        }
        *reply = FormatReply("<GetPictureFormat format='%d' />", *format);
        return kCommandOk;
    });
}

int SetPictureFormatCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return WithRoot(WindowItem(), document, [](CLUMOPlayerItemDlg& item, const TiXmlElement* root) {
        return CallResult(item.control().SetPictureFormat(Number(root, "format", 0)));
    });
}

int SetStreamModeCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return WithRoot(WindowItem(), document, [](CLUMOPlayerItemDlg& item, const TiXmlElement* root) {
        return CallResult(item.control().SetStreamMode(Number(root, "format", 0)));
    });
}

// One upgrade at a time per item. A start that fails clears the flag again:
// no finish event would ever clear it.
int UpdateSysCommand::Execute(VELDRA::CVXml* document, std::string* reply) {
    return WithRoot(WindowItem(), document,
                    [&](CLUMOPlayerItemDlg& item, const TiXmlElement* root) -> int {
                        const std::string file = Text(root, "file");
                        if (file.empty()) {
                            return kCommandMissing;
                        }
                        if (!item.BeginUpgrade()) {
                            return kCommandRefused;
                        }
                        const std::optional<int32_t> status =
                            item.control().UpdateSys(Utf8ToWide(UrlDecode(file)));
                        if (status != 0) {
                            item.EndUpgrade();
                        }
                        if (!status) {
                            return kCommandFailed;
                        }
                        *reply = FormatReply("<UpdateSys status='%d' />", *status);
                        return kCommandOk;
                    });
}

int UpdateFileCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return WithRoot(
        WindowItem(), document, [](CLUMOPlayerItemDlg& item, const TiXmlElement* root) -> int {
            const std::string local_path = Text(root, "localpath");
            const std::string install_path = Text(root, "installpath");
            if (local_path.empty()) {
                return kCommandMissing;
            }
            if (install_path.empty()) {
                return kCommandRefused;
            }
            const std::optional<int32_t> result =
                item.control().UpdateFile(Utf8ToWide(local_path), Utf8ToWide(install_path));
            return result ? *result : kCommandFailed;
        });
}
