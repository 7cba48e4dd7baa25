// Exports of the configuration requests: blocks by type and channel (plain
// or session-encrypted), raw multi-configuration blocks, capabilities, I/O
// control, module messages, parameter checks, calibration data and video
// media information.
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "netsdk/exports/session_export.h"
#include "netsdk/session/request_sender.h"
#include "netsdk/session/session_requests.h"
#include "netsdk/wire/byte_order.h"
#include "netsdk/wire/config_form.h"
#include "netsdk/wire/rc4.h"
#include "netsdk/wire/request_commands.h"

using NETSDK::CLogonObj;
using NETSDK::IsCallerBuffer;
using NETSDK::IsCallerData;
using NETSDK::WithSession;

namespace {

using Request = CLogonObj::Request;

// The session string when the device wants the session form, else empty.
std::string SessionKey(CLogonObj& logon) {
    // SetConfig tests this string for emptiness to choose between sending the caller's bytes and
    // an encrypted copy.
    return logon.IsEncrypted() ? logon.SessionString() : std::string();
}

// The request points into form.bytes instead of copying it, so the form must outlive the request.
// Both callers keep the form in a local variable until the request has returned.
Request FormRequest(uint16_t command, const NETSDK::ConfigForm& form) {
    Request request;
    request.command = command;
    request.payload = form.bytes.data();
    request.length = form.length;
    request.flags = form.flags;
    return request;
}

int GetConfig(CLogonObj& logon, uint32_t type, void* buffer, int32_t* length, uint32_t channel) {
    // The key is fetched once and used for both the request form and the reply, so the two agree
    // even if the session's state changes while the request waits.
    const std::string key = SessionKey(logon);
    const NETSDK::ConfigForm form = NETSDK::MakeConfigForm(type, channel, key);
    const int result = NETSDK::RequestIntoCallerBuffer(
        logon, FormRequest(NETSDK::OLVCMD_GET_CONFIG, form), buffer, length);
    // Only a successful reply is decrypted, in place in the caller's buffer. *length is read after
    // the request has returned, so the count it finds there, not one saved beforehand, bounds the
    // bytes touched.
    if (result == 0) {
        auto* bytes = static_cast<uint8_t*>(buffer);
        NETSDK::Rc4Apply(key, bytes, bytes, static_cast<size_t>(*length));
    }
    return result;
}

int SetConfig(CLogonObj& logon, uint32_t type, const void* data, int32_t length, uint32_t channel) {
    const std::string key = SessionKey(logon);
    const NETSDK::ConfigForm form = NETSDK::MakeConfigForm(type, channel, key);
    // Declared outside the branch because data may point into it until the request below has
    // returned.
    std::unique_ptr<uint8_t[]> encrypted;
    // The caller's data is const, so encryption needs a copy. Without a key, or with nothing to
    // send, the caller's own pointer goes on to the request. The nothrow allocation turns a
    // shortage into NETERR_NO_MEMORY instead of an exception.
    if (!key.empty() && length > 0) {
        encrypted.reset(new (std::nothrow) uint8_t[length]);
        if (!encrypted) {
            return NETERR_NO_MEMORY;
        }
        // RC4 is a stream cipher whose output is as long as its input, so length stays right when
        // data is switched to the copy.
        NETSDK::Rc4Apply(key, static_cast<const uint8_t*>(data), encrypted.get(),
                         static_cast<size_t>(length));
        data = encrypted.get();
    }
    const int result =
        NETSDK::RequestWithData(logon, FormRequest(NETSDK::OLVCMD_SET_CONFIG, form), data, length);
    if (result != 0) {
        std::printf("OLVCMD_SET_CONFIG u32ErrCode_a=%#x \n ", static_cast<unsigned>(result));
        // stdout may be buffered, for example when redirected to a file; flushing makes the line
        // appear right away.
        std::fflush(stdout);
    }
    return result;
}

// The caller's request bytes, unchanged; the reply into the caller's buffer.
int RawQuery(OLVNET_HANDLE session, uint16_t command, const void* request_bytes,
             int32_t request_length, void* buffer, int32_t* length) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        // A reply buffer is required here, hence the explicit null test beside IsCallerBuffer. The
        // checks come before the cast of request_length, which would turn a negative length into a
        // huge unsigned one.
        if (!IsCallerData(request_bytes, request_length) || !buffer ||
            !IsCallerBuffer(buffer, length)) {
            return NETERR_INVALID_ARG;
        }
        Request request;
        request.command = command;
        request.payload = static_cast<const uint8_t*>(request_bytes);
        request.length = static_cast<uint32_t>(request_length);
        return NETSDK::RequestIntoCallerBuffer(logon, request, buffer, length);
    });
}

