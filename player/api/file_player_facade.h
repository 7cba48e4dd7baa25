// FilePlayerFacade: the file half of a player instance. It remembers the
// display and notification settings given while no file is open, tells
// MPEG-TS from the own framed stream by the file's first bytes, creates the
// file player for it, hands it the remembered settings, and forwards later
// calls. Without a file player the forwarding calls answer -54.
//
// Used on the thread that steers the port.
#pragma once

#include <memory>

#include "player/api/file_player.h"

class FilePlayerFacade {
public:
    // The file types the format test tells apart.
    static constexpr int kTs = 1;
    static constexpr int kOwnFormat = 2;

    FilePlayerFacade() = default;
    ~FilePlayerFacade() { close(); }
    FilePlayerFacade(const FilePlayerFacade&) = delete;
    FilePlayerFacade& operator=(const FilePlayerFacade&) = delete;

    // The file type from the first bytes of a file: kTs, kOwnFormat, or -153
    // (not opened), -154 (too short), -57 (neither).
    static int identify(const char* path);

    // Remembered, and forwarded when a file player exists.
    void setDrawEnable(bool enable);
    void setAutoResize(bool autoResize);
    void setStretchMode(bool stretch);
    void setDisplay(void* window, int x, int y, int width, int height);
    void setDisplayRect(int x, int y, int width, int height);
    void setFileEndMessage(void* window, uint32_t message, intptr_t lParam);
    void setFileEndCallback(const FileEndRegistration& registration);
    void setDecodeCallBack(const DecodeRegistration& registration);
    void setDecodeCallBackEx(const DecodeExRegistration& registration);
    void setDrawFuncForRender(const DrawRegistration& registration);

    // UTF-8 path; a file player left by a failed open is replaced.
    int open(const char* path);
    void close();
    int play();
    // The file player, or null while no file is open.
    FilePlayer* player() { return player_.get(); }

private:
    void applySettings(FilePlayer& player);

    std::unique_ptr<FilePlayer> player_;
    bool drawEnable_ = true;
    bool autoResize_ = false;
    bool stretch_ = false;
    void* window_ = nullptr;
    int x_ = 0;
    int y_ = 0;
    int width_ = 0;
    int height_ = 0;
    void* endWindow_ = nullptr;
    uint32_t endMessage_ = 0;
    intptr_t endLParam_ = 0;
    FileEndRegistration endCallback_;
    DecodeRegistration decode_;
    DecodeExRegistration decodeEx_;
    DrawRegistration draw_;
};
