// What the control window does with the session's messages: status texts in
// the live panel's status bar, and the scripting events.
#include "control/base/control_messages.h"
#include "control/base/message_parcel.h"
#include "control/base/olv_player_app.h"
#include "control/object/olv_player_ctrl.h"
#include "control/object/olv_player_ids.h"
#include "control/panels/panel_preview.h"
#include "platform/base/clock.h"
#include "platform/com/ole_date.h"

namespace com = platform::com;

namespace {

constexpr int32_t kUpgradeDone = 0;
constexpr int32_t kUpgradeSent = 1;
constexpr int32_t kUpgradePercent = 2;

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

com::Variant I4(int64_t value) {
    return com::Variant::FromI4(int32_t(value));
}

}  // namespace

void COlvPlayerV4Ctrl::FireEvent(com::DispId id, std::initializer_list<com::Variant> args) {
    try {
        events_.Fire(id, args);
    } catch (...) {
        COlvPlayerV4App::Log("COlvPlayerV4Ctrl event %d failed", id);
    }
}

void COlvPlayerV4Ctrl::ShowStatusText(bool login, intptr_t status) {
    const std::string text =
        std::string(" ").append(GetLanguageText(language_, StatusMessage(login, status)));
    if (live_panel_) {
        live_panel_->tip_window()->SetMediaText(text);
    }
}

void COlvPlayerV4Ctrl::OnSessionEvent(uintptr_t code, intptr_t value) {
    const auto bits = uint32_t(uintptr_t(value));
    switch (code) {
        case NETEVENT_ALARM:
            FireEvent(
                olv::kEventOnAlarm,
                {I4((bits >> 8) & 0xFF),
                 com::Variant::FromDate(com::OleDateFrom(platform::LocalTimeNow())),
                 I4(int16_t(uint16_t(bits >> 16))), com::Variant::FromBool((bits & 0xFF) != 0)});
            break;
        case NETEVENT_RECORD_FILE:
            replay_panel_.AddRecordFile(reinterpret_cast<const NetRecordFileEvent*>(value));
            break;
        case NETEVENT_UPGRADE:
            if (std::optional<NetUpgradeEvent> record = TakeParcel<NetUpgradeEvent>(value)) {
                OnUpgradeEvent(*record);
            }
            break;
        case CTRL_EVENT_MD_INFO:
            FireEvent(olv::kEventOnMDInfo, {I4(value)});
            break;
        case CTRL_EVENT_AREA_INFO:
            FireEvent(olv::kEventOnAreaInfo, {I4(value)});
            break;
        case CTRL_EVENT_UPDATE_FAILED:
            FireEvent(olv::kEventOnUpdateFinish,
                      {com::Variant::FromBool(value == 0), com::Variant::FromBool(false)});
            break;
        case CTRL_EVENT_LOGIN_STATUS:
        case CTRL_EVENT_PREVIEW_STATUS:
            ShowStatusText(code == CTRL_EVENT_LOGIN_STATUS, int32_t(bits));
            break;
        case CTRL_EVENT_MD_INFO_EX:
            FireEvent(olv::kEventOnMDInfoEx, {I4(bits & 0xFFFF), I4(bits >> 16)});
            break;
        case NETEVENT_RECORD_SEGMENT:
            replay_panel_.AddRecordSegment(reinterpret_cast<const NetRecordSegmentEvent*>(value));
            break;
        default:  // 9 and 23
            break;
    }
}

void COlvPlayerV4Ctrl::OnUpgradeEvent(const NetUpgradeEvent& record) {
    switch (record.status) {
        case kUpgradeDone:
            COlvPlayerV4App::Log("OnUpdateFinish  nStatus=%d  bReboot=%d, OK ", 0,
                                 int(record.result));
            FireEvent(olv::kEventOnUpdateFinish,
                      {com::Variant::FromBool(true),
                       com::Variant::FromBool((record.result & 0xFFFF) != 0)});
            break;
        case kUpgradeSent:
            COlvPlayerV4App::Log("OnUpdateSend  nSendBytes=%d, nTotleBytes=%d ", int(record.sent),
                                 int(record.total));
            FireEvent(olv::kEventOnUpdateSend, {I4(record.sent), I4(record.total)});
            return;
        case kUpgradePercent:
            COlvPlayerV4App::Log("OnUpdatePercent  nPercent=%d ", int(record.percent));
            FireEvent(olv::kEventOnUpdatePercent, {I4(record.percent)});
            return;
        default:
            COlvPlayerV4App::Log("OnUpdateFinish  ----- error =%#x ", unsigned(record.status));
            FireEvent(olv::kEventOnUpdateFinish,
                      {com::Variant::FromBool(false), com::Variant::FromBool(false)});
            break;
    }
    // The upgrade has ended: its login goes.
    if (std::shared_ptr<CDeviceObj> session = FindSession()) {
        session->StopUpdate();
    }
}
