// Exports of the PTZ requests: direct commands, presets, tours, tracks,
// absolute positions and 3D positioning. All but the three queries are sent
// without waiting for the device.
#include <algorithm>
#include <climits>

#include "netsdk/exports/channel_byte.h"
#include "netsdk/exports/session_export.h"
#include "netsdk/session/session_requests.h"
#include "netsdk/wire/byte_order.h"
#include "netsdk/wire/request_commands.h"

using NETSDK::CLogonObj;
using NETSDK::WithSession;

// Checks the caller's arguments, packs them into small payloads and sends them on the CLogonObj
// from WithSession. Several records go out as their own memory, so these asserts pin their sizes:
// a changed field or padding then fails the build instead of altering the bytes sent. Preset
// calls, tour starts and stops, and tracks all become a NetPtzCommand block in SendPtz, while the
// other requests have command codes of their own. The queries write their answers into the
// caller's memory.
static_assert(sizeof(NetPtzCommand) == 24);
static_assert(sizeof(NetPtz3DRequest) == 44);
static_assert(sizeof(NetPtzPresetRecord) == 52);
static_assert(sizeof(NetPtzTourPoint) == 8);
static_assert(sizeof(NetPtzPosition) == 40);

namespace {

using Request = CLogonObj::Request;

constexpr int32_t kTours = 8;
constexpr int32_t kTourPoints = 32;
constexpr int32_t kTracks = 8;
// Smallest buffer a tour query accepts; it equals 32 points of 8 bytes each.
constexpr uint32_t kTourCapacity = 256;
// Third field of each block that SendPtz builds. A block given to OLVNET_PTZControl keeps whatever
// the caller put there.
constexpr uint8_t kMarker = 0xFF;

// Codes that SendPtz places right after the marker.
enum PtzCode : uint8_t {
    kPresetCall = 24,
    kTourStart = 29,
    kTourStop = 30,
    kTrackFirst = 106,  // four track actions: 106 to 109
};

// The limit itself is excluded: with a limit of 8, the values 0 to 7 pass, while 8 and -1 fail.
bool InRange(int32_t value, int32_t limit) {
    return value >= 0 && value < limit;
}

int SendPtz(CLogonObj& logon, uint8_t address, uint32_t channel, uint8_t code, uint8_t data1,
            uint8_t data2) {
    // Only the low byte of channel is kept, so 0x0102 goes out as 0x02. The empty braces zero what
    // follows data2, so no stray stack bytes are sent.
    const NetPtzCommand block{address, static_cast<uint8_t>(channel), kMarker, code, data1, data2,
                              {}};
    return logon.SendCommand(NETSDK::OLVCMD_PTZ, reinterpret_cast<const uint8_t*>(&block),
                             sizeof block);
}

int DefineTourPoint(CLogonObj& logon, int32_t type, int32_t channel, int32_t tour, int32_t point,
                    const NetPtzTourPoint& record) {
    uint8_t payload[4 + sizeof(NetPtzTourPoint)];
    // Packs the channel into bits 16 to 31, the tour into 8 to 15 and the point into 0 to 7:
    // channel 1, tour 2, point 3 give 0x00010203. Tour and point must already be range checked, as
    // a larger or negative one would spill into its neighbour's bits.
    NETSDK::StoreU32(payload, static_cast<uint32_t>(channel & 0xFFFF) << 16 |
                                  static_cast<uint32_t>(tour) << 8 | static_cast<uint32_t>(point));
    std::copy_n(reinterpret_cast<const uint8_t*>(&record), sizeof record, payload + 4);
    // Must follow the copy, which would otherwise overwrite it. Type 0 sends 1 and type 1 sends 0,
    // whatever the caller's record held in its first byte.
    payload[4] = type == 0 ? 1 : 0;
    return logon.SendCommand(NETSDK::OLVCMD_SET_TOUR, payload, sizeof payload);
}

// Goes field by field, so that the integers take the byte order of StoreU16 and StoreU32 instead
// of being copied from memory. Negative coordinates keep their bit pattern: x = -1 becomes
// 0xFFFFFFFF. out must have room for sizeof(NetPtz3DRequest) bytes.
void Encode3DRequest(const NetPtz3DRequest& request, uint8_t* out) {
    NETSDK::StoreU16(out, request.width);
    NETSDK::StoreU16(out + 2, request.height);
    NETSDK::StoreU32(out + 4, static_cast<uint32_t>(request.x));
    NETSDK::StoreU32(out + 8, static_cast<uint32_t>(request.y));
    out[12] = request.zoom_out;
    std::copy_n(request.reserved, sizeof request.reserved, out + 13);
}

}  // namespace

