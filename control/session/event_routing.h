// The network event callback of the control module: finds the device session
// that an event belongs to (the user value of its record) and hands the event
// to the windows of the session's consumers as WM_SESSION_EVENT.
//
//   2, 3  login connected / lost, when the record's port is the session's
//         (the upgrade login of a session uses another port): posts
//         CTRL_EVENT_LOGIN_STATUS 0 / 1; on 2 the device record is fetched
//   4, 5  preview connected / lost: posts CTRL_EVENT_PREVIEW_STATUS 0 / 1
//   9, 23 replay connection lost / replay notice: posts (type, 0)
//   16    alarm: posts channel << 16 | alarm type << 8 | active (0 or 1)
//   19,26 record answers: sent (the record lives only during the callback)
//   21    upgrade progress: posts a parcel of the NetUpgradeEvent
//
// Other events, records without a live session, and null records are dropped.
//
// Threading: called on the network library's threads; never throws; posts
// never block, and the sends of 19 and 26 hold no session lock.
#pragma once

#include <cstdint>

#include "netsdk/olvnetsdk.h"

// The NetEventCallback the module registers with OLVNET_SetEventCallback; 0.
int SessionEventCallback(uint32_t type, void* record);

// lParam of an alarm post.
intptr_t AlarmParam(const NetAlarmEvent& alarm);
