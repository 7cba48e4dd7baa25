// The desktop host's command protocol as a page drives it: messages run
// through a page's WebSocket session (the XML, the command table, the
// handlers) against the hidden main dialog on a headless display, on a
// thread with the stack of the program's command threads while this thread
// handles the UI's messages, as the program runs them. The
// session's item is made by a "Create" before the page's messages; its player
// control is a stand-in that answers every member from the input (numbers,
// texts, failures), so that the handlers read their attributes (URL
// decoding, numbers, UTF-8), call the control and build their replies from
// what it answered. Every reply must read back as one element.
//
// Input: u8 options (bit 0: no item, the commands meet a session without
// one), the control's answers behind a u16 length, then up to kMaxMessages
// messages separated by zero bytes. Answers: per member call a u8 kind
// (0 failure, 1 a number from the next 4 bytes, 2 a text of u8 count UTF-16
// units, 3 nothing); once they run out, every call answers the number 0.
#include <sanitizer/lsan_interface.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/app/main_dialog.h"
#include "host/command/command_session.h"
#include "host/item/player_control.h"
#include "platform/base/event.h"
#include "platform/base/thread.h"
#include "platform/com/dispatch.h"
#include "platform/com/ole_control.h"
#include "platform/com/unknown.h"
#include "platform/display/backend.h"
#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/windows.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/on_stack.h"
#include "util/vxml.h"

namespace com = platform::com;
namespace ui = platform::ui;

namespace {

constexpr int kMaxMessages = 16;
constexpr char kAuthId[] = "fuzz";
constexpr char kControlClass[] = "FuzzControl";
constexpr char kBrowserClass[] = "FuzzBrowser";

// What the stand-in control answers, read call by call.
class Answers {
public:
    void Reset(std::span<const uint8_t> script) {
        in_ = fuzz::InputReader(script.data(), script.size());
    }

    com::HResult Next(com::Variant* result) {
        if (in_.empty()) {
            *result = com::Variant::FromI4(0);
            return com::kOk;
        }
        switch (in_.u8() % 4) {
            case 0:
                return com::kException;
            case 1:
                *result = com::Variant::FromI4(static_cast<int32_t>(in_.u32()));
                return com::kOk;
            case 2: {
                std::u16string text;
                for (size_t n = in_.u8(); n > 0 && !in_.empty(); --n) {
                    text += static_cast<char16_t>(in_.u16());
                }
                *result = com::Variant::FromBstr(com::Bstr(text));
                return com::kOk;
            }
            default:
                *result = com::Variant();
                return com::kOk;
        }
    }

private:
    fuzz::InputReader in_{nullptr, 0};
};

Answers& TheAnswers() {
    static Answers answers;
    return answers;
}

class StandInControl final : public com::Unknown, public com::Dispatch, public com::OleControl {
public:
    void* QueryInterface(const com::Guid& iid) override {
        if (iid == com::Dispatch::kIid) {
            return static_cast<com::Dispatch*>(this);
        }
        if (iid == com::OleControl::kIid) {
            return static_cast<com::OleControl*>(this);
        }
        return iid == com::Unknown::kIid ? static_cast<com::Unknown*>(this) : nullptr;
    }

    com::HResult Invoke(com::DispId, com::InvokeKind, std::span<const com::Variant>,
                        com::Variant* result) override {
        com::Variant answer;
        const com::HResult code = TheAnswers().Next(&answer);
        if (result) {
            *result = std::move(answer);
        }
        return code;
    }
    com::HResult GetIdOfName(std::string_view, com::DispId*) override { return com::kUnknownName; }

    com::HResult CreateControlWindow(ui::WindowHandle parent, const platform::Rect& rect,
                                     uint32_t id, ui::WindowHandle* window) override {
        ui::CreateParams params;
        params.class_name = kControlClass;
        params.style = ui::kWsChild | ui::kWsVisible;
        params.rect = rect;
        params.parent = parent;
        params.id = id;
        window_ = ui::CreateWindow(params);
        *window = window_;
        return window_ != ui::kNoWindow ? com::kOk : com::kFail;
    }
    ui::WindowHandle ControlWindow() const override { return window_; }

private:
    ui::WindowHandle window_ = ui::kNoWindow;
};

// The headless display, the stand-in browser window in front and the main
// dialog, made once. What the font libraries keep from their first use is
// theirs for the process's life (released at exit) and not checked per input.
ClumoplayerDlg& Host() {
    static ClumoplayerDlg* dialog = [] {
        __lsan::ScopedDisabler lasting;
        platform::display::InstallBackend(platform::display::MakeHeadlessBackend({1280, 1024}));
        SetControlFactory([](std::shared_ptr<com::Unknown>* object) {
            *object = std::make_shared<StandInControl>();
            return com::kOk;
        });
        ui::RegisterWindowClass({kControlClass, 0, ui::DefWindowProc, 0});
        ui::RegisterWindowClass({kBrowserClass, 0, ui::DefWindowProc, 0});
        ui::CreateParams params;
        params.class_name = kBrowserClass;
        params.style = ui::kWsPopup | ui::kWsVisible | ui::kWsClipChildren;
        params.rect = {0, 0, 1024, 768};
        ui::SetForegroundWindow(ui::CreateWindow(params));
        auto* made = new ClumoplayerDlg();
        if (!made->CreateDialog(ui::kNoWindow)) {
            std::abort();
        }
        made->CatchWebHandle(kAuthId);
        return made;
    }();
    return *dialog;
}

// A reply is one well-formed element.
void CheckReply(const std::string& reply) {
    VELDRA::CVXml answer;
    if (!reply.empty() && (!answer.Parse(reply.c_str(), 1) || !answer.GetRoot())) {
        std::abort();
    }
}

// Runs body on a command thread's stack while this, the UI thread, handles
// the messages the commands send it.
void OnCommandThread(ClumoplayerDlg& dialog, const std::function<void()>& body) {
    std::atomic<bool> done{false};
    platform::Thread thread;
    const bool started = thread.Start(
        [&] {
            body();
            done = true;
            ui::PostMessage(dialog.handle(), ui::kWmNull, 0, 0);
            return 0u;
        },
        "command", platform::StartMode::kRunning, test_support::ParsingStackSize());
    if (!started) {
        std::abort();
    }
    ui::RunModalLoop([&] { return done.load(); });
    thread.Join(platform::kInfinite);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ClumoplayerDlg& dialog = Host();
    fuzz::InputReader in(data, size);
    const bool itemless = in.u8() & 1;
    TheAnswers().Reset(in.sized());
    std::vector<std::string> messages(1);
    for (const uint8_t byte : in.rest()) {
        if (byte == 0) {
            messages.emplace_back();
        } else {
            messages.back() += static_cast<char>(byte);
        }
    }

    std::shared_ptr<CommandSession> session =
        CommandSession::Create(&dialog, CommandSession::Kind::kWebSocket, [](std::string_view) {});
    messages.resize(std::min<size_t>(messages.size(), kMaxMessages));
    OnCommandThread(dialog, [&] {
        std::string reply;
        if (!itemless) {
            session->Execute("<Create authid='fuzz' x='0' y='0' width='320' height='240' />",
                             &reply);
        }
        for (const std::string& message : messages) {
            session->Execute(message, &reply);
            CheckReply(reply);
        }
        session->Close();
    });
    ui::PumpPendingMessages();
    return 0;
}
