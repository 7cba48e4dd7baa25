// Commands of the overlays of the item's video window: the motion-detection
// grid, analytics rules and area rectangles.
#include <optional>

#include "host/base/host_text.h"
#include "host/command/commands.h"

namespace {

// The host reads and clears region-of-interest rectangles only.
constexpr int32_t kAreaTypeRoi = 1;

// Masking as unsigned wraps a number instead of refusing it: with mask 0xFFFF, -1 becomes 65535
// and 65536 becomes 0; with 0xFF, 300 becomes 44.
int32_t LowBits(int32_t value, uint32_t mask) {
    return int32_t(uint32_t(value) & mask);
}

}  // namespace

int SetMDRegionCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return WithRoot(WindowItem(), document, [](CLUMOPlayerItemDlg& item, const TiXmlElement* root) {
        // The text goes to the control unparsed, and an empty region is not refused here.
        return CallResult(item.control().SetMDRegion(Utf8ToWide(Text(root, "region"))));
    });
}

int GetMDRegionCommand::Execute(VELDRA::CVXml*, std::string* reply) {
    // The format has one %s for the one text the getter yields; keep the two matched when changing
    // either.
    return ControlTextReply(WindowItem(), "<GetMDRegion region='%s' />",
                            &COlvplayerv4ctrl1::GetMDRegion, reply);
}

int SetMDInfoCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return WithRoot(WindowItem(), document, [](CLUMOPlayerItemDlg& item, const TiXmlElement* root) {
        // Both values are sent each time, so a page that names only one sets the other to 50.
        // Neither is held to a range here.
        return CallResult(item.control().SetMDInfo(Number(root, "sensitivity", 50),
                                                   Number(root, "threshold", 50)));
    });
}

int ClearMDRegionCommand::Execute(VELDRA::CVXml*, std::string*) {
    return WindowItem() ? kCommandOk : kCommandNoItem;
}

int BeginDrawCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return WithRoot(WindowItem(), document, [](CLUMOPlayerItemDlg& item, const TiXmlElement* root) {
        // Unlike BeginCustom, an empty rule is not turned down here but passed to the control.
        return CallResult(item.control().SetAIRule(Utf8ToWide(Text(root, "rule"))));
    });
}

int GetDrawCommand::Execute(VELDRA::CVXml*, std::string* reply) {
    return ControlTextReply(WindowItem(), "<GetDraw info='%s' />", &COlvplayerv4ctrl1::GetAIRule,
                            reply);
}

int ClearDrawCommand::Execute(VELDRA::CVXml*, std::string*) {
    return WindowItem() ? kCommandOk : kCommandNoItem;
}

int SetAreaCommand::Execute(VELDRA::CVXml* document, std::string*) {
    return WithRoot(WindowItem(), document, [](CLUMOPlayerItemDlg& item, const TiXmlElement* root) {
        // The type is cut to 8 bits and the rectangle to 16 bits a number, so a negative x of -1
        // is sent as 65535. A command without a type sends 0, while GetArea and ClearArea ask for
        // type 1.
        return CallResult(item.control().SetArea(
            LowBits(Number(root, "type", 0), 0xFF), 0, LowBits(Number(root, "x", 0), 0xFFFF),
            LowBits(Number(root, "y", 0), 0xFFFF), LowBits(Number(root, "width", 0), 0xFFFF),
            LowBits(Number(root, "height", 0), 0xFFFF)));
    });
}

int GetAreaCommand::Execute(VELDRA::CVXml*, std::string* reply) {
    return WithItem(WindowItem(), [&](CLUMOPlayerItemDlg& item) -> int {
        const std::optional<std::vector<int32_t>> area = item.control().GetArea(kAreaTypeRoi, 0);
        // No answer from the control is a failure without reply text, which a page can tell from a
        // rectangle of zeros.
        if (!area) {
            return kCommandFailed;
        }
        *reply = FormatReply("<rule x='%d' y='%d' width='%d' height='%d' />", (*area)[0],
                             (*area)[1], (*area)[2], (*area)[3]);
        return kCommandOk;
    });
}

int ClearAreaCommand::Execute(VELDRA::CVXml*, std::string*) {
    return WithItem(WindowItem(), [](CLUMOPlayerItemDlg& item) {
        // Names the type alone, where GetArea passes a second argument of 0 as well.
        return CallResult(item.control().ClearArea(kAreaTypeRoi));
    });
}
