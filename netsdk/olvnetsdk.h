/* The device network library's C interface: result codes, event codes and
 * records, callbacks, the device record and the media frame header, and the
 * OLVNET_* exports.
 *
 * Records are laid out in their documented field order with the natural
 * alignment of the platform; handles and user values are pointer-sized. Every
 * record handed to a callback, and every pointer inside it, is valid only
 * during that call. Events and data callbacks run on library threads (a
 * connection's receive thread, or the thread that logs in or out). */
#ifndef OLVNETSDK_H
#define OLVNETSDK_H

#include <stdint.h>

#ifdef __cplusplus
#define OLVNET_EXTERN extern "C"
#else
#define OLVNET_EXTERN extern
#endif
#define OLVNET_API OLVNET_EXTERN __attribute__((visibility("default")))

/* Result codes: 0 is success; the library's own codes follow; any other
 * non-zero value is a device's result passed through unchanged. */
typedef enum NetResult {
    NET_OK = 0,
    NETERR_BAD_INPUT = (int)0x80008f01,
    NETERR_NO_MEMORY = (int)0x80008f02,
    NETERR_NO_CALLBACK = (int)0x80008f03,
    NETERR_CONNECT = (int)0x80008f04,
    NETERR_SEND = (int)0x80008f05,
    NETERR_TIMEOUT = (int)0x80008f06,
    NETERR_BAD_MESSAGE = (int)0x80008f07,
    NETERR_INVALID_ARG = (int)0x80008f08,
    NETERR_TOO_MANY_USERS = (int)0x80008f0a,
    NETERR_BAD_CREDENTIALS = (int)0x80008f0b,
    NETERR_NO_PERMISSION = (int)0x80008f0c,
    NETERR_EXCEPTION = (int)0x80008f0e,
    NETERR_BAD_XML = (int)0x80008f0f,
    NETERR_FILE_OPEN = (int)0x80008f10,
    NETERR_BUFFER_TOO_SMALL = (int)0x80008f11,
    NETERR_FILE_SHORT = (int)0x80008f12,
    NETERR_FILE_FORMAT = (int)0x80008f14,
    NETERR_BAD_MAGIC = (int)0x80008f64,
    NETERR_NOT_CONNECTED = (int)0x80008f66,
    NETERR_NO_LOGON = (int)0x80008f67,
    NETERR_NO_ANSWER = (int)0x80008f6a,
    NETERR_BUSY = (int)0x80008f6b,
    /* discovery: the adapter list could not be read, or the search has no listener */
    NETERR_NO_ADAPTERS = -1,
    /* discovery: no endpoint could be opened on the given local address */
    NETERR_NO_LOCAL_ENDPOINT = -2
} NetResult;

/* Event types, the first argument of NetEventCallback. */
typedef enum NetEventType {
    NETEVENT_LOGON_CONNECTED = 2,
    NETEVENT_LOGON_DISCONNECTED = 3,
    NETEVENT_PREVIEW_CONNECTED = 4,
    NETEVENT_PREVIEW_DISCONNECTED = 5,
    NETEVENT_TALK_CONNECTED = 6,
    NETEVENT_TALK_DISCONNECTED = 7,
    NETEVENT_REPLAY_CONNECTED = 8,
    NETEVENT_REPLAY_DISCONNECTED = 9,
    NETEVENT_PICTURE_CONNECTED = 10,
    NETEVENT_PICTURE_DISCONNECTED = 11,
    NETEVENT_SERIAL_CONNECTED = 12,
    NETEVENT_SERIAL_DISCONNECTED = 13,
    NETEVENT_ALARM = 16,
    NETEVENT_PUSH_DATA = 17,
    NETEVENT_RECORD_FILE = 19,
    NETEVENT_SEARCH_RESULT = 20,
    NETEVENT_UPGRADE = 21,
    NETEVENT_PUSH_REPORT = 22,
    NETEVENT_REPLAY_NOTICE = 23,
    NETEVENT_PUSH_PAIR = 24,
    NETEVENT_MODULE_MESSAGE = 25,
    NETEVENT_RECORD_SEGMENT = 26,
    NETEVENT_SEARCH_RESULT_XML = 27
} NetEventType;

typedef void* OLVNET_HANDLE;

