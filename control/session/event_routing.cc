/*
 * Takes a record from the network library to the device session it concerns. The callback first
 * picks the user value out of the record, whose layout depends on the event type, and asks the
 * registry for the session at that address. With a session found, Route casts the record a second
 * time and either posts a message to the consumers or calls one of the session's event hooks. Both
 * switches must therefore agree on the record layout of a type. The shared reference from the
 * lookup keeps the session alive until routing returns, even when the registry drops it meanwhile.
 */
#include "control/session/event_routing.h"

#include "control/base/control_messages.h"
#include "control/base/olv_player_app.h"
#include "control/session/session_registry.h"

namespace {

// Serves both login and both replay types. The port decides only for the login types; the replay
// types fall through to the last branch and are posted under their own type number.
void OnObjectEvent(CDeviceObj& session, uint32_t type, const NetObjectEvent& record) {
    const bool own_port = record.port == session.BaseInfo().port;
    if (type == NETEVENT_LOGON_CONNECTED) {
        COlvPlayerV4App::Log("NetEvent  login ip=%s port=%d", record.host, record.port);
        if (own_port) {
            // The status is posted before the hook runs, so a window may handle it while the
            // device record is still being fetched.
            session.PostToConsumers(WM_SESSION_EVENT, CTRL_EVENT_LOGIN_STATUS, 0);
            session.OnLoginConnected(record.handle);
        }
    } else if (type == NETEVENT_LOGON_DISCONNECTED) {
        COlvPlayerV4App::Log("NetEvent longout ip=%s port=%d", record.host, record.port);
        if (own_port) {
            session.PostToConsumers(WM_SESSION_EVENT, CTRL_EVENT_LOGIN_STATUS, 1);
        }
    } else {
        session.PostToConsumers(WM_SESSION_EVENT, type, 0);
    }
}

void OnPreviewEvent(CDeviceObj& session, uint32_t type, const NetPreviewEvent& record) {
    const bool connected = type == NETEVENT_PREVIEW_CONNECTED;
    COlvPlayerV4App::Log(connected ? "NetEvent preview open ip=%s ch=%d,stream=%d"
                                   : "NetEvent preview close ip=%s ch=%d, stream=%d",
                         record.host, record.channel, record.stream);
    // The post carries the status alone; channel and stream go to the log but not to the
    // consumers.
    session.PostToConsumers(WM_SESSION_EVENT, CTRL_EVENT_PREVIEW_STATUS, connected ? 0 : 1);
}

// The user value of the record of an event type; null for types not routed.
const void* UserOf(uint32_t type, const void* record) {
    // A type without a case here gets a null user value, finds no session and never reaches Route,
    // so a new event type needs a case in both switches.
    switch (type) {
        case NETEVENT_LOGON_CONNECTED:
        case NETEVENT_LOGON_DISCONNECTED:
        case NETEVENT_REPLAY_DISCONNECTED:
        case NETEVENT_REPLAY_NOTICE:
            return static_cast<const NetObjectEvent*>(record)->user;
        case NETEVENT_PREVIEW_CONNECTED:
        case NETEVENT_PREVIEW_DISCONNECTED:
            return static_cast<const NetPreviewEvent*>(record)->user;
        case NETEVENT_ALARM:
            return static_cast<const NetAlarmEvent*>(record)->user;
        case NETEVENT_RECORD_FILE:
            return static_cast<const NetRecordFileEvent*>(record)->user;
        case NETEVENT_UPGRADE:
            return static_cast<const NetUpgradeEvent*>(record)->user;
        case NETEVENT_RECORD_SEGMENT:
            return static_cast<const NetRecordSegmentEvent*>(record)->user;
        default:
            return nullptr;
    }
}

void Route(CDeviceObj& session, uint32_t type, const void* record) {
    switch (type) {
        case NETEVENT_LOGON_CONNECTED:
        case NETEVENT_LOGON_DISCONNECTED:
        case NETEVENT_REPLAY_DISCONNECTED:
        case NETEVENT_REPLAY_NOTICE:
            OnObjectEvent(session, type, *static_cast<const NetObjectEvent*>(record));
            break;
        case NETEVENT_PREVIEW_CONNECTED:
        case NETEVENT_PREVIEW_DISCONNECTED:
            OnPreviewEvent(session, type, *static_cast<const NetPreviewEvent*>(record));
            break;
        case NETEVENT_ALARM:
            session.PostToConsumers(WM_SESSION_EVENT, NETEVENT_ALARM,
                                    AlarmParam(*static_cast<const NetAlarmEvent*>(record)));
            break;
        case NETEVENT_RECORD_FILE:
            session.OnRecordFileEvent(static_cast<const NetRecordFileEvent*>(record));
            break;
        case NETEVENT_UPGRADE:
            session.OnUpgradeEvent(*static_cast<const NetUpgradeEvent*>(record));
            break;
        case NETEVENT_RECORD_SEGMENT:
            session.OnRecordSegmentEvent(static_cast<const NetRecordSegmentEvent*>(record));
            break;
        default:
            break;
    }
}

}  // namespace

// Channel 3, alarm type 2 and any nonzero state give 196608 + 512 + 1 = 197121, or 0x30201. The
// fields stay apart only while the alarm type lies within 0 to 255.
intptr_t AlarmParam(const NetAlarmEvent& alarm) {
    return static_cast<intptr_t>(alarm.alarm.channel) * 65536 +
           static_cast<intptr_t>(alarm.alarm.alarm_type) * 256 + (alarm.alarm.state != 0 ? 1 : 0);
}

int SessionEventCallback(uint32_t type, void* record) {
    if (!record) {
        return 0;
    }
    try {
        if (auto session = CSessionRegistry::Instance().FromUser(UserOf(type, record))) {
            Route(*session, type, record);
        }
    } catch (...) {
        // Nothing leaves the callback; the event is dropped.
    }
    return 0;
}
