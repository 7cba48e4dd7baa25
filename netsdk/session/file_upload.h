// The message of a file upload (command 719): the 264-byte upload head
// (u32 value, 256-byte name, u32 size) and the file's bytes, read and sent in
// 1 MiB chunks. The whole message is sent under the transport's send lock,
// so that no other message (a fire-and-forget command, a heartbeat, an
// answer to the device) lands inside it. A send that makes no progress for
// one reply wait is given up; a message cut off after its header closes the
// connection, since the device could no longer find the next message.
//
// Threading: used by the requesting thread only.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "netsdk/session/request_sender.h"

namespace NETSDK {

class CFileUpload : public CRequestSender {
public:
    static constexpr uint32_t kHeadSize = 264;
    static constexpr uint32_t kNameSize = 256;
    static constexpr uint32_t kChunkSize = 1048576;

    // 0, NETERR_FILE_OPEN, NETERR_FILE_SHORT (an empty file) or
    // NETERR_INVALID_ARG (too large for one message).
    int Open(const char* path);
    // The head; a name of 256 characters or more is cut, unterminated.
    void SetHead(uint32_t value, const char* name);
    uint32_t PayloadLength() const { return kHeadSize + size_; }

    // 0, NETERR_SEND, NETERR_FILE_SHORT or NETERR_NO_MEMORY.
    int Send(CAbstractChannel& channel, const DeviceMessageHeader& header) override;

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    int SendLocked(CAbstractChannel& channel, const DeviceMessageHeader& header, bool* started);
    int SendContents(CAbstractChannel& channel);
    static int SendChunk(CAbstractChannel& channel, const uint8_t* data, uint32_t length);

    std::unique_ptr<std::FILE, FileCloser> file_;
    uint32_t size_ = 0;
    std::array<uint8_t, kHeadSize> head_{};
};

}  // namespace NETSDK