/* The device record of a login reply, kept unchanged: 292 bytes. */
typedef struct NetDeviceInfo {
    uint8_t device_defined[60];
    char device_id[16]; /* not necessarily terminated */
    char version[212];  /* "V1.0.4.3-build:20250717000000"; not necessarily terminated */
    uint32_t session_id;
} NetDeviceInfo;

/* The first 40 bytes of an alarm push, as the device sent them. */
typedef struct NetAlarmInfo {
    uint8_t reserved0[8];
    uint8_t alarm_type;
    uint8_t reserved9[3];
    uint16_t channel;
    uint8_t reserved14[2];
    uint8_t state; /* non-zero: alarm active */
    uint8_t reserved17[23];
} NetAlarmInfo;

/* The first 40 bytes of every module message, passed on unchanged. */
typedef struct NetModuleHeader {
    uint8_t bytes[40];
} NetModuleHeader;

/* Device id fields hold the first 15 characters of the device identifier,
 * NUL-terminated; host fields the session's host text, at most 63 characters. */

typedef struct NetObjectEvent { /* events 2, 3 and the stream connected/disconnected events */
    OLVNET_HANDLE handle;
    char device_id[16];
    char host[64];
    uint16_t port;
    uint16_t unused;
    void* user;
} NetObjectEvent;

typedef struct NetAlarmEvent { /* event 16 */
    OLVNET_HANDLE session;
    char device_id[16];
    NetAlarmInfo alarm;
    char host[64];
    uint16_t port;
    uint16_t unused;
    void* user;
} NetAlarmEvent;

typedef struct NetPushDataEvent { /* event 17 */
    OLVNET_HANDLE session;
    char device_id[16];
    char host[64];
    void* user;
    const uint8_t* data;
    uint32_t length;
    uint16_t port;
    uint16_t unused;
} NetPushDataEvent;

typedef struct NetPushReportEvent { /* event 22 */
    OLVNET_HANDLE session;
    char device_id[16];
    uint8_t report[40];
    const uint8_t* tail;
    uint32_t tail_length;
    char host[64];
    uint16_t port;
    uint16_t unused;
    void* user;
} NetPushReportEvent;

typedef struct NetPushPairEvent { /* event 24 */
    OLVNET_HANDLE session;
    char device_id[16];
    char host[64];
    uint16_t port;
    uint16_t unused;
    uint32_t first;  /* low 16 bits of the payload's first u32 */
    uint32_t second; /* its high 16 bits */
    void* user;
} NetPushPairEvent;

typedef struct NetModuleEvent { /* event 25 */
    OLVNET_HANDLE session;
    char device_id[16];
    char host[64];
    uint16_t port;
    uint16_t unused;
    NetModuleHeader header;
    const uint8_t* data;
    uint32_t data_length;
    void* user;
} NetModuleEvent;

typedef struct NetUpgradeEvent { /* event 21 */
    OLVNET_HANDLE session;
    char device_id[16];
    void* user;
    uint32_t percent; /* status 2 */
    uint32_t total;   /* status 1: image size + 24 */
    uint32_t sent;    /* status 1 */
    uint32_t result;  /* status 0: the device's final value */
    int32_t status;   /* 1 sent, 2 percent, 0 finished, -1 connection lost, else an error */
} NetUpgradeEvent;

/* The 28-byte header in front of every media block of the device streams. */
typedef struct DeviceFrameHeader {
    uint16_t marker;    /* 0x727a */
    uint8_t frame_type; /* bits 0-6; bit 7 is not interpreted */
    uint8_t reserved3;
    uint32_t frame_number;
    uint32_t timestamp_ms;
    uint32_t seconds; /* since 1970-01-01 00:00 UTC */
    uint8_t codec;
    uint8_t reserved17;
    union {
        uint16_t width;
        struct {
            uint8_t channels;
            uint8_t bits_per_sample;
        } audio;
    } format;
    union {
        uint16_t height;
        uint16_t sample_rate;
    } size;
    uint8_t frame_rate;
    uint8_t reserved23;
    uint32_t payload_length;
} DeviceFrameHeader;

/* Event callback: type and record; the result is ignored. */
typedef int (*NetEventCallback)(uint32_t type, void* record);