int SendModuleMessage(CLogonObj& logon, const NetModuleHeader& header, const void* data,
                      int32_t data_length, uint8_t* reply, int32_t* reply_length) {
    // The sender gets the header and the data as two pieces, so they need not be copied into one
    // buffer first. It is given pointers to both and lives on this stack frame, which is why it
    // must be used only for a request that finishes before this function returns.
    NETSDK::CPiecesSender sender(header.bytes, sizeof header.bytes,
                                 static_cast<const uint8_t*>(data),
                                 static_cast<uint32_t>(data_length));
    Request request;
    request.command = NETSDK::OLVCMD_MODULE_REQUEST;
    // The length comes from the sender, so that the announced size and the pieces it sends cannot
    // drift apart.
    request.length = sender.PayloadLength();
    request.sender = &sender;
    // Only this request clears the flag; the others in these exports keep the default of Request.
    request.check_connected = false;
    return NETSDK::RequestIntoCallerBuffer(logon, request, reply, reply_length);
}

// Sends four fixed bytes, then the caller's block, and takes the reply into that same block. The
// caller's data is therefore overwritten, and the reply capacity equals the length sent.
int VerifyParam(CLogonObj& logon, uint32_t kind, void* data, int32_t length, uint32_t value) {
    uint8_t fixed[4];
    // Both values travel in two bytes, so only their low 16 bits reach the device: kind 0x10002 is
    // sent as 2.
    NETSDK::StoreU16(fixed, static_cast<uint16_t>(kind));
    NETSDK::StoreU16(fixed + 2, static_cast<uint16_t>(value));
    NETSDK::CPiecesSender sender(fixed, sizeof fixed, static_cast<const uint8_t*>(data),
                                 static_cast<uint32_t>(length));
    Request request;
    request.command = NETSDK::OLVCMD_VERIFY_PARAM;
    request.length = sender.PayloadLength();
    request.sender = &sender;
    request.reply = static_cast<uint8_t*>(data);
    request.capacity = static_cast<uint32_t>(length);
    return logon.WaitingRequest(request);
}

}  // namespace

OLVNET_API int OLVNET_GetServerConfig(OLVNET_HANDLE session, uint32_t type, void* buffer,
                                      int32_t* length, uint32_t channel) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        if (!buffer || !IsCallerBuffer(buffer, length)) {
            return NETERR_INVALID_ARG;
        }
        // The request form is built from type and channel here, and encrypted sessions are handled
        // inside GetConfig; the caller sees plain bytes either way.
        return GetConfig(logon, type, buffer, length, channel);
    });
}

OLVNET_API int OLVNET_SetServerConfig(OLVNET_HANDLE session, uint32_t type, const void* data,
                                      int32_t length, uint32_t channel) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        if (!IsCallerData(data, length)) {
            return NETERR_INVALID_ARG;
        }
        // SetConfig never writes to the caller's data, even for an encrypted session.
        return SetConfig(logon, type, data, length, channel);
    });
}

OLVNET_API int OLVNET_GetServerMultiConfig(OLVNET_HANDLE session, const void* request,
                                           int32_t request_length, void* buffer, int32_t* length) {
    // Uses the same command as OLVNET_GetServerConfig, but the caller supplies the complete
    // request bytes, and this path applies no session key to the request or the reply.
    return RawQuery(session, NETSDK::OLVCMD_GET_CONFIG, request, request_length, buffer, length);
}

OLVNET_API int OLVNET_SetServerMultiConfig(OLVNET_HANDLE session, const void* data,
                                           int32_t length) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        if (!IsCallerData(data, length)) {
            return NETERR_INVALID_ARG;
        }
        // The bytes go out as given, without the form or the encryption that SetConfig adds. No
        // reply buffer is set, so the result code is all the caller gets back.
        Request request;
        request.command = NETSDK::OLVCMD_SET_CONFIG;
        request.payload = static_cast<const uint8_t*>(data);
        request.length = static_cast<uint32_t>(length);
        return logon.WaitingRequest(request);
    });
}

