// CPageTipWnd: the live panel's status bar. Its left half shows the media
// line (or a status text), refreshed once a second from the media text; its
// right half shows an operation message for ten seconds, optionally with an
// "Open" link that opens the snapshot or the recording folder.
//
// Threading: the window's thread runs everything except SetMediaText, which
// network receive threads and the control's callers may call at any time.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "control/skin/power_static.h"
#include "platform/ui/dialog.h"

// Control ids and timers of dialog template 224.
inline constexpr uint32_t kIdMediaLabel = 217;
inline constexpr uint32_t kIdOperationLabel = 222;
inline constexpr uintptr_t kMediaTimer = 4096;
inline constexpr uintptr_t kOperationTimer = 4097;
inline constexpr uint32_t kMediaRefreshMs = 1000;
inline constexpr uint32_t kOperationShownMs = 10000;

platform::ui::DialogTemplate TipWindowTemplate();

class CPageTipWnd : public platform::ui::Dialog {
public:
    // Which folder the operation link opens.
    enum LinkKind : int32_t { kSnapshotFolder = 0, kRecordFolder = 1 };

    CPageTipWnd();
    ~CPageTipWnd() override;

    // Any thread: the media label shows the text within a second.
    void SetMediaText(const std::string& text);
    std::string MediaText() const;
    // The message, with the link when its text is not empty, for ten seconds.
    void ShowOperation(const std::string& message, const std::string& link, int32_t link_kind);

    CPowerStatic& operation_label() { return operation_label_; }

    bool OnInitDialog() override;
    void OnOK() override;
    intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

private:
    void Layout(int32_t width, int32_t height);
    void OnTimer(uintptr_t id);
    void OnLinkClicked();

    int32_t link_kind_ = kSnapshotFolder;
    CPowerStatic operation_label_;
    mutable std::mutex media_lock_;
    std::string media_text_;  // media_lock_
};