/* Answers a device's module query. On entry *answer holds 65536 bytes and
 * *answer_length is 65536; write the answer there, set its length (at most
 * 65536) and leave the pointer as it is. Returns the answer's result. */
typedef int (*NetModuleCallback)(NetModuleHeader* header, uint8_t* data, int32_t length,
                                 uint8_t** answer, int32_t* answer_length);

/* Application, events and run parameters. window is the event window's
 * handle in the window system; each event is sent to it as (message, type,
 * record pointer) and handled before the raising operation goes on. */
OLVNET_API int OLVNET_SetEventMsg(void* window, uint32_t message);
OLVNET_API int OLVNET_SetEventCallback(NetEventCallback callback);
OLVNET_API int OLVNET_SetEventCallbackEx(uint32_t index, NetEventCallback callback);
OLVNET_API int OLVNET_EnableReconnect(int32_t enable, int32_t period);
OLVNET_API int OLVNET_SetRunParam(int32_t connect_timeout_ms, int32_t reply_wait_ms,
                                  int32_t report_connected);
OLVNET_API int OLVNET_SetRunParamEx(uint32_t type, int32_t value);
OLVNET_API void OLVNET_FreeBuffer(void* buffer);
OLVNET_API int OLVNET_SetModuleServerMsgCallback(NetModuleCallback callback);

/* Login sessions. The three logins take the same arguments: the device's
 * host name or address and port, user and password (at most 31 bytes each,
 * the host at most 127; longer is NETERR_INVALID_ARG), an option value for
 * the login request, a user value that the session's event records carry,
 * and where the session handle goes. They differ in:
 *   OLVNET_Login        the credentials go masked; a failed login answers its
 *                       code and gives no session;
 *   OLVNET_Login_Plain  as OLVNET_Login, the credentials going as they are;
 *   OLVNET_LoginEx      the credentials go masked; the session is given also
 *                       when the login fails (with the code), and it logs in
 *                       again by itself, restarting its streams, whenever its
 *                       connection is lost (OLVNET_EnableReconnect), until
 *                       OLVNET_Logout.
 * OLVNET_Logout (or OLVNET_FreeAllLogin) ends every session given. */
OLVNET_API int OLVNET_Login(const char* host, int32_t port, const char* user, const char* password,
                            uint32_t option, void* user_value, OLVNET_HANDLE* session);
OLVNET_API int OLVNET_LoginEx(const char* host, int32_t port, const char* user,
                              const char* password, uint32_t option, void* user_value,
                              OLVNET_HANDLE* session);
OLVNET_API int OLVNET_Login_Plain(const char* host, int32_t port, const char* user,
                                  const char* password, uint32_t option, void* user_value,
                                  OLVNET_HANDLE* session);
OLVNET_API int OLVNET_Logout(OLVNET_HANDLE session);
OLVNET_API int OLVNET_FreeAllLogin(void);
OLVNET_API int OLVNET_GetServerInfo(OLVNET_HANDLE session, uint8_t* info168);
OLVNET_API int OLVNET_GetDeviceInfo(OLVNET_HANDLE session, NetDeviceInfo* info);
OLVNET_API void OLVNET_RefreshReconn(OLVNET_HANDLE session);
OLVNET_API int OLVNET_ControlLogin(OLVNET_HANDLE session, int32_t enable);

/* ---- Streams: live preview, talk, serial, snapshot, replay and record search ---- */

/* Data callbacks run on the stream's receive thread; the data is valid only
 * during the call. Results are ignored. */
typedef int (*NetPreviewDataCallback)(OLVNET_HANDLE preview, uint32_t channel, uint32_t stream,
                                      const uint8_t* block, int32_t length, void* user);
typedef int (*NetTalkDataCallback)(OLVNET_HANDLE talk, const uint8_t* data, int32_t length,
                                   void* user);
typedef int (*NetSerialDataCallback)(OLVNET_HANDLE serial, uint32_t port, const uint8_t* data,
                                     int32_t length, void* user);
/* first, second, third: bytes 0-2 of the answer's 4-byte prefix. */
typedef int (*NetPictureDataCallback)(OLVNET_HANDLE picture, uint32_t first, uint32_t second,
                                      uint32_t third, const uint8_t* picture_data, int32_t length,
                                      void* user);
