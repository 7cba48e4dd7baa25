// Commands of the folders, the snapshot format, the file choosers and the
// firmware upgrade.
#include <cstdio>
#include <optional>

#include "host/base/host_text.h"
#include "host/command/commands.h"

namespace {

// A path that is not UTF-8 would convert to an empty one, the file system's
// root: the command is refused (-2) and what it would have set stays as it
// was; the page hears why in a reply, and the log too.
std::optional<std::u16string> PathOf(const std::string& command, const std::string& text,
                                     std::string* reply) {
    std::optional<std::u16string> path = Utf8ToWideChecked(text);
    // On refusal the reply is already written, so a caller that gets no path only has to return
    // kCommandFailed.
    if (!path) {
        std::printf("lumoplayer: %s refused a path that is not UTF-8; nothing was changed\n",
                    command.c_str());
        // Output to a file or pipe is buffered; the flush makes the line appear now, not when the
        // buffer fills.
        std::fflush(stdout);
        *reply = RefusalReply(command, "the path is not UTF-8");
    }
    return path;
}

// Hands the page's path (URL-encoded UTF-8) to call(item, path); -2 without
// a root element or for a path that is not UTF-8, -3 when it is empty.
template <typename Call>
int WithPath(const ICommandHandler& command, CLUMOPlayerItemDlg* item, VELDRA::CVXml* document,
             std::string* reply, Call call) {
    return WithRoot(item, document,
                    [&](CLUMOPlayerItemDlg& found, const TiXmlElement* root) -> int {
                        const std::string text = Text(root, "path");
                        if (text.empty()) {
                            return kCommandMissing;
                        }
                        // The UTF-8 check must follow the decoding. A page's "%FF" is plain ASCII
                        // as sent and would pass; decoded it is the single byte 0xFF, which no
                        // UTF-8 text contains, and PathOf refuses it.
                        const std::optional<std::u16string> path =
                            PathOf(command.GetName(), UrlDecode(text), reply);
                        return path ? call(found, *path) : int(kCommandFailed);
                    });
}

}  // namespace

int GetRecPathCommand::Execute(VELDRA::CVXml*, std::string* reply) {
    return ControlTextReply(WindowItem(), "<GetRecPath info='%s' />",
                            &COlvplayerv4ctrl1::GetRecPath, reply);
}

// The lambda sees a path that WithPath has already decoded and checked, so an empty or malformed
// one is turned down before the control is called and the folder stays as set.
int SetRecPathCommand::Execute(VELDRA::CVXml* document, std::string* reply) {
    return WithPath(*this, WindowItem(), document, reply,
                    [](CLUMOPlayerItemDlg& item, const std::u16string& path) {
                        return CallResult(item.control().SetRecPath(path));
                    });
}

int GetSnapshotPathCommand::Execute(VELDRA::CVXml*, std::string* reply) {
    return ControlTextReply(WindowItem(), "<GetSnapshotPath info='%s' />",
                            &COlvplayerv4ctrl1::GetSnapshotPath, reply);
}

int SetSnapshotPathCommand::Execute(VELDRA::CVXml* document, std::string* reply) {
    return WithPath(*this, WindowItem(), document, reply,
                    [](CLUMOPlayerItemDlg& item, const std::u16string& path) {
                        return CallResult(item.control().SetSnapshotPath(path));
                    });
}

int GetSelectPathCommand::Execute(VELDRA::CVXml*, std::string* reply) {
    return ControlTextReply(WindowItem(), "<GetSelectPath path='%s' />",
                            &COlvplayerv4ctrl1::SelectPath, reply);
}

// The filter is converted without PathOf's check, so one that is not UTF-8 does not make the
// command fail.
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
        // The test is for a missing value, not for zero: format 0 is reported to the page like any
        // other number, while a failed call leaves the reply untouched.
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
        // The mode is read from the attribute "format", the same name SetPictureFormatCommand
        // uses.
        return CallResult(item.control().SetStreamMode(Number(root, "format", 0)));
    });
}

// One upgrade at a time per item. A start that fails clears the flag again:
// no finish event would ever clear it.
int UpdateSysCommand::Execute(VELDRA::CVXml* document, std::string* reply) {
    return WithRoot(
        WindowItem(), document, [&](CLUMOPlayerItemDlg& item, const TiXmlElement* root) -> int {
            const std::string file = Text(root, "file");
            if (file.empty()) {
                return kCommandMissing;
            }
            // The path is settled before the upgrade flag is taken, so neither early return above
            // nor the one below has a flag to clear.
            const std::optional<std::u16string> path = PathOf(GetName(), UrlDecode(file), reply);
            if (!path) {
                return kCommandFailed;
            }
            // The flag is taken before the control is called because the finish event clears it
            // from the UI thread. Were it set after the call, a quick finish could come first and
            // the flag would then stay set, refusing later upgrades.
            if (!item.BeginUpgrade()) {
                return kCommandRefused;
            }
            const std::optional<int32_t> status = item.control().UpdateSys(*path);
            // An empty optional also compares unequal to 0, so this one test covers both a call
            // that failed and a start the control answered with an error status.
            if (status != 0) {
                item.EndUpgrade();
            }
            // A nonzero status still counts as a command that worked: the page gets kCommandOk and
            // reads the status from the reply.
            if (!status) {
                return kCommandFailed;
            }
            *reply = FormatReply("<UpdateSys status='%d' />", *status);
            return kCommandOk;
        });
}

// The two empty paths give different codes, so the page can tell which one it left out. Both are
// used as sent, without URL decoding.
int UpdateFileCommand::Execute(VELDRA::CVXml* document, std::string* reply) {
    return WithRoot(
        WindowItem(), document, [&](CLUMOPlayerItemDlg& item, const TiXmlElement* root) -> int {
            const std::string local_path = Text(root, "localpath");
            const std::string install_path = Text(root, "installpath");
            if (local_path.empty()) {
                return kCommandMissing;
            }
            if (install_path.empty()) {
                return kCommandRefused;
            }
            const std::optional<std::u16string> local = PathOf(GetName(), local_path, reply);
            // The second path is checked only when the first one passed, so the reply describes
            // one refusal. A bad local path leaves install empty too, and the single test below
            // catches both.
            const std::optional<std::u16string> install =
                local ? PathOf(GetName(), install_path, reply) : std::nullopt;
            if (!install) {
                return kCommandFailed;
            }
            const std::optional<int32_t> result = item.control().UpdateFile(*local, *install);
            // The control's own result becomes the command's return code, with no reply text.
            return result ? *result : kCommandFailed;
        });
}
