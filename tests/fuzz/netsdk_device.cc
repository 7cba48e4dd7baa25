// The network library's receive side against a scripted device: a login,
// then up to 48 operations chosen by the input (requests with caller and
// library buffers, answers in pieces, live, talk, serial, snapshot and replay
// streams with their data, record searches, frame reads, unasked turns that
// carry pushes and media), then the logout. Every reply, push, piece and
// stream block goes through the real framing of a connection.
//
// Input: u8 login form (bit 0: masked credentials), then the script that
// scripted_device.h describes, with an operation before each library call:
// u8 code (modulo 8: 0 an unasked turn, which reads a u32 connection choice;
// 1 configuration, 2 answers in pieces, 3 a stream start, 4 and 5 replay, 6
// stream control or stop, 7 session queries), then unless 0 the arguments
// (u8 which, u8 a, u8 b, u8 c, u32 value) and the sized runs the call sends.
#include <cstring>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "netsdk/session/net_app.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/scripted_device.h"

namespace {

using fuzz::InputReader;
using fuzz::touch;

// Caps the loop in the entry point, so a long input cannot stretch one run without limit; a short
// input ends the loop earlier.
constexpr int kMaxOperations = 48;
// How long a search waits for each answer: ample for the answers that the
// scripted device hands over from its own thread.
constexpr int32_t kSearchWaitMs = 20;
// Caller buffers get value % 4096 + 1 bytes, so 1 to 4096: a value of 4095 gives the largest, 4096
// wraps round to a single byte, and the size is never zero.
constexpr int32_t kMaxCallerBuffer = 4096;

// Each device text of an event record must end inside its field.
template <size_t N>
void CheckText(const char (&field)[N]) {
    // The template takes the array by reference, so N is the field's declared size and the search
    // stays inside it. A text that fills all N bytes without a zero aborts the run.
    if (!std::memchr(field, 0, N)) {
        std::abort();
    }
}

// One callback takes all events, and the type alone decides which struct the record is cast to.
// Pointer and length pairs are read in full and text fields are checked for their end, so a wrong
// length or a missing terminator shows up here rather than passing unnoticed.
int OnEvent(uint32_t type, void* record) {
    switch (type) {
        case NETEVENT_ALARM: {
            const auto* event = static_cast<NetAlarmEvent*>(record);
            CheckText(event->device_id);
            CheckText(event->host);
            break;
        }
        case NETEVENT_PUSH_DATA: {
            const auto* event = static_cast<NetPushDataEvent*>(record);
            touch(event->data, event->length);
            CheckText(event->device_id);
            break;
        }
        case NETEVENT_PUSH_REPORT: {
            const auto* event = static_cast<NetPushReportEvent*>(record);
            touch(event->tail, event->tail_length);
            CheckText(event->device_id);
            break;
        }
        case NETEVENT_MODULE_MESSAGE: {
            const auto* event = static_cast<NetModuleEvent*>(record);
            touch(event->data, event->data_length);
            CheckText(event->device_id);
            break;
        }
        case NETEVENT_RECORD_FILE:
            touch(record, sizeof(NetRecordFileEvent));
            CheckText(static_cast<NetRecordFileEvent*>(record)->device_id);
            break;
        case NETEVENT_RECORD_SEGMENT:
            touch(record, sizeof(NetRecordSegmentEvent));
            CheckText(static_cast<NetRecordSegmentEvent*>(record)->device_id);
            break;
        case NETEVENT_UPGRADE:
            touch(record, sizeof(NetUpgradeEvent));
            break;
        case NETEVENT_PUSH_PAIR:
            touch(record, sizeof(NetPushPairEvent));
            break;
        // Both preview events carry the same record type, and so do the two serial events below.
        case NETEVENT_PREVIEW_CONNECTED:
        case NETEVENT_PREVIEW_DISCONNECTED:
            CheckText(static_cast<NetPreviewEvent*>(record)->device_id);
            break;
        case NETEVENT_SERIAL_CONNECTED:
        case NETEVENT_SERIAL_DISCONNECTED:
            CheckText(static_cast<NetSerialEvent*>(record)->host);
            break;
        // Any type without a case of its own is read as a NetObjectEvent. An event with another
        // record layout therefore needs a case above, or this branch would read the wrong fields.
        default: {
            const auto* event = static_cast<NetObjectEvent*>(record);
            CheckText(event->device_id);
            CheckText(event->host);
            break;
        }
    }
    return 0;
}

// Answers a module query by echoing the start of its data. The callback writes through *answer
// without setting it, so the caller must supply room for 64 bytes there.
int OnModuleQuery(NetModuleHeader* header, uint8_t* data, int32_t length, uint8_t** answer,
                  int32_t* answer_length) {
    touch(header, sizeof *header);
    touch(data, static_cast<size_t>(length));
    // A query of 200 bytes gets 64 back, one of 10 gets all 10. The length must not be negative,
    // since the casts to size_t would make it huge.
    const int32_t n = std::min<int32_t>(length, 64);
    std::memcpy(*answer, data, static_cast<size_t>(n));
    *answer_length = n;
    return 0;
}

int OnPreview(OLVNET_HANDLE, uint32_t, uint32_t, const uint8_t* block, int32_t length, void*) {
    touch(block, static_cast<size_t>(length));
    return 0;
}

// Handed over as a void pointer in StartStream, so the compiler does not compare this signature
// with the one the library calls; a change here must be matched by hand.
int OnTalk(OLVNET_HANDLE, const uint8_t* data, int32_t length, void*) {
    touch(data, static_cast<size_t>(length));
    return 0;
}

int OnSerial(OLVNET_HANDLE, uint32_t, const uint8_t* data, int32_t length, void*) {
    touch(data, static_cast<size_t>(length));
    return 0;
}

int OnPicture(OLVNET_HANDLE, uint32_t, uint32_t, uint32_t, const uint8_t* data, int32_t length,
              void*) {
    touch(data, static_cast<size_t>(length));
    return 0;
}

// Registered through a void pointer as OnTalk is, so its signature is not checked by the compiler
// either.
int OnReplay(OLVNET_HANDLE, int32_t, const uint8_t* data, int32_t length, void*, int32_t) {
    touch(data, static_cast<size_t>(length));
    return 0;
}

// A buffer the library hands out: read whole, then given back.
void TakeBuffer(uint8_t* buffer, int32_t length) {
    if (buffer) {
        touch(buffer, static_cast<size_t>(length));
    }
    // Runs for a null buffer too, so the free call also sees the case where a request gave no
    // answer.
    OLVNET_FreeBuffer(buffer);
}

// The fixed arguments of every operation, read before the call.
struct Arguments {
    // Takes eight bytes from the input: four single bytes, then the u32.
    explicit Arguments(InputReader& in)
        : which(in.u8()), a(in.u8()), b(in.u8()), c(in.u8()), value(in.u32()) {}
    // Members are initialised in the order of their declaration, not of the initialiser list, so
    // this order is the order of the bytes in the input. Moving a member changes what existing
    // inputs mean.
    uint8_t which, a, b, c;
    uint32_t value;
};

// Year and month are raw bytes from 0 to 255, so impossible dates such as month 200 reach the
// library as well. Only the day is set by the caller, which keeps the begin and end of a search
// one day apart.
NetRecordTime TimeOf(const Arguments& args, uint8_t day) {
    NetRecordTime time{};
    time.year = args.a;
    time.month = args.b;
    time.day = day;
    time.clock = args.value;
    return time;
}

// Plays the caller's side of one login: it picks operations from the input and remembers the
// handles that starts gave. The same reader is handed to the scripted device, so the order of
// reads around each library call is part of the input format.
class Session {
public:
    // Keeps references to the reader and the device, so both must outlive the session; the entry
    // point declares them first.
    Session(InputReader& in, fuzz::ScriptedDevice& device, OLVNET_HANDLE handle)
        : in_(in), device_(device), handle_(handle) {}