/* kind 0: command 201 (value 100); 1: a replayed frame block (204); 2: command 205. */
typedef int (*NetReplayDataCallback)(OLVNET_HANDLE replay, int32_t kind, const uint8_t* data,
                                     int32_t length, void* user, int32_t value);

/* Start records; version must be 1. A channel travels in one byte wherever a
 * request carries it (preview, snapshot, record search and play, tour start, stop
 * and query, track, key frame): above 255 it is refused with NETERR_INVALID_ARG. */
typedef struct NetPreviewInfo {
    uint16_t channel;
    uint8_t stream;
    uint8_t option_a; /* each option is sent as 1 when exactly 1, else 0 */
    uint8_t option_b;
    uint8_t option_c;
    uint8_t unused6[2];
    uint16_t version;
    uint16_t unused10;
    NetPreviewDataCallback callback; /* may be null */
    void* user;
} NetPreviewInfo;

typedef struct NetOpenInfo { /* talk and replay */
    uint16_t version;
    uint16_t unused2;
    void* callback; /* NetTalkDataCallback or NetReplayDataCallback; may be null */
    void* user;
} NetOpenInfo;

typedef struct NetSerialInfo {
    uint16_t port;
    uint16_t version;
    NetSerialDataCallback callback; /* may be null */
    uint32_t unused;
    void* user;
} NetSerialInfo;

typedef struct NetPictureInfo {
    uint16_t channel;
    uint16_t version;
    uint32_t unused4;
    NetPictureDataCallback callback; /* may be null */
    void* user;
} NetPictureInfo;

/* Recording time: year - 1900, month 1-12, day, 0, and
 * hour | minute << 8 | second << 16. */
typedef struct NetRecordTime {
    uint8_t year;
    uint8_t month;
    uint8_t day;
    uint8_t zero;
    uint32_t clock;
} NetRecordTime;

/* One item of a search answer (and the query of a search or play request). */
typedef struct NetRecordItem {
    uint8_t channel;
    uint8_t stream;
    uint16_t record_type;
    uint32_t value;
    uint8_t last; /* non-zero on an answer's last item */
    uint8_t source;
    uint16_t zero;
    NetRecordTime begin;
    NetRecordTime end;
} NetRecordItem;

/* Stream events. Without a parent session, device id, host and port are zero. */
typedef struct NetPreviewEvent { /* events 4, 5 */
    OLVNET_HANDLE handle;
    char device_id[16];
    uint16_t channel;
    uint16_t stream;
    char host[64];
    uint16_t port;
    uint16_t unused;
    void* user;
} NetPreviewEvent;

typedef struct NetSerialEvent { /* events 12, 13 */
    OLVNET_HANDLE handle;
    char device_id[16];
    uint16_t serial_port;
    char host[64];
    uint16_t port;
    void* user;
} NetSerialEvent;

typedef struct NetRecordFileEvent { /* event 19, one per item of a record-file search */
    OLVNET_HANDLE handle;
    char device_id[16];
    uint32_t record_type;
    uint16_t channel;
    uint16_t stream;
    NetRecordTime begin;
    NetRecordTime end;
    uint32_t value;
    uint8_t unused[260];
    uint32_t last;
    char host[64];
    uint16_t port;
    uint16_t unused2;
    void* user;
} NetRecordFileEvent;

typedef struct NetRecordSegmentEvent { /* event 26, one per item of a segment search */
    OLVNET_HANDLE handle;
    char device_id[16];
    uint32_t record_type;
    uint16_t channel;
    uint16_t stream;
    NetRecordTime begin;
    NetRecordTime end;
    uint32_t last;
    char host[64];
    uint16_t port;
    uint16_t unused;
    void* user;
} NetRecordSegmentEvent;
/* Talk, picture and replay connected/disconnected events and the replay
 * notice (23) carry a NetObjectEvent. */

/* Live preview. */
OLVNET_API int OLVNET_StartPreview(OLVNET_HANDLE session, const NetPreviewInfo* info,
                                   OLVNET_HANDLE* preview);
OLVNET_API int OLVNET_StartPreviewEx(OLVNET_HANDLE session, const NetPreviewInfo* info,
                                     OLVNET_HANDLE* preview);
OLVNET_API int OLVNET_StopPreview(OLVNET_HANDLE preview);
OLVNET_API int OLVNET_ControlPreview(OLVNET_HANDLE preview, int32_t a, int32_t b, int32_t c);

