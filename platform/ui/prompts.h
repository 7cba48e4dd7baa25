// Modal questions to the user: message boxes, popup menus, and file and
// folder choosers. Each blocks its caller in a modal loop that keeps handling
// every message (sent ones included) until it is answered.
//
// Answers come from the prompt responder when one is installed (tests answer
// without a person, now or later, from any thread); otherwise from a plain
// form on the screen when the display is an X server; otherwise, with no
// screen and no person, at once with the harmless answer: OK for a box with
// only OK, cancel or no for a question, nothing for a menu or a chooser.
// A question whose owner is going (EndPrompts) gets the harmless answer too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"
#include "platform/ui/types.h"

namespace platform::ui {

// Message box styles.
inline constexpr uint32_t kMbOk = 0x00;
inline constexpr uint32_t kMbOkCancel = 0x01;
inline constexpr uint32_t kMbYesNoCancel = 0x03;
inline constexpr uint32_t kMbYesNo = 0x04;
inline constexpr uint32_t kMbTypeMask = 0x0F;
inline constexpr uint32_t kMbIconError = 0x10;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbIconWarning = 0x30;
inline constexpr uint32_t kMbIconInformation = 0x40;

// Menu item flags and tracking flags.
inline constexpr uint32_t kMfString = 0x0000;
inline constexpr uint32_t kMfGrayed = 0x0001;
inline constexpr uint32_t kMfDisabled = 0x0002;
inline constexpr uint32_t kMfSeparator = 0x0800;
inline constexpr uint32_t kTpmLeftButton = 0x0000;
inline constexpr uint32_t kTpmRightButton = 0x0002;
inline constexpr uint32_t kTpmReturnCmd = 0x0100;

// File chooser flags.
inline constexpr uint32_t kOfnOverwritePrompt = 0x0002;
inline constexpr uint32_t kOfnHideReadOnly = 0x0004;

struct MenuItem {
    uint32_t flags = kMfString;
    uint32_t id = 0;
    std::string text;

    bool Selectable() const { return !(flags & (kMfGrayed | kMfDisabled | kMfSeparator)); }
};

enum class PromptKind { kMessageBox, kMenu, kOpenFile, kFolder };

struct Prompt {
    PromptKind kind = PromptKind::kMessageBox;
    WindowHandle owner = kNoWindow;
    // Message boxes.
    std::string caption;
    std::string text;
    uint32_t style = kMbOk;
    // Menus.
    std::vector<MenuItem> items;
    Point point;  // screen pixels
    uint32_t track_flags = 0;
    // File choosers: pairs of name and pattern separated by '|'.
    std::string filter;
    uint32_t file_flags = 0;
    std::string default_extension;
};

struct PromptAnswer {
    uint32_t id = 0;   // a kId* button, a menu command, or 0 for none
    std::string path;  // the chosen file or folder; empty for none
};

// Answers one prompt once; later answers are ignored. Any thread.
class PLATFORM_EXPORT PromptReply {
public:
    struct State;
    explicit PromptReply(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void Answer(const PromptAnswer& answer) const;

private:
    std::shared_ptr<State> state_;
};

// Called on the prompting thread inside its modal loop; it may answer at once
// or keep the reply and answer later.
using PromptResponder = std::function<void(const Prompt& prompt, PromptReply reply)>;
// Installs the responder for the whole process (null restores the default);
// answers the previous one.
PLATFORM_EXPORT PromptResponder SetPromptResponder(PromptResponder responder);

// kIdOk, kIdCancel, kIdYes or kIdNo.
PLATFORM_EXPORT int32_t MessageBox(WindowHandle owner, std::string_view text,
                                   std::string_view caption, uint32_t style);

// A popup menu, built anew for each use.
class PLATFORM_EXPORT PopupMenu {
public:
    void AppendItem(uint32_t flags, uint32_t id, std::string_view text);
    void AppendSeparator() { AppendItem(kMfSeparator, 0, ""); }
    const std::vector<MenuItem>& items() const { return items_; }
    // Shows the menu at a screen point. With kTpmReturnCmd answers the chosen
    // command (0 for none); otherwise posts kWmCommand with it to the owner
    // and answers whether a command was chosen.
    uint32_t Track(uint32_t flags, Point screen, WindowHandle owner) const;

private:
    std::vector<MenuItem> items_;
};

// The chosen path, empty when cancelled.
PLATFORM_EXPORT std::string ChooseOpenFile(WindowHandle owner, std::string_view filter,
                                           uint32_t flags, std::string_view default_extension);
PLATFORM_EXPORT std::string ChooseFolder(WindowHandle owner);

// The window is going: every question whose owner is the window or one of
// its descendants ends with the harmless answer, as if cancelled; those open
// now at once, and those asked later before anyone is asked, for as long as
// the window lives. Any thread.
PLATFORM_EXPORT void EndPrompts(WindowHandle window);

}  // namespace platform::ui