    // One operation: u8 code, the arguments, then what the call reads itself.
    void Run();

private:
    // The modulo keeps any byte in range: with three handles, a value of 7 picks index 1. Nothing
    // is ever taken out of the list, so the result may be a stream already stopped or one of
    // another kind, and it is null before the first successful start.
    OLVNET_HANDLE Stream(const Arguments& args) const {
        return streams_.empty() ? nullptr : streams_[args.a % streams_.size()];
    }
    // A start's handle, when it gave one (an Ex start keeps a failed object).
    void Keep(OLVNET_HANDLE handle) {
        if (handle) {
            streams_.push_back(handle);
        }
    }
    void Configuration(const Arguments& args);
    void Pieces(const Arguments& args);
    void StartStream(const Arguments& args);
    void Replay(const Arguments& args);
    void StreamControl(const Arguments& args);
    void SessionQueries(const Arguments& args);

    InputReader& in_;
    fuzz::ScriptedDevice& device_;
    OLVNET_HANDLE handle_;
    std::vector<OLVNET_HANDLE> streams_;  // may have ended; the exports check them
};

void Session::Configuration(const Arguments& args) {
    // A caller buffer of a size the input chooses.
    std::vector<uint8_t> buffer(args.value % kMaxCallerBuffer + 1);
    // Starts as the buffer's capacity. Most cases pass it by address, so the library can change it
    // during the call.
    auto length = static_cast<int32_t>(buffer.size());
    switch (args.which % 10) {
        case 0:
            OLVNET_GetServerConfig(handle_, args.a, buffer.data(), &length, args.b);
            break;
        case 1: {
            // Sized runs are read here, before the call, so in the input they come ahead of
            // anything the device reads while the call runs.
            const std::span<const uint8_t> request = in_.sized();
            OLVNET_GetServerCapability(handle_, request.data(),
                                       static_cast<int32_t>(request.size()), buffer.data(),
                                       &length);
            break;
        }
        case 2: {
            const std::span<const uint8_t> request = in_.sized();
            OLVNET_GetServerMultiConfig(handle_, request.data(),
                                        static_cast<int32_t>(request.size()), buffer.data(),
                                        &length);
            break;
        }
        case 3:
            OLVNET_VerifyParam(handle_, args.a, buffer.data(), length, args.b);
            break;
        case 4: {
            // Here the library supplies the buffer, so it goes through TakeBuffer and not into the
            // caller's vector.
            uint8_t* answer = nullptr;
            int32_t answer_length = 0;
            OLVNET_GetCalibration(handle_, &answer, &answer_length);
            TakeBuffer(answer, answer_length);
            break;
        }
        case 5:
            OLVNET_GetVideoMediaInfo(handle_, args.a, args.b, buffer.data(), &length, args.c);
            break;
        case 6: {
            const NetModuleHeader header{};
            const uint8_t message[8] = {};
            // The call takes a pointer to the buffer pointer, yet the memory is still the
            // vector's, so it is not given back with TakeBuffer.
            uint8_t* reply = buffer.data();
            OLVNET_SendModuleMsg(handle_, header, message, sizeof message, &reply, &length);
            break;
        }
        case 7: {
            OLVNET_QueryPreset(handle_, buffer.data(), &length, args.a);
            // A fresh length, because the preset query was given the address of the first one and
            // may have changed it; the tour query also wants an unsigned type.
            auto tour_length = static_cast<uint32_t>(buffer.size());
            OLVNET_QueryTour(handle_, buffer.data(), &tour_length, args.b, args.c);
            break;
        }
        case 8: {
            NetPtzPosition position;
            OLVNET_PTZGetPosition(handle_, &position);
            uint32_t first = 0;
            uint32_t second = 0;
            OLVNET_GetSDCardInfo(handle_, args.a, &first, &second);
            break;
        }
        case 9: {
            const uint8_t begin[8] = {};
            uint8_t* answer = nullptr;
            int32_t answer_length = 0;
            OLVNET_SearchLog(handle_, args.a, begin, nullptr, &answer, &answer_length);
            TakeBuffer(answer, answer_length);
            break;
        }
    }
}

// Each of the three calls hands back a library buffer through the same two variables. They start
// as null and zero, so the single TakeBuffer at the end also fits a call that sets neither.
void Session::Pieces(const Arguments& args) {
    uint8_t* answer = nullptr;
    int32_t length = 0;
    switch (args.which % 3) {
        case 0:
            OLVNET_DownloadFile(handle_, "/mnt/log.txt", &answer, &length, 0);
            break;
        case 1:
            OLVNET_RealTimeCmd(handle_, "ifconfig", &answer, &length, 0);
            break;
        case 2:
            OLVNET_GetYuvData(handle_, args.a, args.b, args.c, &answer, &length, 0);
            break;
    }
    TakeBuffer(answer, length);
}

void Session::StartStream(const Arguments& args) {
    OLVNET_HANDLE handle = nullptr;
    // Bit 4 does not affect the remainder by 4, so both forms of all four kinds can be reached:
    // 0x02 starts a plain serial stream, 0x12 an Ex one.
    const bool ex = args.which & 0x10;
    switch (args.which % 4) {
        case 0: {
            NetPreviewInfo info{};
            info.channel = args.a;
            info.stream = args.b;
            info.version = 1;
            info.callback = OnPreview;
            // The return value is dropped on purpose in both branches; whether there is a stream
            // to keep is judged by the handle alone.
            ex ? OLVNET_StartPreviewEx(handle_, &info, &handle)
               : OLVNET_StartPreview(handle_, &info, &handle);
            break;
        }
        case 1: {
            NetOpenInfo info{};
            info.version = 1;
            info.callback = reinterpret_cast<void*>(OnTalk);
            ex ? OLVNET_StartTalkEx(handle_, &info, &handle)
               : OLVNET_StartTalk(handle_, &info, &handle);
            // Read only after the start, so these bytes follow whatever the start used up. The
            // send is made even when the start left the handle null.
            const std::span<const uint8_t> data = in_.sized();
            OLVNET_SendTalkData(handle, data.data(), static_cast<int32_t>(data.size()));
            break;
        }
        case 2: {
            NetSerialInfo info{};
            info.port = args.a;
            info.version = 1;
            info.callback = OnSerial;
            ex ? OLVNET_StartSerialEx(handle_, &info, &handle)
               : OLVNET_StartSerial(handle_, &info, &handle);
            const std::span<const uint8_t> data = in_.sized();
            OLVNET_SendSerialData(handle, data.data(), static_cast<int32_t>(data.size()));
            break;
        }
        case 3: {
            NetPictureInfo info{};
            info.channel = args.a;
            info.version = 1;
            info.callback = OnPicture;
            ex ? OLVNET_StartPictureEx(handle_, &info, &handle)
               : OLVNET_StartPicture(handle_, &info, &handle);
            OLVNET_CapturePicture(handle, args.b, args.c);
            break;
        }
    }
    // Null handles are dropped, so once the list holds anything, Stream gives a real handle.
    Keep(handle);
}

// A search waits for each answer a little (the scripted device hands them
// over from its own thread); every other request takes what came at once.
template <class Search>
void Searching(Search&& search) {
    // The wait is a setting of the library, not of this one call. It must go back to 0, the value
    // set in LLVMFuzzerInitialize, or every later request would wait 20 ms for answers that never
    // come.
    OLVNET_SetRunParam(-1, kSearchWaitMs, 1);
    search();
    OLVNET_SetRunParam(-1, 0, 1);
}

void Session::Replay(const Arguments& args) {
    // Only a zero low nibble opens a replay, such as 0x00 or 0x10. The switch below goes by the
    // low three bits, so its case 0 is reached with a low nibble of 8.
    if ((args.which & 0xF) == 0) {
        NetOpenInfo info{};
        info.version = 1;
        info.callback = reinterpret_cast<void*>(OnReplay);
        OLVNET_HANDLE handle = nullptr;
        OLVNET_OpenReplay(handle_, &info, &handle);
        Keep(handle);
        return;
    }
    // The byte that picks the stream here is also the year in TimeOf, so the two are not
    // independent.
    OLVNET_HANDLE replay = Stream(args);
    const NetRecordTime begin = TimeOf(args, 1);
    const NetRecordTime end = TimeOf(args, 2);
    switch (args.which % 8) {
        case 0:
            Searching([&] { OLVNET_SearchRecordFile(replay, args.b, 0, &begin, &end, args.c, 0); });
            break;
        case 1:
            Searching([&] {
                OLVNET_SearchRecordAlarmTimeSegment(replay, args.b, 0, &begin, &end, args.c, 0);
            });
            break;
        case 2:
            OLVNET_PlayFile(replay, args.b, 0, &begin, &end, args.c, 0);
            break;
        case 3:
            OLVNET_PlayFileEx(replay, args.b, 0, &begin, &end, args.c, 0);
            break;
        case 4:
            OLVNET_PauseFile(replay, args.b);
            OLVNET_SpeedFile(replay, args.c);
            break;
        case 5:
            OLVNET_SeekFile(replay, &begin, args.b);
            OLVNET_StepFile(replay, args.b, args.c);
            break;
        case 6:
            OLVNET_StopFile(replay);
            break;
        case 7: {
            const uint8_t* frame = nullptr;
            int32_t length = 0;
            uint16_t type = 0;
            uint32_t timestamp = 0;
            uint32_t number = 0;
            // The frame is read only after a result of 0 with a pointer set. It is not freed here,
            // unlike the answers that pass through TakeBuffer.
            if (OLVNET_ReadAVData(replay, &frame, &length, &type, &timestamp, &number) == 0 &&
                frame) {
                touch(frame, static_cast<size_t>(length));
            }
            break;
        }
    }
}

void Session::StreamControl(const Arguments& args) {
    OLVNET_HANDLE stream = Stream(args);
    // An odd value gives the same handle to all five stop calls, so at most one matches its kind,
    // and those after it see a stream that has ended. The handle stays in the list, so later
    // operations can use it again.
    if (args.which & 1) {
        OLVNET_StopPreview(stream);
        OLVNET_StopTalk(stream);
        OLVNET_StopSerial(stream);
        OLVNET_StopPicture(stream);
        OLVNET_CloseReplay(stream);
        return;
    }
    // The low three bits of one byte are three separate switches: 5 sets the first and the third.
    OLVNET_ControlPreview(stream, args.b & 1, args.b & 2, args.b & 4);
    OLVNET_ControlTalk(stream, args.c);
    OLVNET_ControlSerial(stream, args.c);
    OLVNET_ControlPicture(stream, args.c);
}

void Session::SessionQueries(const Arguments& args) {
    if (args.which & 1) {
        OLVNET_ControlLogin(handle_, args.a & 1);
        OLVNET_CheckRemoteUser(handle_, "guest", "secret", 0, 0);
        return;
    }
    NetDeviceInfo info;
    OLVNET_GetDeviceInfo(handle_, &info);
    // The call is given no length, so this array has to be at least as large as what the library
    // writes.
    uint8_t server[168];
    OLVNET_GetServerInfo(handle_, server);
}

void Session::Run() {
    const uint8_t code = in_.u8();
    // An unasked turn returns before the arguments are read, so it uses only the code byte and
    // what the device reads itself. Reading them earlier would shift every input that holds such a
    // turn.
    if (code % 8 == 0) {
        device_.ReceiveUnasked();
        return;
    }
    const Arguments args(in_);
    switch (code % 8) {
        case 1:
            Configuration(args);
            break;
        case 2:
            Pieces(args);
            break;
        case 3:
            StartStream(args);
            break;
        // Two of the eight codes lead here, as Replay has the most calls to choose from: codes 4,
        // 5, 12 and 13 all select it.
        case 4:
        case 5:
            Replay(args);
            break;
        case 6:
            StreamControl(args);
            break;
        case 7:
            SessionQueries(args);
            break;
    }
}

}  // namespace

