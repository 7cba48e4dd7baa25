// The request shapes the session exports share: a waiting request whose
// reply goes into the caller's buffer, one whose reply goes into a buffer the
// library makes for the caller, and one whose fixed part is followed by the
// caller's data. Used on the caller's thread.
#pragma once

#include <cstdint>

#include "netsdk/session/logon_obj.h"

namespace NETSDK {

// The reply goes into buffer (capacity *length); *length receives the reply's
// length whenever one came, also when it did not fit (NETERR_BUFFER_TOO_SMALL).
int RequestIntoCallerBuffer(CLogonObj& logon, CLogonObj::Request request, void* buffer,
                            int32_t* length);
// *buffer and *length are cleared first; a reply's payload is handed out in
// a new buffer (freed with OLVNET_FreeBuffer) whatever the result.
int RequestIntoAnswerBuffer(CLogonObj& logon, CLogonObj::Request request, uint8_t** buffer,
                            int32_t* length);
// The fixed part and data_length bytes of data, sent as one message.
int RequestWithData(CLogonObj& logon, CLogonObj::Request request, const void* data,
                    int32_t data_length);

}  // namespace NETSDK