/* Talk, serial and snapshot channels. */
OLVNET_API int OLVNET_StartTalk(OLVNET_HANDLE session, const NetOpenInfo* info,
                                OLVNET_HANDLE* talk);
OLVNET_API int OLVNET_StartTalkEx(OLVNET_HANDLE session, const NetOpenInfo* info,
                                  OLVNET_HANDLE* talk);
OLVNET_API int OLVNET_StopTalk(OLVNET_HANDLE talk);
OLVNET_API int OLVNET_SendTalkData(OLVNET_HANDLE talk, const uint8_t* data, int32_t length);
OLVNET_API int OLVNET_ControlTalk(OLVNET_HANDLE talk, int32_t value);
OLVNET_API int OLVNET_StartSerial(OLVNET_HANDLE session, const NetSerialInfo* info,
                                  OLVNET_HANDLE* serial);
OLVNET_API int OLVNET_StartSerialEx(OLVNET_HANDLE session, const NetSerialInfo* info,
                                    OLVNET_HANDLE* serial);
OLVNET_API int OLVNET_StopSerial(OLVNET_HANDLE serial);
OLVNET_API int OLVNET_ControlSerial(OLVNET_HANDLE serial, int32_t value);
OLVNET_API int OLVNET_SendSerialData(OLVNET_HANDLE serial, const uint8_t* data, int32_t length);
OLVNET_API int OLVNET_StartPicture(OLVNET_HANDLE session, const NetPictureInfo* info,
                                   OLVNET_HANDLE* picture);
OLVNET_API int OLVNET_StartPictureEx(OLVNET_HANDLE session, const NetPictureInfo* info,
                                     OLVNET_HANDLE* picture);
OLVNET_API int OLVNET_StopPicture(OLVNET_HANDLE picture);
OLVNET_API int OLVNET_CapturePicture(OLVNET_HANDLE picture, int32_t first, int32_t second);
OLVNET_API int OLVNET_ControlPicture(OLVNET_HANDLE picture, int32_t value);

/* Replay, download and record search. A frame handed out by
 * OLVNET_ReadAVData belongs to the replay and stays valid until the next
 * read on it or its close; an empty answer hands out a null frame of length 0. */
OLVNET_API int OLVNET_OpenReplay(OLVNET_HANDLE session, const NetOpenInfo* info,
                                 OLVNET_HANDLE* replay);
OLVNET_API int OLVNET_CloseReplay(OLVNET_HANDLE replay);
OLVNET_API int OLVNET_SearchRecordFile(OLVNET_HANDLE replay, int32_t channel, int32_t stream,
                                       const NetRecordTime* begin, const NetRecordTime* end,
                                       int32_t record_type, int32_t source);
OLVNET_API int OLVNET_SearchRecordAlarmTimeSegment(OLVNET_HANDLE replay, int32_t channel,
                                                   int32_t stream, const NetRecordTime* begin,
                                                   const NetRecordTime* end, int32_t record_type,
                                                   int32_t source);
OLVNET_API int OLVNET_PlayFile(OLVNET_HANDLE replay, int32_t channel, int32_t stream,
                               const NetRecordTime* begin, const NetRecordTime* end,
                               int32_t record_type, int32_t source);
OLVNET_API int OLVNET_PlayFileEx(OLVNET_HANDLE replay, int32_t channel, int32_t stream,
                                 const NetRecordTime* begin, const NetRecordTime* end,
                                 int32_t record_type, int32_t source);
OLVNET_API int OLVNET_PauseFile(OLVNET_HANDLE replay, uint32_t value);
OLVNET_API int OLVNET_SpeedFile(OLVNET_HANDLE replay, uint32_t value);
OLVNET_API int OLVNET_SeekFile(OLVNET_HANDLE replay, const NetRecordTime* time, int32_t flag);
OLVNET_API int OLVNET_StepFile(OLVNET_HANDLE replay, int32_t first, int32_t second);
OLVNET_API int OLVNET_StopFile(OLVNET_HANDLE replay);
OLVNET_API int OLVNET_ReadAVData(OLVNET_HANDLE replay, const uint8_t** frame, int32_t* length,
                                 uint16_t* frame_type, uint32_t* timestamp_ms,
                                 uint32_t* frame_number);
