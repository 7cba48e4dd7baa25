// Exports of the session's file requests: the upload, and the three requests
// whose answers come back in pieces (file download, text command, raw picture).
#include <cstring>

#include "netsdk/exports/session_export.h"
#include "netsdk/session/file_upload.h"
#include "netsdk/session/piece_collector.h"
#include "netsdk/wire/byte_order.h"
#include "netsdk/wire/request_commands.h"

using NETSDK::CLogonObj;
using NETSDK::WithSession;

namespace {

// Turns the file exports into requests on the CLogonObj that WithSession hands to a lambda. The
// argument checks sit inside that lambda, so they run only once WithSession has called it. An
// upload names a local CFileUpload as the request's sender and waits for the result. The other
// three exports meet in PieceAnswer, which gives the collected answer to the caller as one buffer;
// the two text requests differ only in command code, while the picture request sends a fixed
// 16-byte payload.
constexpr uint32_t kYuvRequestSize = 16;

int Upload(CLogonObj& logon, const char* path, const char* name, int32_t value) {
    // Tested before the file is opened, so a session that is down reports NETERR_NOT_CONNECTED
    // even when the path is bad too.
    if (!logon.IsConnected()) {
        return NETERR_NOT_CONNECTED;
    }
    // Lent to the request by address, so it has to stay alive until WaitingRequest has returned.
    NETSDK::CFileUpload upload;
    const int opened = upload.Open(path);
    if (opened != 0) {
        return opened;
    }
    // The head gets the caller's name, not the path, and the bit pattern of value: -1 goes in as
    // 0xFFFFFFFF.
    upload.SetHead(static_cast<uint32_t>(value), name);
    CLogonObj::Request request;
    request.command = NETSDK::OLVCMD_UPLOAD_FILE;
    request.length = upload.PayloadLength();
    request.sender = &upload;
    return logon.WaitingRequest(request);
}

// The answer in pieces, handed out in one buffer whatever the result.
int PieceAnswer(CLogonObj& logon, uint16_t command, const uint8_t* payload, uint32_t length,
                uint8_t** buffer, int32_t* buffer_length) {
    // Both pointers are required because both targets are cleared before sending: a request that
    // brings no data leaves null and 0, not stale values.
    if (!buffer || !buffer_length) {
        return NETERR_INVALID_ARG;
    }
    *buffer = nullptr;
    *buffer_length = 0;
    NETSDK::CPieceCollector::Answer answer;
    const int result = logon.PieceRequest(command, payload, length, &answer);
    // Tests the data, not the result, so a caller may receive a buffer together with an error
    // code. release() passes ownership to the caller.
    if (answer.data) {
        *buffer_length = static_cast<int32_t>(answer.length);
        *buffer = answer.data.release();
    }
    return result;
}

// A text request: the text without its terminator.
int TextPieces(OLVNET_HANDLE session, uint16_t command, const char* text, uint8_t** buffer,
               int32_t* length) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        if (!text) {
            return NETERR_INVALID_ARG;
        }
        // An empty text has its own code, apart from a null one. Both return before PieceAnswer,
        // so the caller's buffer and length stay untouched.
        if (*text == '\0') {
            return NETERR_BAD_INPUT;
        }
        return PieceAnswer(logon, command, reinterpret_cast<const uint8_t*>(text),
                           static_cast<uint32_t>(std::strlen(text)), buffer, length);
    });
}

}  // namespace

OLVNET_API int OLVNET_UploadFile(OLVNET_HANDLE session, const char* path, const char* name,
                                 int32_t value) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        if (!path || !name) {
            return NETERR_INVALID_ARG;
        }
        return Upload(logon, path, name, value);
    });
}

OLVNET_API int OLVNET_DownloadFile(OLVNET_HANDLE session, const char* path, uint8_t** buffer,
                                   int32_t* length, int32_t) {
    return TextPieces(session, NETSDK::OLVCMD_DOWNLOAD_FILE, path, buffer, length);
}

OLVNET_API int OLVNET_RealTimeCmd(OLVNET_HANDLE session, const char* command, uint8_t** buffer,
                                  int32_t* length, int32_t) {
    return TextPieces(session, NETSDK::OLVCMD_REALTIME_CMD, command, buffer, length);
}

OLVNET_API int OLVNET_GetYuvData(OLVNET_HANDLE session, int32_t a, int32_t b, int32_t c,
                                 uint8_t** buffer, int32_t* length, int32_t) {
    // Byte 0 is a, byte 1 is b, bytes 2 and 3 hold c, and the initializer leaves 4 to 15 zero.
    // Each value is cut to its field: a = 257 goes out as 1.
    uint8_t payload[kYuvRequestSize] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
    NETSDK::StoreU16(payload + 2, static_cast<uint16_t>(c));
    return WithSession(session, [&](CLogonObj& logon) {
        return PieceAnswer(logon, NETSDK::OLVCMD_GET_YUV, payload, sizeof payload, buffer, length);
    });
}
