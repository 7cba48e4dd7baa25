// Exports of replay, download and record search. Replay handles are checked
// against the live replay objects.
#include "netsdk/exports/channel_byte.h"
#include "netsdk/exports/export_guard.h"
#include "netsdk/exports/stream_start_stop.h"
#include "netsdk/olvnetsdk.h"
#include "netsdk/stream/replay_obj.h"
#include "netsdk/wire/byte_order.h"
#include "netsdk/wire/record_item.h"

using NETSDK::CReplayObj;
using NETSDK::GuardExport;

namespace {

// Runs body with the live replay behind the handle; NETERR_INVALID_ARG without one.
template <class Body>
int WithReplay(OLVNET_HANDLE handle, Body&& body) {
    // The guard encloses the lookup as well as the body, so an exception from either becomes
    // NETERR_EXCEPTION. The explicit int return type lets bodies with an int result share the
    // conditional with the error constant.
    return GuardExport(NETERR_EXCEPTION, [&]() -> int {
        // Held until body has returned. The body gets a plain reference, which it must not keep
        // beyond its own call.
        auto replay = NETSDK::AcquireStream<CReplayObj>(handle);
        return replay ? body(*replay.get()) : NETERR_INVALID_ARG;
    });
}

// The searches and play requests that take a channel, stream and time range.
int RangeRequest(OLVNET_HANDLE handle, uint16_t command, int32_t channel, int32_t stream,
                 const NetRecordTime* begin, const NetRecordTime* end, int32_t record_type,
                 int32_t source) {
    return WithReplay(handle, [&](CReplayObj& replay) -> int {
        // begin and end are dereferenced just below, so the null tests have to come first. A bad
        // argument and a dead handle give the same code, and the caller cannot tell them apart.
        if (!begin || !end || !NETSDK::IsByteChannel(channel)) {
            return NETERR_INVALID_ARG;
        }
        const NetRecordItem query =
            NETSDK::MakeRecordQuery(channel, stream, *begin, *end, record_type, source);
        // Searches pass the record itself to SearchRecords; any other command falls through and is
        // sent as a play request. A further search command has to be added to this test, or it
        // would take the play path.
        if (command == NETSDK::OLVCMD_SEARCH_RECORD || command == NETSDK::OLVCMD_SEARCH_SEGMENT) {
            return replay.SearchRecords(command, query);
        }
        // Play requests carry the query in encoded form, so the buffer must have the
        // kRecordItemSize bytes that WriteRecordItem fills.
        uint8_t payload[NETSDK::kRecordItemSize];
        NETSDK::WriteRecordItem(query, payload);
        return replay.Request(command, payload, sizeof payload);
    });
}

// Pause and speed: the caller's value as the payload.
int ValueRequest(OLVNET_HANDLE handle, uint16_t command, uint32_t value) {
    // The value is not checked or reduced on its way, unlike the flags of seek and step, which
    // become 0 or 1.
    return WithReplay(handle, [&](CReplayObj& replay) {
        uint8_t payload[4];
        NETSDK::StoreU32(payload, value);
        return replay.Request(command, payload, sizeof payload);
    });
}

}  // namespace

OLVNET_API int OLVNET_OpenReplay(OLVNET_HANDLE session, const NetOpenInfo* info,
                                 OLVNET_HANDLE* replay) {
    return GuardExport(NETERR_EXCEPTION, [&]() -> int {
        // Tested before StartStream because info->version is read while its arguments are built,
        // ahead of the lambda that gives the record to the object.
        if (!info) {
            return NETERR_INVALID_ARG;
        }
        return NETSDK::StartStream<CReplayObj>(
            session, info->version, replay, NETSDK::StartForm::kPlain,
            [info](CReplayObj& object) { return object.SetInfo(*info); });
    });
}

OLVNET_API int OLVNET_CloseReplay(OLVNET_HANDLE replay) {
    // Closing hands the bare handle to StopStream instead of going through WithReplay.
    // OLVNET_StopFile, in contrast, looks up the live replay and calls StopPlay on it.
    return GuardExport(NETERR_EXCEPTION, [&] { return NETSDK::StopStream(replay); });
}

OLVNET_API int OLVNET_SearchRecordFile(OLVNET_HANDLE replay, int32_t channel, int32_t stream,
                                       const NetRecordTime* begin, const NetRecordTime* end,
                                       int32_t record_type, int32_t source) {
    // The command alone separates this from the segment search: both build the same query in
    // RangeRequest and end in SearchRecords.
    return RangeRequest(replay, NETSDK::OLVCMD_SEARCH_RECORD, channel, stream, begin, end,
                        record_type, source);
}

