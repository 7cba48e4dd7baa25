// Commands of the connection, the preview and the control of the device:
// each one call of the item's control on the server thread.
#include <optional>

#include "host/base/host_text.h"
#include "host/command/commands.h"

namespace {

// Channels go to the control as signed 16-bit values.
int32_t Short(int32_t value) {
    // The unsigned casts keep just the low 16 bits, so an out-of-range number wraps instead of
    // being refused: 65536 becomes 0 and 40000 becomes -25536, while -1 stays -1.
    return int16_t(uint16_t(uint32_t(value)));
}

// The device counts streams from 1, pages from 0 (wrapping as 32-bit values do).
int32_t DeviceStream(int32_t stream) {
    // Adding as unsigned avoids signed overflow, which is undefined: stream 0 gives 1, and
    // 2147483647 gives -2147483648.
    return int32_t(uint32_t(stream) + 1u);
}

// The control's answer as the command's result; a failed call is -2.
int ResultOf(std::optional<int32_t> answer) {
    // The control's own number goes back to the page unchanged, so a -2 it answers itself looks
    // the same as a call that failed.
    return answer ? *answer : kCommandFailed;
}

// Log-in and preview succeed when the control answers 0.
int SuccessOf(std::optional<int32_t> answer) {
    // An empty optional never equals 0, so a call that failed and a call answered with another
    // number both end as the failed result; the control's number is not passed on.
    return answer == 0 ? kCommandOk : kCommandFailed;
}

// Hands the "enable" switch to call(item, enable); -2 without a root element.
template <typename Call>
int WithSwitch(CLUMOPlayerItemDlg* item, VELDRA::CVXml* document, Call call) {
    // Any number but 0 switches on, so enable='2' counts as on. A command without the attribute
    // falls back to 0 and switches off.
    return WithRoot(item, document, [&](CLUMOPlayerItemDlg& found, const TiXmlElement* root) {
        return call(found, Number(root, "enable", 0) != 0);
    });
}

}  // namespace

// Checks item and root by hand because both cases answer -1 here, whereas the commands built on
// WithRoot answer -2 when the root element is missing.
int LoginCommand::Execute(VELDRA::CVXml* document, std::string*) {
    CLUMOPlayerItemDlg* item = WindowItem();
    const TiXmlElement* root = Root(document);
    if (!item || !root) {
        return kCommandNoItem;
    }
    COlvplayerv4ctrl1& control = item->control();
    // Identity, address, port and language must be in the control before Login, which takes no
    // arguments. They are written on each log-in, so an attribute the page leaves out sends its
    // fallback, such as port 60000, and not the value of the log-in before.
    control.SetAuthId(Utf8ToWide(Text(root, kAuthIdAttribute)));
    control.SetServerIP(Utf8ToWide(Text(root, kServerIpAttribute)));
    control.SetServerPort(Number(root, "serverport", 60000));
    control.SetLanguage(Number(root, "language", 0));
    return SuccessOf(control.Login());
}

// Takes AnyItem where the other commands here take WindowItem. What the control answers is
// dropped: the result tells only whether the call gave an answer.
int LogoutCommand::Execute(VELDRA::CVXml*, std::string*) {
    return WithItem(AnyItem(), [](CLUMOPlayerItemDlg& item) {
        return CallResult(item.control().Logout().has_value());
    });
}

int StartPreviewCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return WithRoot(WindowItem(), document, [](CLUMOPlayerItemDlg& item, const TiXmlElement* root) {
        const int32_t channel = Number(root, "ch", 0);
        const int32_t stream = Number(root, "stream", 1);
        // The stream is moved to the device's count first and narrowed after, so the wrap applies
        // to the sum: a page's 1, also the fallback, goes out as 2, and 32767 as -32768.
        return SuccessOf(item.control().StartPreview(Short(channel), Short(DeviceStream(stream))));
    });
}

int StopPreviewCommand::Execute(VELDRA::CVXml*, std::string*) {
    return WithItem(WindowItem(), [](CLUMOPlayerItemDlg& item) {
        return CallResult(item.control().StopPreview());
    });
}

