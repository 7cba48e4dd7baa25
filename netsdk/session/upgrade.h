// The firmware upgrade of one session: the image (from a file or a copy of
// the caller's bytes) goes to the device as one command-704 message on the
// session connection, sent by the upgrade thread under the connection's send
// lock; the application follows it through NETEVENT_UPGRADE events (bytes
// sent, the device's percent, the end). A transfer that fails or stalls ends
// with an error event within a bounded time and closes the connection, whose
// framing a partial message would break.
//
// Threading: the start exports run on the caller's thread; SendImage and the
// progress events on the upgrade thread; the device's messages and the end
// of the connection on the receive thread; Abort on the logging-out thread.
// The state lock is never held while an event is raised or a send waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "netsdk/session/update_thread.h"
#include "util/vevent.h"
#include "util/vlock.h"

namespace NETSDK {

class CAbstractChannel;
class CLogonObj;

class CUpgrade {
public:
    static constexpr uint32_t kImageHeadSize = 48;
    static constexpr uint32_t kCheckByte = 25;
    static constexpr uint32_t kSmallImage = 512000;
    static constexpr uint32_t kSmallChunk = 1048576;
    static constexpr uint32_t kFileChunk = 51200;
    static constexpr uint32_t kMemoryChunk = 1048576;
    static constexpr uint32_t kRetryPauseMs = 10;

    explicit CUpgrade(CLogonObj* session);
    CUpgrade(const CUpgrade&) = delete;
    CUpgrade& operator=(const CUpgrade&) = delete;

    // 0 once the upgrade thread runs; NETERR_NOT_CONNECTED, NETERR_BUSY,
    // NETERR_FILE_OPEN, NETERR_FILE_SHORT, NETERR_FILE_FORMAT, the pre-check's
    // NETERR_SEND / NETERR_TIMEOUT / NETERR_NOT_CONNECTED, or NETERR_NO_ANSWER
    // when the thread cannot start.
    int StartFromFile(const char* path, void* user);
    // As StartFromFile; NETERR_INVALID_ARG for a null image or one shorter
    // than its 48-byte head, NETERR_NO_MEMORY when it cannot be copied.
    int StartFromMemory(const uint8_t* image, int32_t length, void* user);
    // Ends a transfer at once (the connection is shut down under it) and
    // waits for the upgrade thread.
    void Abort();

    // The upgrade thread's work.
    void SendImage();
    void OnSendProgress(uint32_t bytes);
    // Messages of the device: 402, 403, 704.
    void OnPercent(uint32_t percent);
    void OnDone(uint32_t value);
    void OnResult(uint32_t result);
    void OnConnectionEnded();

private:
    class ImageReader;

    struct Outcome {
        uint32_t percent = 0;
        uint32_t total = 0;
        uint32_t sent = 0;
        uint32_t result = 0;
        int32_t status = 0;
    };

    int Begin(const uint8_t* head, std::string path, std::vector<uint8_t> image, void* user);
    // Claims the running mark: false when an upgrade runs already.
    bool Claim();
    int Transfer(CAbstractChannel* channel, ImageReader* reader);
    int SendChunk(CAbstractChannel* channel, const uint8_t* data, uint32_t length, bool first,
                  uint32_t image_size);
    // Ends the upgrade with the outcome's status: raised if it was running.
    void Finish(const Outcome& outcome);
    // Raises the outcome while the upgrade runs.
    void Report(const Outcome& outcome);
    void Raise(const Outcome& outcome, void* user);

    CLogonObj* session_;  // the owner
    VELDRA::CVLock lock_;
    bool running_ = false;        // lock
    std::string path_;            // lock; empty for an image in memory
    std::vector<uint8_t> image_;  // lock
    void* user_ = nullptr;        // lock
    uint32_t total_ = 0;          // lock
    uint32_t sent_ = 0;           // lock
    std::atomic<bool> aborted_{false};
    VELDRA::CVEvent abort_event_{VELDRA::CVEvent::kManualReset};
    CUpdateThread thread_;
};

}  // namespace NETSDK
