// Exports of the live streams: preview, talk, serial and snapshot. Stream
// handles are checked against the live stream objects of their kind.
#include "netsdk/exports/channel_byte.h"
#include "netsdk/exports/export_guard.h"
#include "netsdk/exports/stream_start_stop.h"
#include "netsdk/olvnetsdk.h"
#include "netsdk/stream/picture_obj.h"
#include "netsdk/stream/preview_obj.h"
#include "netsdk/stream/serial_obj.h"
#include "netsdk/stream/talk_obj.h"

using NETSDK::CPictureObj;
using NETSDK::CPreviewObj;
using NETSDK::CSerialObj;
using NETSDK::CTalkObj;
using NETSDK::GuardExport;
using NETSDK::StartForm;

namespace {

// The start exports of every kind: the record is required and kept by SetInfo.
template <class T, class Info>
int Start(OLVNET_HANDLE session, const Info* info, OLVNET_HANDLE* handle, StartForm form) {
    // Has to come first, since the channel and version are read through info below, before SetInfo
    // sees the record.
    if (!info) {
        return NETERR_INVALID_ARG;
    }
    // Settled at compile time for each Info type: a record without a channel member drops this
    // branch entirely, so one template serves every kind of stream.
    if constexpr (requires { info->channel; }) {  // preview and snapshot
        if (!NETSDK::IsByteChannel(info->channel)) {
            return NETERR_INVALID_ARG;
        }
    }
    // The lambda captures the caller's pointer, not a copy of the record, so it may be run only
    // while the caller's record exists. StartStream gets the version separately, next to the form
    // that tells a plain start from an Ex one.
    return NETSDK::StartStream<T>(session, info->version, handle, form,
                                  [info](T& object) { return object.SetInfo(*info); });
}

// T appears in no parameter, so each export has to name it, while Info is deduced from the record
// pointer. The guard covers the checks in Start as well as StartStream, so an exception from
// either comes back as NETERR_EXCEPTION.
template <class T, class Info>
int GuardedStart(OLVNET_HANDLE session, const Info* info, OLVNET_HANDLE* handle, StartForm form) {
    return GuardExport(NETERR_EXCEPTION, [&] { return Start<T>(session, info, handle, form); });
}

// Talk and serial data: no reply awaited, the connected mark not checked.
template <class T, class Send>
int SendStreamData(OLVNET_HANDLE handle, const uint8_t* data, int32_t length, Send send) {
    return GuardExport(NETERR_EXCEPTION, [&]() -> int {
        // Held in a local until send has returned. A handle that yields no live T gives an empty
        // object, which the next test turns into NETERR_INVALID_ARG.
        auto object = NETSDK::AcquireStream<T>(handle);
        // Null data is accepted only with length 0, and such an empty send still reaches the
        // object. The negative test must precede the cast below, where -1 would become 4294967295.
        if (!object || length < 0 || (!data && length > 0)) {
            return NETERR_INVALID_ARG;
        }
        // send is a pointer to a member function picked by the export, which lets talk and serial
        // share the checks above; get() supplies the raw pointer that ->* needs.
        return (object.get()->*send)(data, static_cast<uint32_t>(length));
    });
}

// The stop exports of all four kinds end here. StopStream receives the handle alone, without the
// stream type that the start and send helpers name.
int Stop(OLVNET_HANDLE handle) {
    return GuardExport(NETERR_EXCEPTION, [&] { return NETSDK::StopStream(handle); });
}

}  // namespace

// The plain and Ex exports of a kind differ only in the StartForm they pass down; the record
// checks and the SetInfo step are the same for both.
OLVNET_API int OLVNET_StartPreview(OLVNET_HANDLE session, const NetPreviewInfo* info,
                                   OLVNET_HANDLE* preview) {
    return GuardedStart<CPreviewObj>(session, info, preview, StartForm::kPlain);
}

OLVNET_API int OLVNET_StartPreviewEx(OLVNET_HANDLE session, const NetPreviewInfo* info,
                                     OLVNET_HANDLE* preview) {
    return GuardedStart<CPreviewObj>(session, info, preview, StartForm::kEx);
}

OLVNET_API int OLVNET_StopPreview(OLVNET_HANDLE preview) {
    return Stop(preview);
}