// The channel comes from "channel", not "ch" as in StartPreview, and goes on as a full 32-bit
// number. The stream is shifted by one in the same way, so both commands name a stream alike.
int SwitchStreamCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return WithRoot(WindowItem(), document, [](CLUMOPlayerItemDlg& item, const TiXmlElement* root) {
        const int32_t stream = Number(root, "stream", 1);
        return CallResult(item.control()
                              .SwitchStream(Number(root, "channel", 0), DeviceStream(stream))
                              .has_value());
    });
}

int IdentityCommand::Execute(VELDRA::CVXml* document, std::string*) {
    CLUMOPlayerItemDlg* item = WindowItem();
    const TiXmlElement* root = Root(document);
    if (!item || !root) {
        return kCommandNoItem;
    }
    const std::string identity = Text(root, kIdentityAttribute);
    // Empty credentials are refused before the control is touched, so those it holds stay.
    // Credentials over the session's bound arrive here as "-", which is not empty and therefore
    // does reach SetAuth and replace the earlier ones.
    if (identity.empty()) {
        return kCommandFailed;
    }
    return CallResult(item->control().SetAuth(Utf8ToWide(identity)));
}

// The result is the control's own answer, not just success or failure.
int EnableAudioCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return WithSwitch(WindowItem(), document, [](CLUMOPlayerItemDlg& item, bool enable) {
        return ResultOf(item.control().EnableAudio(enable));
    });
}

int EnableTalkCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return WithSwitch(WindowItem(), document, [](CLUMOPlayerItemDlg& item, bool enable) {
        return ResultOf(item.control().EnableTalk(enable));
    });
}

int EnableRecordCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return WithSwitch(WindowItem(), document, [](CLUMOPlayerItemDlg& item, bool enable) {
        return ResultOf(item.control().EnableRecord(enable));
    });
}

int EnablePTZ3DCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return WithSwitch(WindowItem(), document, [](CLUMOPlayerItemDlg& item, bool enable) {
        // Goes through CallResult, unlike the audio, talk and record switches, which hand back the
        // control's number.
        return CallResult(item.control().SetPtz3D(enable));
    });
}

// data3 and data4 are the control's fifth and sixth arguments, as their
// names say; the control reads only the first four.
int PTZControlCommand::Execute(VELDRA::CVXml* document, std::string*) {
    // Only the channel is cut to 16 bits; the command and its data go on in full. A missing number
    // is sent as 0, so an incomplete command still reaches the control.
    return WithRoot(WindowItem(), document, [](CLUMOPlayerItemDlg& item, const TiXmlElement* root) {
        return CallResult(item.control()
                              .PTZControl(Number(root, "cmd", 0), Short(Number(root, "chn", 0)),
                                          Number(root, "data1", 0), Number(root, "data2", 0),
                                          Number(root, "data3", 0), Number(root, "data4", 0))
                              .has_value());
    });
}

int SnapshotCommand::Execute(VELDRA::CVXml*, std::string*) {
    return WithItem(WindowItem(),
                    [](CLUMOPlayerItemDlg& item) { return ResultOf(item.control().Snapshot()); });
}

int OsdAreaChangeCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return WithRoot(WindowItem(), document, [](CLUMOPlayerItemDlg& item, const TiXmlElement* root) {
        return CallResult(item.control().OsdAreaChange(Number(root, "ch", 0)).has_value());
    });
}

int RemoteRecordPlayCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return WithRoot(WindowItem(), document, [](CLUMOPlayerItemDlg& item, const TiXmlElement* root) {
        // Channel and stream go on as the page wrote them, with neither the 16-bit cut nor the
        // shift by one of StartPreview: stream 1 stays 1 here. The begin and end texts are not
        // checked before the call.
        return ResultOf(item.control().RemoteRecordPlay(
            Number(root, "ch", 0), Number(root, "stream", 1), Number(root, "fromtype", 0),
            Number(root, "rectype", 0), Utf8ToWide(Text(root, "begin")),
            Utf8ToWide(Text(root, "end"))));
    });
}
