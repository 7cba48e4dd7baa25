// Exports of LAN discovery and broadcast configuration. The reserved
// arguments of the broadcast exports are not used.
#include "netsdk/discovery/discovery_app.h"
#include "netsdk/discovery/discovery_message.h"
#include "netsdk/discovery/search_registry.h"
#include "netsdk/exports/export_guard.h"
#include "netsdk/olvnetsdk.h"
#include "netsdk/session/net_app.h"

using NETSDK::GuardExport;

namespace {

// A type of its own rather than another bool, so that it cannot be swapped unnoticed with the
// flags passed next to it.
enum class Form { kPlain, kEncrypted };

// Has no exception guard of its own, unlike Broadcast and ConfigFrom; both search exports wrap the
// call.
int Search(const char* local_address, int32_t duration_ms, int32_t resend_ms, int32_t raw_xml,
           int32_t report_repeats, void* user_value, Form form) {
    // Cast to unsigned, a duration of -1 would become 4294967295 ms, a search of almost 50 days,
    // so negative values are refused. A negative resend interval is not an error and is passed on
    // as 0.
    if (duration_ms < 0) {
        return NETERR_INVALID_ARG;
    }
    return NETSDK::StartSearch(local_address, static_cast<uint32_t>(duration_ms),
                               resend_ms < 0 ? 0 : static_cast<uint32_t>(resend_ms), raw_xml != 0,
                               report_repeats != 0, user_value, form == Form::kEncrypted);
}

// Shared by the network, reboot and reset exports, which differ only in command and form.
// CSearchObj::SendBroadcastConfig accepts just the inner commands 25, 26 and 27, so an export for
// a further command needs a change there too.
int Broadcast(const NetSearchDeviceInfo* device, uint32_t command, Form form) {
    return GuardExport(NETERR_EXCEPTION, [&] {
        return device ? NETSDK::BroadcastOnAdapters(*device, command, form == Form::kEncrypted)
                      : NETERR_INVALID_ARG;
    });
}

// Takes no command, because only the network configuration is offered from a chosen local address;
// reboot and reset go through Broadcast.
int ConfigFrom(const char* local_address, const NetSearchDeviceInfo* device, Form form) {
    return GuardExport(NETERR_EXCEPTION, [&] {
        return device ? NETSDK::ConfigDeviceFrom(local_address, *device, form == Form::kEncrypted)
                      : NETERR_INVALID_ARG;
    });
}

}  // namespace

OLVNET_API int OLVNET_StartSearchDevice(const char* local_address, int32_t duration_ms,
                                        int32_t resend_ms, int32_t raw_xml, int32_t report_repeats,
                                        void* user_value) {
    return GuardExport(NETERR_EXCEPTION, [&] {
        // The plain and the V2 search take the same arguments and checks; only the form differs.
        return Search(local_address, duration_ms, resend_ms, raw_xml, report_repeats, user_value,
                      Form::kPlain);
    });
}

OLVNET_API int OLVNET_StartSearchDeviceV2(const char* local_address, int32_t duration_ms,
                                          int32_t resend_ms, int32_t raw_xml,
                                          int32_t report_repeats, void* user_value) {
    return GuardExport(NETERR_EXCEPTION, [&] {
        return Search(local_address, duration_ms, resend_ms, raw_xml, report_repeats, user_value,
                      Form::kEncrypted);
    });
}

OLVNET_API int OLVNET_StopSearchDevice(void) {
    return GuardExport(NETERR_EXCEPTION, [] {
        // Ends every registered search in the process, not just one caller's. It does not wait for
        // their threads, and events are raised outside the search's locks, so one already under
        // way may still be using its user_value when this returns.
        NETSDK::CSearchRegistry::Instance().StopAll();
        return 0;
    });
}

OLVNET_API int OLVNET_ConfigDevice(int32_t, int32_t, const NetSearchDeviceInfo* device) {
    // The record pointer is checked inside Broadcast, so a null device gives NETERR_INVALID_ARG
    // before anything is sent.
    return Broadcast(device, NETSDK::kDiscoveryNetwork, Form::kPlain);
}

OLVNET_API int OLVNET_ConfigDeviceV2(int32_t, int32_t, const NetSearchDeviceInfo* device) {
    return Broadcast(device, NETSDK::kDiscoveryNetwork, Form::kEncrypted);
}

OLVNET_API int OLVNET_ConfigDeviceEx(const char* local_address, int32_t, int32_t,
                                     const NetSearchDeviceInfo* device) {
    // Only the device is checked for null here; local_address is handed on as it came.
    return ConfigFrom(local_address, device, Form::kPlain);
}

OLVNET_API int OLVNET_ConfigDeviceExV2(const char* local_address, int32_t, int32_t,
                                       const NetSearchDeviceInfo* device) {
    return ConfigFrom(local_address, device, Form::kEncrypted);
}

OLVNET_API int OLVNET_RebootBroadcast(int32_t, int32_t, const NetSearchDeviceInfo* device) {
    return Broadcast(device, NETSDK::kDiscoveryReboot, Form::kPlain);
}

OLVNET_API int OLVNET_RebootBroadcastV2(int32_t, int32_t, const NetSearchDeviceInfo* device) {
    return Broadcast(device, NETSDK::kDiscoveryReboot, Form::kEncrypted);
}

OLVNET_API int OLVNET_ToDefaultParamBroadcast(int32_t, int32_t, const NetSearchDeviceInfo* device) {
    // Uses the same path as the reboot exports, so the command constant alone decides between
    // restarting a device and resetting its parameters.
    return Broadcast(device, NETSDK::kDiscoveryReset, Form::kPlain);
}

OLVNET_API int OLVNET_ToDefaultParamBroadcastV2(int32_t, int32_t,
                                                const NetSearchDeviceInfo* device) {
    return Broadcast(device, NETSDK::kDiscoveryReset, Form::kEncrypted);
}
