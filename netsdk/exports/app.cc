// Exports of the application object: event targets, run parameters, buffers.
#include "netsdk/exports/export_guard.h"
#include "netsdk/olvnetsdk.h"
#include "netsdk/session/net_app.h"

using NETSDK::CNetApp;
using NETSDK::GuardExport;

namespace {

// Callers pass these numbers as the type of OLVNET_SetRunParamEx, so changing one breaks programs
// already built against the library.
enum RunParamType : uint32_t {
    kKeepAliveTime = 1,
    kKeepAliveInterval = 2,
    kSendTimeout = 3,
    kClientKind = 4,
};

// The library starts with the process that loads it.
__attribute__((constructor)) void StartLibrary() {
    // Runs at load time, before main when the library is linked in. The order against static
    // objects of other source files is not fixed, so InitInstance must not depend on them being
    // constructed.
    CNetApp::Instance().InitInstance();
}

}  // namespace

OLVNET_API int OLVNET_SetEventMsg(void* window, uint32_t message) {
    return GuardExport(NETERR_EXCEPTION, [&] {
        CNetApp::Instance().SetEventWindow(window, message);
        return 0;
    });
}

OLVNET_API int OLVNET_SetEventCallback(NetEventCallback callback) {
    return GuardExport(NETERR_EXCEPTION, [&] {
        // Slot 0 is the one OLVNET_SetEventCallbackEx reaches with index 0. The result is dropped
        // here, while the Ex export turns a false one into NETERR_INVALID_ARG.
        CNetApp::Instance().SetEventCallback(0, callback);
        return 0;
    });
}

OLVNET_API int OLVNET_SetEventCallbackEx(uint32_t index, NetEventCallback callback) {
    return GuardExport(NETERR_EXCEPTION, [&] {
        return CNetApp::Instance().SetEventCallback(index, callback) ? 0 : NETERR_INVALID_ARG;
    });
}

OLVNET_API int OLVNET_EnableReconnect(int32_t enable, int32_t period) {
    return GuardExport(NETERR_EXCEPTION, [&] {
        CNetApp::RunParams& run = CNetApp::Instance().run;
        run.reconnect = enable != 0;
        // Only the low 16 bits are kept: 70000 is stored as 4464 and -1 as 65535. The answer is
        // read back from the field, so the caller learns the period as stored.
        run.reconnect_period = static_cast<uint32_t>(period) & 0xFFFF;
        return static_cast<int>(run.reconnect_period.load());
    });
}

OLVNET_API int OLVNET_SetRunParam(int32_t connect_timeout_ms, int32_t reply_wait_ms,
                                  int32_t report_connected) {
    return GuardExport(NETERR_EXCEPTION, [&] {
        CNetApp::RunParams& run = CNetApp::Instance().run;
        run.connect_timeout_ms = connect_timeout_ms;
        run.reply_wait_ms = reply_wait_ms;
        run.report_connected = report_connected != 0;
        // Success answers the reply wait just passed in, not 0.
        return reply_wait_ms;
    });
}

OLVNET_API int OLVNET_SetRunParamEx(uint32_t type, int32_t value) {
    return GuardExport(NETERR_EXCEPTION, [&]() -> int {
        CNetApp::RunParams& run = CNetApp::Instance().run;
        // A known type stores the value and answers it back; an unknown one changes nothing.
        switch (type) {
            case kKeepAliveTime:
                run.keep_alive_time_ms = value;
                return value;
            case kKeepAliveInterval:
                run.keep_alive_interval_ms = value;
                return value;
            case kSendTimeout:
                run.send_timeout_ms = value;
                return value;
            case kClientKind:
                run.client_kind = static_cast<uint32_t>(value);
                return value;
            default:
                return NETERR_INVALID_ARG;
        }
    });
}

OLVNET_API void OLVNET_FreeBuffer(void* buffer) {
    // delete[] on bytes fits only memory the library allocated as a uint8_t array, not malloc
    // memory or the caller's own. Null does nothing.
    delete[] static_cast<uint8_t*>(buffer);
}

OLVNET_API int OLVNET_SetModuleServerMsgCallback(NetModuleCallback callback) {
    return GuardExport(NETERR_EXCEPTION, [&] {
        CNetApp::Instance().SetModuleCallback(callback);
        return 0;
    });
}