OLVNET_API int OLVNET_PTZControl(OLVNET_HANDLE session, const NetPtzCommand* command) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        if (!command) {
            return NETERR_INVALID_ARG;
        }
        // The block goes out as it lies in the caller's memory, with no field checked or changed.
        return logon.SendCommand(NETSDK::OLVCMD_PTZ, reinterpret_cast<const uint8_t*>(command),
                                 sizeof *command);
    });
}

OLVNET_API int OLVNET_PTZPreset(OLVNET_HANDLE session, int32_t action,
                                const NetPtzPresetRecord* record) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        if (!record) {
            return NETERR_INVALID_ARG;
        }
        // Actions 0 and 1 send the whole 52-byte record under the set or clear command. Every
        // other action, negative ones included, is a preset call: a PTZ block with the record's
        // address and channel, and the preset as its second data byte.
        if (action == 0 || action == 1) {
            return logon.SendCommand(
                action == 0 ? NETSDK::OLVCMD_SET_PRESET : NETSDK::OLVCMD_CLEAR_PRESET,
                reinterpret_cast<const uint8_t*>(record), sizeof *record);
        }
        return SendPtz(logon, record->address, record->channel, kPresetCall, 0, record->preset);
    });
}

OLVNET_API int OLVNET_QueryPreset(OLVNET_HANDLE session, void* buffer, int32_t* length,
                                  uint32_t value) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        // The separate null test makes a buffer mandatory here, whatever IsCallerBuffer accepts.
        if (!buffer || !NETSDK::IsCallerBuffer(buffer, length)) {
            return NETERR_INVALID_ARG;
        }
        uint8_t payload[4];
        NETSDK::StoreU32(payload, value);
        Request request;
        request.command = NETSDK::OLVCMD_QUERY_PRESET;
        request.payload = payload;
        request.length = sizeof payload;
        return NETSDK::RequestIntoCallerBuffer(logon, request, buffer, length);
    });
}

OLVNET_API int OLVNET_PTZTour(OLVNET_HANDLE session, int32_t type, int32_t channel, int32_t tour,
                              int32_t point, const NetPtzTourPoint* record) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        // Types 0 and 1 define a point and need the record; other types need a channel that passes
        // IsByteChannel. A definition skips that channel test, because its payload has 16 bits for
        // the channel.
        const bool defines = type == 0 || type == 1;
        // Tour and point are checked for every type, so starting or stopping a tour also needs a
        // point from 0 to 31, though it is not sent.
        if (type < 0 || !InRange(tour, kTours) || !InRange(point, kTourPoints) ||
            (defines && !record) || (!defines && !NETSDK::IsByteChannel(channel))) {
            return NETERR_INVALID_ARG;
        }
        if (defines) {
            return DefineTourPoint(logon, type, channel, tour, point, *record);
        }
        // Types above 3 succeed without sending anything, but only after their arguments have
        // passed the checks above.
        if (type > 3) {
            return 0;
        }
        // Tours count from 0 for the caller and from 1 in the block: tour 0 is sent as 1, tour 7
        // as 8.
        return SendPtz(logon, 0, static_cast<uint32_t>(channel), type == 2 ? kTourStart : kTourStop,
                       static_cast<uint8_t>(tour + 1), 0);
    });
}

