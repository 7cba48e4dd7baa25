// Exports of device maintenance: reboot, default settings, key frames,
// storage card, factory test and mode, log level, log search and the remote
// user check.
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "netsdk/exports/channel_byte.h"
#include "netsdk/exports/session_export.h"
#include "netsdk/session/session_requests.h"
#include "netsdk/wire/byte_order.h"
#include "netsdk/wire/request_commands.h"

using NETSDK::CLogonObj;
using NETSDK::WithSession;

namespace {

using Request = CLogonObj::Request;

// Builds the payload of each maintenance request and passes it to the CLogonObj supplied by
// WithSession. Orders such as reboot, formatting and log level go through SendCommand; the factory
// test, card information and user check use WaitingRequest, and the log search uses
// RequestIntoAnswerBuffer with the caller's buffer pointers. The exports check pointers and ranges
// inside the lambda, and the helpers rely on that: they copy and dereference without tests of
// their own, so a new caller has to repeat the checks.
constexpr uint32_t kRecordTimeSize = 8;
// As SearchLog fills it: type in bytes 0 and 1, begin at 4, end at 12, and zeros from 20 to 83.
constexpr uint32_t kSearchLogSize = 84;
// Width of the user field and therefore also the offset at which the password starts.
constexpr uint32_t kUserField = 32;
// Upper limit on the password bytes copied into the payload: one of 20 characters goes out as its
// first 16.
constexpr uint32_t kPasswordSent = 16;
constexpr uint32_t kCheckUserSize = 116;
// Login texts are shorter than their 32-byte fields.
constexpr size_t kMaxUserText = 31;
// Items of a default-parameter request, so that its length fits the header.
constexpr int32_t kMaxDefaultItems = INT32_MAX / 4 - 2;

// The one-word form shared by card formatting and the log level. The result is that of sending, as
// SendCommand does not wait for the device.
int SendU32(CLogonObj& logon, uint16_t command, uint32_t value) {
    uint8_t payload[4];
    NETSDK::StoreU32(payload, value);
    return logon.SendCommand(command, payload, sizeof payload);
}

// The payload is value, count and then the items, one 32-bit word each: 3 items make (3 + 2) * 4 =
// 20 bytes. items may be null only when count is 0, because the loop then never reads it.
int ToDefaults(CLogonObj& logon, const uint32_t* items, int32_t count, uint32_t value) {
    const uint32_t length = (static_cast<uint32_t>(count) + 2) * 4;
    // The caller's count sets the size, so it can be large; the nothrow form turns a failed
    // allocation into NETERR_NO_MEMORY instead of an exception.
    std::unique_ptr<uint8_t[]> payload(new (std::nothrow) uint8_t[length]);
    if (!payload) {
        return NETERR_NO_MEMORY;
    }
    NETSDK::StoreU32(payload.get(), value);
    NETSDK::StoreU32(payload.get() + 4, static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // The offset is computed as a signed 32-bit number. At the largest count the last item
        // lies at 8 + 4 * 536870908 = 2147483640, which still fits.
        NETSDK::StoreU32(payload.get() + 8 + 4 * i, items[i]);
    }
    return logon.SendCommand(NETSDK::OLVCMD_DEFAULT_PARAM, payload.get(), length);
}

// Waits for the outcome but sets no reply buffer, so the caller learns the result code and nothing
// more.
int Words(CLogonObj& logon, uint16_t command, std::array<uint32_t, 4> values) {
    uint8_t payload[16];
    for (size_t i = 0; i < values.size(); ++i) {
        NETSDK::StoreU32(payload + 4 * i, values[i]);
    }
    Request request;
    request.command = command;
    request.payload = payload;
    request.length = sizeof payload;
    return logon.WaitingRequest(request);
}

int SdCardInfo(CLogonObj& logon, uint32_t value, uint32_t* first, uint32_t* second) {
    uint8_t payload[4];
    NETSDK::StoreU32(payload, value);
    // Zeroed so that bytes a short reply does not fill are read as 0 below.
    uint8_t reply[8] = {};
    Request request;
    request.command = NETSDK::OLVCMD_SD_INFO;
    request.payload = payload;
    request.length = sizeof payload;
    request.reply = reply;
    request.capacity = sizeof reply;
    NETSDK::CReplySlot::Outcome outcome;
    const int result = logon.WaitingRequest(request, &outcome);
    // Decided by the answer, not by the result: without an answer the caller's two values stay as
    // they were, and with one they are set even if the result is an error.
    if (outcome.answered) {
        *first = NETSDK::LoadU32(reply);
        *second = NETSDK::LoadU32(reply + 4);
    }
    return result;
}

int SearchLog(CLogonObj& logon, int32_t type, const void* begin, const void* end, uint8_t** buffer,
              int32_t* length) {
    // Starts as zeros, so a missing end leaves bytes 12 to 19 zero.
    uint8_t payload[kSearchLogSize] = {};
    NETSDK::StoreU16(payload, static_cast<uint16_t>(type));
    // begin is untyped, so the caller must supply at least 8 readable bytes; they are copied just
    // as they lie in memory. The same holds for end.
    std::memcpy(payload + 4, begin, kRecordTimeSize);
    if (end) {
        std::memcpy(payload + 4 + kRecordTimeSize, end, kRecordTimeSize);
    }
    Request request;
    request.command = NETSDK::OLVCMD_SEARCH_LOG;
    request.payload = payload;
    request.length = sizeof payload;
    return NETSDK::RequestIntoAnswerBuffer(logon, request, buffer, length);
}

int CheckUser(CLogonObj& logon, const char* user, const char* password) {
    uint8_t payload[kCheckUserSize] = {};
    // Copies no terminator. The zeroed payload provides it, as long as the user text has at most
    // 31 bytes, which the export checks; a longer one would run into the password field.
    std::memcpy(payload, user, std::strlen(user));
    // With at most 16 bytes copied from offset 32, bytes 48 to 63 stay zero.
    std::memcpy(payload + kUserField, password, strnlen(password, kPasswordSent));
    Request request;
    request.command = NETSDK::OLVCMD_CHECK_USER;
    request.payload = payload;
    request.length = sizeof payload;
    return logon.WaitingRequest(request);
}

}  // namespace