OLVNET_API int OLVNET_ControlPreview(OLVNET_HANDLE preview, int32_t a, int32_t b, int32_t c) {
    return GuardExport(NETERR_EXCEPTION, [&] {
        // The values a, b and c reach the object unchanged; the one check made here is that the
        // handle leads to a live preview.
        auto object = NETSDK::AcquireStream<CPreviewObj>(preview);
        return object ? object->ControlPreview(a, b, c) : NETERR_INVALID_ARG;
    });
}

// A talk record takes no part in the channel test of Start, so a null record is the only thing
// refused before StartStream.
OLVNET_API int OLVNET_StartTalk(OLVNET_HANDLE session, const NetOpenInfo* info,
                                OLVNET_HANDLE* talk) {
    return GuardedStart<CTalkObj>(session, info, talk, StartForm::kPlain);
}

OLVNET_API int OLVNET_StartTalkEx(OLVNET_HANDLE session, const NetOpenInfo* info,
                                  OLVNET_HANDLE* talk) {
    return GuardedStart<CTalkObj>(session, info, talk, StartForm::kEx);
}

OLVNET_API int OLVNET_StopTalk(OLVNET_HANDLE talk) {
    return Stop(talk);
}

OLVNET_API int OLVNET_SendTalkData(OLVNET_HANDLE talk, const uint8_t* data, int32_t length) {
    // The type and the member function must name the same class: the type decides which handles
    // are accepted, the pointer what is called on the object.
    return SendStreamData<CTalkObj>(talk, data, length, &CTalkObj::SendTalkData);
}

// The shared empty function of the talk, serial and snapshot controls.
OLVNET_API int OLVNET_ControlTalk(OLVNET_HANDLE, int32_t) {
    return 0;
}

OLVNET_API int OLVNET_StartSerial(OLVNET_HANDLE session, const NetSerialInfo* info,
                                  OLVNET_HANDLE* serial) {
    return GuardedStart<CSerialObj>(session, info, serial, StartForm::kPlain);
}

OLVNET_API int OLVNET_StartSerialEx(OLVNET_HANDLE session, const NetSerialInfo* info,
                                    OLVNET_HANDLE* serial) {
    return GuardedStart<CSerialObj>(session, info, serial, StartForm::kEx);
}

OLVNET_API int OLVNET_StopSerial(OLVNET_HANDLE serial) {
    return Stop(serial);
}

OLVNET_API int OLVNET_ControlSerial(OLVNET_HANDLE serial, int32_t value) {
    // Returns 0 for whatever handle and value it is given, and sends nothing.
    return OLVNET_ControlTalk(serial, value);
}

OLVNET_API int OLVNET_SendSerialData(OLVNET_HANDLE serial, const uint8_t* data, int32_t length) {
    return SendStreamData<CSerialObj>(serial, data, length, &CSerialObj::SendSerialData);
}

// The snapshot record carries a channel, so Start refuses one that fails IsByteChannel before any
// stream is started.
OLVNET_API int OLVNET_StartPicture(OLVNET_HANDLE session, const NetPictureInfo* info,
                                   OLVNET_HANDLE* picture) {
    return GuardedStart<CPictureObj>(session, info, picture, StartForm::kPlain);
}

OLVNET_API int OLVNET_StartPictureEx(OLVNET_HANDLE session, const NetPictureInfo* info,
                                     OLVNET_HANDLE* picture) {
    return GuardedStart<CPictureObj>(session, info, picture, StartForm::kEx);
}

OLVNET_API int OLVNET_StopPicture(OLVNET_HANDLE picture) {
    return Stop(picture);
}

OLVNET_API int OLVNET_CapturePicture(OLVNET_HANDLE picture, int32_t first, int32_t second) {
    return GuardExport(NETERR_EXCEPTION, [&] {
        // Needs the handle of a snapshot stream that is still live; a preview handle does not
        // serve, because the lookup names CPictureObj. The two numbers are passed on as given.
        auto object = NETSDK::AcquireStream<CPictureObj>(picture);
        return object ? object->CapturePicture(first, second) : NETERR_INVALID_ARG;
    });
}

OLVNET_API int OLVNET_ControlPicture(OLVNET_HANDLE picture, int32_t value) {
    return OLVNET_ControlTalk(picture, value);
}