OLVNET_API int OLVNET_QueryTour(OLVNET_HANDLE session, void* buffer, uint32_t* length,
                                int32_t channel, int32_t tour) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        if (!buffer || !length || !InRange(tour, kTours) || !NETSDK::IsByteChannel(channel)) {
            return NETERR_INVALID_ARG;
        }
        // A short buffer is refused before the request is sent and has its own code: a length of
        // 255 fails, 256 passes.
        if (*length < kTourCapacity) {
            return NETERR_BUFFER_TOO_SMALL;
        }
        uint8_t payload[4];
        // The channel sits above the tour: channel 2 and tour 3 give 0x0203.
        NETSDK::StoreU32(payload,
                         static_cast<uint32_t>(channel & 0xFF) << 8 | static_cast<uint32_t>(tour));
        Request request;
        request.command = NETSDK::OLVCMD_QUERY_TOUR;
        request.payload = payload;
        request.length = sizeof payload;
        // The caller's length is unsigned but the helper takes a signed one, so it is capped:
        // 0x80000000 becomes 0x7FFFFFFF instead of a negative number. The helper's value is
        // written back to *length afterwards, whatever the result.
        int32_t capacity = static_cast<int32_t>(std::min<uint32_t>(*length, INT32_MAX));
        const int result = NETSDK::RequestIntoCallerBuffer(logon, request, buffer, &capacity);
        *length = static_cast<uint32_t>(capacity);
        return result;
    });
}

OLVNET_API int OLVNET_PTZTrack(OLVNET_HANDLE session, int32_t type, int32_t channel,
                               int32_t track) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        if (!InRange(track, kTracks) || !NETSDK::IsByteChannel(channel)) {
            return NETERR_INVALID_ARG;
        }
        // Types 0, 1 and 2 give 106, 107 and 108; every other value, negative ones included, gives
        // 109.
        const uint8_t code = kTrackFirst + static_cast<uint8_t>(InRange(type, 3) ? type : 3);
        return SendPtz(logon, 0, static_cast<uint32_t>(channel), code,
                       static_cast<uint8_t>(track + 1), 0);
    });
}

OLVNET_API int OLVNET_Ball3DCtrl(OLVNET_HANDLE session, const NetPtz3DRequest* request,
                                 uint32_t value) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        if (!request) {
            return NETERR_INVALID_ARG;
        }
        // The value takes bytes 0 to 3 and the encoded request the 44 bytes after it, 48 in all.
        uint8_t payload[4 + sizeof(NetPtz3DRequest)];
        NETSDK::StoreU32(payload, value);
        Encode3DRequest(*request, payload + 4);
        return logon.SendCommand(NETSDK::OLVCMD_PTZ_3D, payload, sizeof payload);
    });
}

OLVNET_API int OLVNET_PTZGetPosition(OLVNET_HANDLE session, NetPtzPosition* record) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        if (!record) {
            return NETERR_INVALID_ARG;
        }
        Request request;
        request.command = NETSDK::OLVCMD_PTZ_GET_POSITION;
        // The same bytes serve as payload and reply buffer: what the record holds on entry is sent
        // with the query, and an answer then overwrites it.
        request.payload = record->bytes;
        request.length = sizeof record->bytes;
        request.reply = record->bytes;
        request.capacity = sizeof record->bytes;
        return logon.WaitingRequest(request);
    });
}

OLVNET_API int OLVNET_PTZSetPosition(OLVNET_HANDLE session, const NetPtzPosition* record) {
    return WithSession(session, [&](CLogonObj& logon) -> int {
        if (!record) {
            return NETERR_INVALID_ARG;
        }
        return logon.SendCommand(NETSDK::OLVCMD_PTZ_SET_POSITION, record->bytes,
                                 sizeof record->bytes);
    });
}
