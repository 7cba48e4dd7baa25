#include "platform/ui/prompts.h"

#include <mutex>
#include <utility>

#include "platform/display/backend.h"
#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/prompt_forms.h"
#include "platform/ui/thread_queue.h"
#include "platform/ui/windows.h"

namespace platform::ui {

struct PromptReply::State {
    std::mutex lock;
    bool answered = false;
    PromptAnswer answer;
    std::weak_ptr<ThreadQueue> prompting;  // the thread in the modal loop
};

void PromptReply::Answer(const PromptAnswer& answer) const {
    std::shared_ptr<ThreadQueue> queue;
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        if (state_->answered) {
            return;
        }
        state_->answered = true;
        state_->answer = answer;
        queue = state_->prompting.lock();
    }
    if (queue) {
        queue->Post(Message{kNoWindow, kWmNull, 0, 0, 0, {}});  // the loop looks again
    }
}

namespace {

std::mutex& ResponderLock() {
    static auto* lock = new std::mutex();
    return *lock;
}

PromptResponder& Responder() {
    static auto* responder = new PromptResponder();
    return *responder;
}

bool IsAllowedButton(uint32_t style, uint32_t id) {
    switch (style & kMbTypeMask) {
        case kMbOk:
            return id == kIdOk;
        case kMbOkCancel:
            return id == kIdOk || id == kIdCancel;
        case kMbYesNo:
            return id == kIdYes || id == kIdNo;
        case kMbYesNoCancel:
            return id == kIdYes || id == kIdNo || id == kIdCancel;
    }
    return id == kIdOk || id == kIdCancel;
}

// The harmless answer when nobody can be asked or the loop had to end.
PromptAnswer DefaultAnswer(const Prompt& prompt) {
    if (prompt.kind != PromptKind::kMessageBox) {
        return {};
    }
    switch (prompt.style & kMbTypeMask) {
        case kMbOk:
            return {kIdOk, ""};
        case kMbYesNo:
            return {kIdNo, ""};
    }
    return {kIdCancel, ""};
}

PromptAnswer Validated(const Prompt& prompt, const PromptAnswer& answer) {
    switch (prompt.kind) {
        case PromptKind::kMessageBox:
            return IsAllowedButton(prompt.style, answer.id) ? answer : DefaultAnswer(prompt);
        case PromptKind::kMenu:
            for (const MenuItem& item : prompt.items) {
                if (item.id == answer.id && item.Selectable()) {
                    return {answer.id, ""};
                }
            }
            return {};
        case PromptKind::kOpenFile:
        case PromptKind::kFolder:
            return {0, answer.path};
    }
    return {};
}

PromptAnswer RunPrompt(const Prompt& prompt) {
    auto state = std::make_shared<PromptReply::State>();
    state->prompting = ThreadQueue::Current();
    PromptReply reply(state);
    PromptResponder responder;
    {
        std::lock_guard<std::mutex> hold(ResponderLock());
        responder = Responder();
    }
    std::unique_ptr<PromptForm> form;
    if (responder) {
        responder(prompt, reply);
    } else if (display::CurrentBackend()->Name() != "headless") {
        form = ShowPromptForm(prompt, reply);
    }
    if (!responder && !form) {
        reply.Answer(DefaultAnswer(prompt));
    }
    bool disable_owner =
        prompt.kind != PromptKind::kMenu && IsWindow(prompt.owner) && IsWindowEnabled(prompt.owner);
    if (disable_owner) {
        EnableWindow(prompt.owner, false);
    }
    bool finished = RunModalLoop([&state] {
        std::lock_guard<std::mutex> hold(state->lock);
        return state->answered;
    });
    if (!finished) {
        reply.Answer(DefaultAnswer(prompt));  // a quit request ends the question
    }
    if (disable_owner) {
        EnableWindow(prompt.owner, true);
    }
    form.reset();
    std::lock_guard<std::mutex> hold(state->lock);
    return Validated(prompt, state->answer);
}

}  // namespace

PromptResponder SetPromptResponder(PromptResponder responder) {
    std::lock_guard<std::mutex> hold(ResponderLock());
    return std::exchange(Responder(), std::move(responder));
}

int32_t MessageBox(WindowHandle owner, std::string_view text, std::string_view caption,
                   uint32_t style) {
    Prompt prompt;
    prompt.kind = PromptKind::kMessageBox;
    prompt.owner = owner;
    prompt.text = text;
    prompt.caption = caption;
    prompt.style = style;
    return int32_t(RunPrompt(prompt).id);
}

void PopupMenu::AppendItem(uint32_t flags, uint32_t id, std::string_view text) {
    items_.push_back({flags, id, std::string(text)});
}

uint32_t PopupMenu::Track(uint32_t flags, Point screen, WindowHandle owner) const {
    Prompt prompt;
    prompt.kind = PromptKind::kMenu;
    prompt.owner = owner;
    prompt.items = items_;
    prompt.point = screen;
    prompt.track_flags = flags;
    uint32_t id = RunPrompt(prompt).id;
    if (flags & kTpmReturnCmd) {
        return id;
    }
    if (id != 0) {
        PostMessage(owner, kWmCommand, id, 0);
    }
    return id != 0 ? 1 : 0;
}

std::string ChooseOpenFile(WindowHandle owner, std::string_view filter, uint32_t flags,
                           std::string_view default_extension) {
    Prompt prompt;
    prompt.kind = PromptKind::kOpenFile;
    prompt.owner = owner;
    prompt.filter = filter;
    prompt.file_flags = flags;
    prompt.default_extension = default_extension;
    return RunPrompt(prompt).path;
}

std::string ChooseFolder(WindowHandle owner) {
    Prompt prompt;
    prompt.kind = PromptKind::kFolder;
    prompt.owner = owner;
    return RunPrompt(prompt).path;
}

}  // namespace platform::ui
