/*
 * Decodes the messages a device session sends to the control window and passes the results on.
 * OnSessionEvent switches on the code: small values are unpacked from the bits of the message
 * value, upgrade records are taken out of a parcel, and record answers go to the replay panel as
 * pointers. Scripting events leave through Fire, which lets no exception out, so the steps after
 * an event still run. OnUpgradeEvent relies on that, because it releases the session's update
 * after telling the scripts that the upgrade ended.
 */
#include "control/object/ctrl_events.h"

#include <optional>
#include <string>

#include "control/base/control_messages.h"
#include "control/base/message_parcel.h"
#include "control/base/olv_player_app.h"
#include "control/object/ctrl_connection.h"
#include "control/object/live_mode.h"
#include "control/object/olv_player_ids.h"
#include "control/object/replay_mode.h"
#include "platform/base/clock.h"
#include "platform/com/bstr.h"
#include "platform/com/ole_date.h"

namespace com = platform::com;

namespace {

// Values of NetUpgradeEvent::status. Any status other than these three is reported as a failed
// upgrade.
constexpr int32_t kUpgradeDone = 0;
constexpr int32_t kUpgradeSent = 1;
constexpr int32_t kUpgradePercent = 2;

// The error codes share one text for login and preview; 0, 1 and unknown codes get a text that
// names the step.
const char* StatusMessage(bool login, intptr_t status) {
    switch (status) {
        case 0:
            return login ? "Login success!" : "Preview success!";
        case 1:
            return login ? "Login disconnected!" : "Preview disconnected!";
        case NETERR_TOO_MANY_USERS:
            return "Exceeded users!";
        case NETERR_BAD_CREDENTIALS:
            return "User name or password error!";
        case NETERR_NO_PERMISSION:
            return "No permission!";
        default:
            return login ? "Login failed!" : "Preview failed!";
    }
}

// Keeps the low 32 bits, so callers can pass pointer-sized message values and unsigned fields
// without casting.
com::Variant I4(int64_t value) {
    return com::Variant::FromI4(int32_t(value));
}

}  // namespace

CtrlEvents::CtrlEvents(com::EventSource& sinks, IControlHost& host, CtrlConnection& connection,
                       LiveMode& live, ReplayMode& replay)
    : sinks_(sinks), host_(host), connection_(connection), live_(live), replay_(replay) {}

// Without the catch, an exception from a sink would unwind into the message handling and skip the
// caller's remaining steps. The arguments are built before the call, so only the delivery is
// covered.
void CtrlEvents::Fire(com::DispId id, std::initializer_list<com::Variant> args) {
    try {
        sinks_.Fire(id, args);
    } catch (...) {
        COlvPlayerV4App::Log("COlvPlayerV4Ctrl event %d failed", id);
    }
}

// The English message is what GetLanguageText receives along with the host's language; the result
// is shown after one leading space.
void CtrlEvents::ShowStatusText(bool login, intptr_t status) {
    live_.ShowMediaText(
        std::string(" ").append(GetLanguageText(host_.language(), StatusMessage(login, status))));
}

