// The application's discovery entry points: searches from one local address
// or from every adapter, and broadcast configuration commands.
//
// Threading: any thread; they return without waiting for answers.
#pragma once

#include <cstdint>

#include "netsdk/olvnetsdk.h"

namespace NETSDK {

// Stops the running searches, then starts one from local_address or, when it
// is null, one from every adapter. 0, or NETERR_NO_ADAPTERS when the adapter list cannot be
// read; the single searches' results are not reported.
int StartSearch(const char* local_address, uint32_t duration_ms, uint32_t resend_ms, bool raw_xml,
                bool report_repeats, void* user, bool encrypted);
// The command (25, 26, 27) from every adapter; 0, or NETERR_NO_ADAPTERS when the adapter
// list cannot be read.
int BroadcastOnAdapters(const NetSearchDeviceInfo& record, uint32_t command, bool encrypted);
// Network settings (25) through one search object for local_address (null:
// sent on every adapter); its listener's error, or the send's result.
int ConfigDeviceFrom(const char* local_address, const NetSearchDeviceInfo& record, bool encrypted);

}  // namespace NETSDK