OLVNET_API int OLVNET_SearchRecordAlarmTimeSegment(OLVNET_HANDLE replay, int32_t channel,
                                                   int32_t stream, const NetRecordTime* begin,
                                                   const NetRecordTime* end, int32_t record_type,
                                                   int32_t source) {
    return RangeRequest(replay, NETSDK::OLVCMD_SEARCH_SEGMENT, channel, stream, begin, end,
                        record_type, source);
}

OLVNET_API int OLVNET_PlayFile(OLVNET_HANDLE replay, int32_t channel, int32_t stream,
                               const NetRecordTime* begin, const NetRecordTime* end,
                               int32_t record_type, int32_t source) {
    // Not one of the two search commands, so RangeRequest encodes the range and sends it with
    // Request. OLVNET_PlayFileEx takes the same path with its own command.
    return RangeRequest(replay, NETSDK::OLVCMD_PLAY_RECORD, channel, stream, begin, end,
                        record_type, source);
}

OLVNET_API int OLVNET_PlayFileEx(OLVNET_HANDLE replay, int32_t channel, int32_t stream,
                                 const NetRecordTime* begin, const NetRecordTime* end,
                                 int32_t record_type, int32_t source) {
    return RangeRequest(replay, NETSDK::OLVCMD_PLAY_RECORD_EX, channel, stream, begin, end,
                        record_type, source);
}

OLVNET_API int OLVNET_PauseFile(OLVNET_HANDLE replay, uint32_t value) {
    // Sends the full 32-bit value, so a caller's 2 is not turned into 1.
    return ValueRequest(replay, NETSDK::OLVCMD_PAUSE_PLAY, value);
}

OLVNET_API int OLVNET_SpeedFile(OLVNET_HANDLE replay, uint32_t value) {
    return ValueRequest(replay, NETSDK::OLVCMD_PLAY_SPEED, value);
}

OLVNET_API int OLVNET_SeekFile(OLVNET_HANDLE replay, const NetRecordTime* time, int32_t flag) {
    return WithReplay(replay, [&](CReplayObj& object) -> int {
        // A null time is refused only once a live replay has been found, and before any byte of
        // the payload is written.
        if (!time) {
            return NETERR_INVALID_ARG;
        }
        // The flag takes bytes 0 to 3, which leaves the 8 bytes from offset 4 for the time.
        uint8_t payload[12];
        // Any non-zero flag is sent as 1, so 5 and -1 have the same effect.
        NETSDK::StoreU32(payload, flag != 0 ? 1 : 0);
        NETSDK::WriteRecordTime(*time, payload + 4);
        return object.Request(NETSDK::OLVCMD_SEEK_PLAY, payload, sizeof payload);
    });
}

OLVNET_API int OLVNET_StepFile(OLVNET_HANDLE replay, int32_t first, int32_t second) {
    return WithReplay(replay, [&](CReplayObj& object) {
        uint8_t payload[8];
        // Both values are reduced to 0 or 1 before they are stored: first = 3 and second = 0 give
        // the words 1 and 0.
        NETSDK::StoreU32(payload, first != 0 ? 1 : 0);
        NETSDK::StoreU32(payload + 4, second != 0 ? 1 : 0);
        return object.Request(NETSDK::OLVCMD_STEP_PLAY, payload, sizeof payload);
    });
}

OLVNET_API int OLVNET_StopFile(OLVNET_HANDLE replay) {
    // Works on the replay behind the handle and captures nothing, as StopPlay takes no arguments.
    return WithReplay(replay, [](CReplayObj& object) { return object.StopPlay(); });
}

OLVNET_API int OLVNET_ReadAVData(OLVNET_HANDLE replay, const uint8_t** frame, int32_t* length,
                                 uint16_t* frame_type, uint32_t* timestamp_ms,
                                 uint32_t* frame_number) {
    return WithReplay(replay, [&](CReplayObj& object) -> int {
        // All five outputs are mandatory and tested before ReadFrame, so no frame is read that
        // could not be handed out in full.
        if (!frame || !length || !frame_type || !timestamp_ms || !frame_number) {
            return NETERR_INVALID_ARG;
        }
        NETSDK::CFrameAnswer::Frame read;
        const int result = object.ReadFrame(&read);
        // The outputs are set only on a result of 0; otherwise they keep their old values, so the
        // caller must look at the result first. The frame's bytes are not copied here: *frame is
        // the very pointer that ReadFrame supplied.
        if (result == 0) {
            *frame = read.data;
            *length = static_cast<int32_t>(read.length);
            *frame_type = read.type;
            *timestamp_ms = read.timestamp_ms;
            *frame_number = read.number;
        }
        return result;
    });
}