// Runs once, ahead of all inputs, so these settings and callbacks hold for the whole process and
// are not set again per input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Replies are in before a request waits: a wait of 0 takes them and never
    // waits for one that will not come.
    OLVNET_SetRunParam(-1, 0, 1);
    OLVNET_EnableReconnect(0, 10);
    OLVNET_SetEventCallback(OnEvent);
    OLVNET_SetModuleServerMsgCallback(OnModuleQuery);
    NETSDK::CNetApp::Instance().seams.close_pause_ms = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    // The device has to exist before the login, which is already answered by it, and it is
    // destroyed only after the logout below.
    fuzz::ScriptedDevice device(in);
    const bool masked = in.u8() & 1;
    OLVNET_HANDLE handle = nullptr;
    const int result =
        masked ? OLVNET_Login("127.0.0.1", 6000, "admin", "123456", 0, nullptr, &handle)
               : OLVNET_Login_Plain("127.0.0.1", 6000, "admin", "123456", 0, nullptr, &handle);
    // Without a handle there is nothing to operate on or log out from, so an input whose login is
    // refused ends here.
    if (result != 0 || !handle) {
        return 0;
    }
    Session session(in, device, handle);
    // Each turn reads at least its code byte, so the loop moves through the input even when an
    // operation takes no more.
    for (int i = 0; i < kMaxOperations && !in.empty(); ++i) {
        session.Run();
        device.Settle();
    }
    // Session has no destructor that stops its streams, so those still open at this point are left
    // for the logout to deal with.
    OLVNET_Logout(handle);
    return 0;
}