OLVNET_API int OLVNET_GetServerCapability(OLVNET_HANDLE session, const void* request,
                                          int32_t request_length, void* buffer, int32_t* length) {
    // The two capability exports differ only in the command; both leave the layout of request and
    // reply to the caller.
    return RawQuery(session, NETSDK::OLVCMD_GET_CAPABILITY, request, request_length, buffer,
                    length);
}

OLVNET_API int OLVNET_GetServerCapabilityV20(OLVNET_HANDLE session, const void* request,
                                             int32_t request_length, void* buffer,
                                             int32_t* length) {
    return RawQuery(session, NETSDK::OLVCMD_GET_CAPABILITY_V20, request, request_length, buffer,
                    length);
}

OLVNET_API int OLVNET_VerifyParam(OLVNET_HANDLE session, uint32_t kind, void* data, int32_t length,
                                  uint32_t value) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        // Null is refused even with length 0, because data is also where the reply goes.
        if (!data || length < 0) {
            return NETERR_INVALID_ARG;
        }
        return VerifyParam(logon, kind, data, length, value);
    });
}

OLVNET_API int OLVNET_IOCtrl(OLVNET_HANDLE session, uint32_t a, uint32_t b, uint32_t c,
                             uint32_t d) {
    return WithSession(session, [&](CLogonObj& logon) {
        // The arguments do not go out in their own order: a fills bytes 0 to 3, c bytes 4 and 5, b
        // bytes 6 and 7, d bytes 8 to 11. Since b and c get two bytes each, only their low halves
        // are sent; b = 0x10001 arrives as 1. Changing the order changes what the device reads.
        uint8_t payload[12];
        NETSDK::StoreU32(payload, a);
        NETSDK::StoreU16(payload + 4, static_cast<uint16_t>(c));
        NETSDK::StoreU16(payload + 6, static_cast<uint16_t>(b));
        NETSDK::StoreU32(payload + 8, d);
        return logon.SendCommand(NETSDK::OLVCMD_IO_CONTROL, payload, sizeof payload);
    });
}

OLVNET_API int OLVNET_GetCalibration(OLVNET_HANDLE session, uint8_t** buffer, int32_t* length) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        if (!buffer || !length) {
            return NETERR_INVALID_ARG;
        }
        // The command alone is the request; it has no payload.
        Request request;
        request.command = NETSDK::OLVCMD_GET_CALIBRATION;
        return NETSDK::RequestIntoAnswerBuffer(logon, request, buffer, length);
    });
}

OLVNET_API int OLVNET_GetVideoMediaInfo(OLVNET_HANDLE session, int32_t channel, int32_t stream,
                                        void* buffer, int32_t* length, uint32_t value) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        // Unlike OLVNET_GetServerConfig, this export also refuses a length of 0 itself. The null
        // tests come first, and IsCallerBuffer sees the length pointer before it is read here.
        if (!buffer || !IsCallerBuffer(buffer, length) || *length == 0) {
            return NETERR_INVALID_ARG;
        }
        uint8_t payload[8];
        // The stream goes in the upper 16 bits and the channel in the lower: stream 1 with channel
        // 3 gives 0x00010003. The mask keeps a negative or large channel from spilling into the
        // stream bits, so -1 becomes 0xFFFF. Casting before the shift keeps the arithmetic
        // unsigned.
        NETSDK::StoreU32(payload, static_cast<uint32_t>(stream) << 16 |
                                      (static_cast<uint32_t>(channel) & 0xFFFF));
        NETSDK::StoreU32(payload + 4, value);
        Request request;
        request.command = NETSDK::OLVCMD_VIDEO_MEDIA_INFO;
        request.payload = payload;
        request.length = sizeof payload;
        return NETSDK::RequestIntoCallerBuffer(logon, request, buffer, length);
    });
}

OLVNET_API int OLVNET_SendModuleMsg(OLVNET_HANDLE session, NetModuleHeader header, const void* data,
                                    int32_t data_length, uint8_t** reply, int32_t* reply_length) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        // The order matters: reply is tested before *reply is read. Whether a null *reply is
        // acceptable is left to IsCallerBuffer, unlike the exports that test their buffer
        // themselves. Data must be non-null even when data_length is 0.
        if (!data || data_length < 0 || !reply || !IsCallerBuffer(*reply, reply_length)) {
            return NETERR_INVALID_ARG;
        }
        return SendModuleMessage(logon, header, data, data_length, *reply, reply_length);
    });
}