OLVNET_API int OLVNET_Reboot(OLVNET_HANDLE session) {
    return WithSession(session,
                       [&](CLogonObj& logon) { return logon.SendCommand(NETSDK::OLVCMD_REBOOT); });
}

OLVNET_API int OLVNET_ToDefaultParam(OLVNET_HANDLE session) {
    // No items and a value of 1: the payload is the two words 1 and 0, 8 bytes in all.
    return WithSession(session, [&](CLogonObj& logon) { return ToDefaults(logon, nullptr, 0, 1); });
}

OLVNET_API int OLVNET_ToDefaultParamEx(OLVNET_HANDLE session, const uint32_t* items, int32_t count,
                                       uint32_t value) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        // The upper bound must hold before ToDefaults multiplies: the largest count, 536870909,
        // gives 2147483644 bytes, just below INT32_MAX. A count of 0 is valid, with or without
        // items.
        if (count < 0 || count > kMaxDefaultItems || (count > 0 && !items)) {
            return NETERR_INVALID_ARG;
        }
        return ToDefaults(logon, items, count, value);
    });
}

OLVNET_API int OLVNET_ForceKeyFrame(OLVNET_HANDLE session, int32_t channel, int32_t stream) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        if (!NETSDK::IsByteChannel(channel)) {
            return NETERR_INVALID_ARG;
        }
        // The channel has passed IsByteChannel; stream is cut to its low 8 bits, so 256 is sent as
        // 0.
        const uint8_t payload[4] = {static_cast<uint8_t>(channel), static_cast<uint8_t>(stream), 0,
                                    0};
        return logon.SendCommand(NETSDK::OLVCMD_FORCE_KEYFRAME, payload, sizeof payload);
    });
}

OLVNET_API int OLVNET_FormatSDCard(OLVNET_HANDLE session, uint32_t card) {
    return WithSession(
        session, [&](CLogonObj& logon) { return SendU32(logon, NETSDK::OLVCMD_FORMAT_SD, card); });
}

OLVNET_API int OLVNET_GetSDCardInfo(OLVNET_HANDLE session, uint32_t value, uint32_t* first,
                                    uint32_t* second) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        // Tested before anything is sent, since SdCardInfo writes through both pointers as soon as
        // an answer has come.
        if (!first || !second) {
            return NETERR_INVALID_ARG;
        }
        return SdCardInfo(logon, value, first, second);
    });
}

OLVNET_API int OLVNET_ManufactureTest(OLVNET_HANDLE session, uint32_t a, uint32_t b, uint32_t c,
                                      uint32_t d) {
    return WithSession(session, [&](CLogonObj& logon) {
        // The braced list becomes the array of Words, so the order written here is the order of
        // the words in the payload.
        return Words(logon, NETSDK::OLVCMD_FACTORY_TEST, {a, b, c, d});
    });
}

OLVNET_API int OLVNET_SetFactoryMode(OLVNET_HANDLE session) {
    return WithSession(
        session, [&](CLogonObj& logon) { return logon.SendCommand(NETSDK::OLVCMD_FACTORY_MODE); });
}

OLVNET_API int OLVNET_SetWriteLogLevel(OLVNET_HANDLE session, uint32_t level) {
    return WithSession(session, [&](CLogonObj& logon) {
        return SendU32(logon, NETSDK::OLVCMD_SET_LOG_LEVEL, level);
    });
}

OLVNET_API int OLVNET_SearchLog(OLVNET_HANDLE session, int32_t type, const void* begin,
                                const void* end, uint8_t** buffer, int32_t* length) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        // end is left out of this test on purpose of the layout: a null end is valid and is sent
        // as zeros.
        if (!begin || !buffer || !length) {
            return NETERR_INVALID_ARG;
        }
        return SearchLog(logon, type, begin, end, buffer, length);
    });
}

OLVNET_API int OLVNET_CheckRemoteUser(OLVNET_HANDLE session, const char* user, const char* password,
                                      int32_t, int32_t) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        // strnlen stops after 32 bytes, so an overlong or unterminated text is refused without
        // being read further: 31 characters pass, 32 do not. The null tests have to stay in front,
        // because strnlen reads the text.
        if (!user || !password || strnlen(user, kUserField) > kMaxUserText ||
            strnlen(password, kUserField) > kMaxUserText) {
            return NETERR_INVALID_ARG;
        }
        return CheckUser(logon, user, password);
    });
}