void CtrlEvents::OnSessionEvent(uintptr_t code, intptr_t value) {
    const auto bits = uint32_t(uintptr_t(value));
    switch (code) {
        // One value packs three fields: flag in the low byte, a number in the next byte, a signed
        // number in the upper half. 0x00020301 fires 3, the local time, 2 and TRUE; an upper half
        // of 0xFFFF arrives as -1.
        case NETEVENT_ALARM:
            Fire(olv::kEventOnAlarm,
                 {I4((bits >> 8) & 0xFF),
                  com::Variant::FromDate(com::OleDateFrom(platform::LocalTimeNow())),
                  I4(int16_t(uint16_t(bits >> 16))), com::Variant::FromBool((bits & 0xFF) != 0)});
            break;
        // The value is used directly as a pointer, so the record must stay valid until this call
        // returns.
        case NETEVENT_RECORD_FILE:
            replay_.panel().AddRecordFile(reinterpret_cast<const NetRecordFileEvent*>(value));
            break;
        case NETEVENT_UPGRADE:
            if (std::optional<NetUpgradeEvent> record = TakeParcel<NetUpgradeEvent>(value)) {
                OnUpgradeEvent(*record);
            }
            break;
        case CTRL_EVENT_MD_INFO:
            Fire(olv::kEventOnMDInfo, {I4(value)});
            break;
        case CTRL_EVENT_AREA_INFO:
            Fire(olv::kEventOnAreaInfo, {I4(value)});
            break;
        // The first argument is TRUE only for value 0; the second, the reboot flag, is FALSE
        // either way.
        case CTRL_EVENT_UPDATE_FAILED:
            Fire(olv::kEventOnUpdateFinish,
                 {com::Variant::FromBool(value == 0), com::Variant::FromBool(false)});
            break;
        // Both codes share the texts. Going through 32 bits restores the sign of a negative
        // status: 0xFFFFFFFF becomes -1 even if the upper bits of a 64-bit value are zero.
        case CTRL_EVENT_LOGIN_STATUS:
        case CTRL_EVENT_PREVIEW_STATUS:
            ShowStatusText(code == CTRL_EVENT_LOGIN_STATUS, int32_t(bits));
            break;
        // Low half first, then high half, both unsigned: 0x00030005 fires 5 and 3.
        case CTRL_EVENT_MD_INFO_EX:
            Fire(olv::kEventOnMDInfoEx, {I4(bits & 0xFFFF), I4(bits >> 16)});
            break;
        case NETEVENT_RECORD_SEGMENT:
            replay_.panel().AddRecordSegment(reinterpret_cast<const NetRecordSegmentEvent*>(value));
            break;
        default:  // 9 and 23
            break;
    }
}

void CtrlEvents::OnUpgradeEvent(const NetUpgradeEvent& record) {
    switch (record.status) {
        case kUpgradeDone:
            COlvPlayerV4App::Log("OnUpdateFinish  nStatus=%d  bReboot=%d, OK ", 0,
                                 int(record.result));
            // Only the low 16 bits of result decide the reboot flag, so 0x00010000 gives FALSE.
            Fire(olv::kEventOnUpdateFinish,
                 {com::Variant::FromBool(true),
                  com::Variant::FromBool((record.result & 0xFFFF) != 0)});
            break;
        // Progress records return at once: the upgrade is still running and must keep its login,
        // which the code after the switch would release.
        case kUpgradeSent:
            COlvPlayerV4App::Log("OnUpdateSend  nSendBytes=%d, nTotleBytes=%d ", int(record.sent),
                                 int(record.total));
            Fire(olv::kEventOnUpdateSend, {I4(record.sent), I4(record.total)});
            return;
        case kUpgradePercent:
            COlvPlayerV4App::Log("OnUpdatePercent  nPercent=%d ", int(record.percent));
            Fire(olv::kEventOnUpdatePercent, {I4(record.percent)});
            return;
        default:
            COlvPlayerV4App::Log("OnUpdateFinish  ----- error =%#x ", unsigned(record.status));
            Fire(olv::kEventOnUpdateFinish,
                 {com::Variant::FromBool(false), com::Variant::FromBool(false)});
            break;
    }
    // This upgrade has ended: its login goes, not that of one started since.
    if (std::shared_ptr<CDeviceObj> session = connection_.FindSession()) {
        session->ReleaseEndedUpdate();
    }
}

void CtrlEvents::OnOsdChanged(intptr_t parcel) {
    // An empty text still fires the event; only a parcel that yields no text is skipped.
    if (std::optional<std::string> text = TakeParcel<std::string>(parcel)) {
        Fire(olv::kEventOnOsdParamChange, {com::Variant::FromBstr(com::Bstr::PackBytes(*text))});
    }
}

void CtrlEvents::OnWindowMinimize() {
    Fire(olv::kEventOnWindowMinimize, {com::Variant::FromI4(0)});
}