/* ---- end of streams ---- */

/* ---- Configuration, PTZ, maintenance, logs and files ----------------------
 * In/out lengths give the capacity of the caller's buffer and receive the
 * length of the device's reply; a reply larger than the buffer ends the
 * request with NETERR_BUFFER_TOO_SMALL and the length it needs. Buffers the
 * library hands out are freed with OLVNET_FreeBuffer. Negative lengths and
 * counts, and null pointers with a positive length, are NETERR_INVALID_ARG. */

/* The payload of PTZ command 705: 24 bytes. */
typedef struct NetPtzCommand {
    uint8_t address;
    uint8_t channel;
    uint8_t marker; /* 0xFF */
    uint8_t command;
    uint8_t data1;
    uint8_t data2;
    uint8_t reserved[18];
} NetPtzCommand;

/* The rectangle of a 3D positioning request: 44 bytes. Sizes and offsets in
 * ten-thousandths of the window; zoom_out 1 for a rectangle drawn right to left. */
typedef struct NetPtz3DRequest {
    uint16_t width;
    uint16_t height;
    int32_t x;
    int32_t y;
    uint8_t zoom_out;
    uint8_t reserved[31];
} NetPtz3DRequest;

/* A preset record, sent unchanged with commands 410 and 411: 52 bytes. */
typedef struct NetPtzPresetRecord {
    uint8_t device_defined[32];
    uint8_t address;
    uint8_t channel;
    uint8_t marker; /* 0xFF */
    uint8_t preset;
    uint8_t reserved[16];
} NetPtzPresetRecord;

/* A tour point: 8 bytes; the library sets byte 0 (1 add, 0 remove). */
typedef struct NetPtzTourPoint {
    uint8_t action;
    uint8_t device_defined[7];
} NetPtzTourPoint;

/* An absolute PTZ position, device-defined: 40 bytes. */
typedef struct NetPtzPosition {
    uint8_t bytes[40];
} NetPtzPosition;

/* Configuration. */
OLVNET_API int OLVNET_GetServerConfig(OLVNET_HANDLE session, uint32_t type, void* buffer,
                                      int32_t* length, uint32_t channel);
OLVNET_API int OLVNET_SetServerConfig(OLVNET_HANDLE session, uint32_t type, const void* data,
                                      int32_t length, uint32_t channel);
OLVNET_API int OLVNET_GetServerMultiConfig(OLVNET_HANDLE session, const void* request,
                                           int32_t request_length, void* buffer, int32_t* length);
OLVNET_API int OLVNET_SetServerMultiConfig(OLVNET_HANDLE session, const void* data, int32_t length);
OLVNET_API int OLVNET_GetServerCapability(OLVNET_HANDLE session, const void* request,
                                          int32_t request_length, void* buffer, int32_t* length);
OLVNET_API int OLVNET_GetServerCapabilityV20(OLVNET_HANDLE session, const void* request,
                                             int32_t request_length, void* buffer, int32_t* length);
/* The reply overwrites data (at most length bytes). */
OLVNET_API int OLVNET_VerifyParam(OLVNET_HANDLE session, uint32_t kind, void* data, int32_t length,
                                  uint32_t value);
OLVNET_API int OLVNET_IOCtrl(OLVNET_HANDLE session, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
OLVNET_API int OLVNET_GetCalibration(OLVNET_HANDLE session, uint8_t** buffer, int32_t* length);
OLVNET_API int OLVNET_GetVideoMediaInfo(OLVNET_HANDLE session, int32_t channel, int32_t stream,
                                        void* buffer, int32_t* length, uint32_t value);
/* The reply goes into the buffer *reply points to, capacity *reply_length. */
OLVNET_API int OLVNET_SendModuleMsg(OLVNET_HANDLE session, NetModuleHeader header, const void* data,
                                    int32_t data_length, uint8_t** reply, int32_t* reply_length);

/* PTZ. */
OLVNET_API int OLVNET_PTZControl(OLVNET_HANDLE session, const NetPtzCommand* command);
OLVNET_API int OLVNET_PTZPreset(OLVNET_HANDLE session, int32_t action,
                                const NetPtzPresetRecord* record);
OLVNET_API int OLVNET_QueryPreset(OLVNET_HANDLE session, void* buffer, int32_t* length,
                                  uint32_t value);
OLVNET_API int OLVNET_PTZTour(OLVNET_HANDLE session, int32_t type, int32_t channel, int32_t tour,
                              int32_t point, const NetPtzTourPoint* record);
OLVNET_API int OLVNET_QueryTour(OLVNET_HANDLE session, void* buffer, uint32_t* length,
                                int32_t channel, int32_t tour);
OLVNET_API int OLVNET_PTZTrack(OLVNET_HANDLE session, int32_t type, int32_t channel, int32_t track);
OLVNET_API int OLVNET_Ball3DCtrl(OLVNET_HANDLE session, const NetPtz3DRequest* request,
                                 uint32_t value);
OLVNET_API int OLVNET_PTZGetPosition(OLVNET_HANDLE session, NetPtzPosition* record);
OLVNET_API int OLVNET_PTZSetPosition(OLVNET_HANDLE session, const NetPtzPosition* record);

/* Maintenance, logs and files. begin and end of OLVNET_SearchLog point to
 * 8-byte record times (end may be null). */
OLVNET_API int OLVNET_Reboot(OLVNET_HANDLE session);
OLVNET_API int OLVNET_ToDefaultParam(OLVNET_HANDLE session);
OLVNET_API int OLVNET_ToDefaultParamEx(OLVNET_HANDLE session, const uint32_t* items, int32_t count,
                                       uint32_t value);
OLVNET_API int OLVNET_ForceKeyFrame(OLVNET_HANDLE session, int32_t channel, int32_t stream);
OLVNET_API int OLVNET_FormatSDCard(OLVNET_HANDLE session, uint32_t card);
OLVNET_API int OLVNET_GetSDCardInfo(OLVNET_HANDLE session, uint32_t value, uint32_t* first,
                                    uint32_t* second);
OLVNET_API int OLVNET_ManufactureTest(OLVNET_HANDLE session, uint32_t a, uint32_t b, uint32_t c,
                                      uint32_t d);
OLVNET_API int OLVNET_SetFactoryMode(OLVNET_HANDLE session);
OLVNET_API int OLVNET_SetWriteLogLevel(OLVNET_HANDLE session, uint32_t level);
OLVNET_API int OLVNET_SearchLog(OLVNET_HANDLE session, int32_t type, const void* begin,
                                const void* end, uint8_t** buffer, int32_t* length);
OLVNET_API int OLVNET_CheckRemoteUser(OLVNET_HANDLE session, const char* user, const char* password,
                                      int32_t unused1, int32_t unused2);
OLVNET_API int OLVNET_UploadFile(OLVNET_HANDLE session, const char* path, const char* name,
                                 int32_t value);
/* Answers that come back in pieces, assembled into one buffer. */
OLVNET_API int OLVNET_DownloadFile(OLVNET_HANDLE session, const char* path, uint8_t** buffer,
                                   int32_t* length, int32_t unused);
OLVNET_API int OLVNET_RealTimeCmd(OLVNET_HANDLE session, const char* command, uint8_t** buffer,
                                  int32_t* length, int32_t unused);
OLVNET_API int OLVNET_GetYuvData(OLVNET_HANDLE session, int32_t a, int32_t b, int32_t c,
                                 uint8_t** buffer, int32_t* length, int32_t unused);
/* ---- end of configuration, PTZ, maintenance, logs and files -------------- */

/* ---- Reconnection, firmware upgrade, LAN discovery and broadcast configuration ---- */

/* A device found by discovery, filled from the attributes of its answer. Texts are
 * NUL-terminated; MAC addresses are six bytes; the user value is the search's. */
typedef struct NetSearchDeviceInfo {
    char device_id[16];        /* DeviceId */
    char device_name[32];      /* DeviceName */
    char serial_number[32];    /* SN */
    char software_version[48]; /* SoftwareVer */
    char machine_type[48];     /* MachineType */
    uint16_t http_port;        /* HttpPort */
    uint16_t device_type;      /* DeviceType */
    uint16_t port;             /* Port: the device's TCP port for logins */
    uint16_t update_port;      /* UpdatePort */
    void* user;                /* the user value of the search */
    char device_ip[16];        /* DeviceIp */
    char gateway[16];          /* Gateway */
    char submask[16];          /* Submask */
    char dns1[16];             /* DNS1 */
    char dns2[16];             /* DNS2 */
    uint8_t dhcp1;             /* DHCP1: address by DHCP */
    uint8_t dhcp2;             /* DHCP2: DNS servers by DHCP */
    uint8_t mac[6];            /* MacAddress */
    uint8_t origin_mac[6];     /* OriginMacAddress */
    uint8_t factory_flag;      /* FactoryFlag */
    uint8_t all_subnet_onvif;  /* AllSubNetOnvif */
    char machine_info[48];     /* MachineInfo */
    uint32_t running_time;     /* RunningTime */
    char af_version[64];       /* AFVer */
    uint32_t external_type;    /* ExternalType */
    char ptz_type_name[32];    /* PtzTypeName */
    uint16_t face_type;        /* FaceType */
    uint8_t channel_count;     /* ChannelNum */
    uint8_t inner_video_in;    /* InnerVideoIn */
    uint8_t stitch_mode;       /* IsStitchMode */
    uint8_t nic;               /* Nic */
    uint8_t wifi_mac[6];       /* WifiMac */
    uint8_t reserved[256];
} NetSearchDeviceInfo;

typedef struct NetDiscoveryXmlEvent { /* event 27 */
    const char* xml;                  /* the answer's XML text, NUL-terminated */
    void* user;                       /* the user value of the search */
} NetDiscoveryXmlEvent;

/* Firmware upgrade of a session; progress and outcome arrive as NETEVENT_UPGRADE. */
OLVNET_API int OLVNET_Update(OLVNET_HANDLE session, const char* image_path, void* user_value);
OLVNET_API int OLVNET_UpdateMemory(OLVNET_HANDLE session, const uint8_t* image, int32_t length,
                                   void* user_value);
OLVNET_API int OLVNET_IngoreUpdateReboot(OLVNET_HANDLE session);

/* Discovery: answers arrive as NETEVENT_SEARCH_RESULT (NetSearchDeviceInfo) or, with the
 * raw-XML switch, NETEVENT_SEARCH_RESULT_XML. local_address null: every adapter. */
OLVNET_API int OLVNET_StartSearchDevice(const char* local_address, int32_t duration_ms,
                                        int32_t resend_ms, int32_t raw_xml, int32_t report_repeats,
                                        void* user_value);
OLVNET_API int OLVNET_StartSearchDeviceV2(const char* local_address, int32_t duration_ms,
                                          int32_t resend_ms, int32_t raw_xml,
                                          int32_t report_repeats, void* user_value);
OLVNET_API int OLVNET_StopSearchDevice(void);

/* Broadcast configuration of the device named by the record's MAC address. The two
 * int32_t arguments are reserved. V2: the body is encrypted. */
OLVNET_API int OLVNET_ConfigDevice(int32_t reserved1, int32_t reserved2,
                                   const NetSearchDeviceInfo* device);
OLVNET_API int OLVNET_ConfigDeviceV2(int32_t reserved1, int32_t reserved2,
                                     const NetSearchDeviceInfo* device);
OLVNET_API int OLVNET_ConfigDeviceEx(const char* local_address, int32_t reserved1,
                                     int32_t reserved2, const NetSearchDeviceInfo* device);
OLVNET_API int OLVNET_ConfigDeviceExV2(const char* local_address, int32_t reserved1,
                                       int32_t reserved2, const NetSearchDeviceInfo* device);
OLVNET_API int OLVNET_RebootBroadcast(int32_t reserved1, int32_t reserved2,
                                      const NetSearchDeviceInfo* device);
OLVNET_API int OLVNET_RebootBroadcastV2(int32_t reserved1, int32_t reserved2,
                                        const NetSearchDeviceInfo* device);
OLVNET_API int OLVNET_ToDefaultParamBroadcast(int32_t reserved1, int32_t reserved2,
                                              const NetSearchDeviceInfo* device);
OLVNET_API int OLVNET_ToDefaultParamBroadcastV2(int32_t reserved1, int32_t reserved2,
                                                const NetSearchDeviceInfo* device);

/* ---- end of reconnection, upgrade and discovery ---- */

#endif /* OLVNETSDK_H */
