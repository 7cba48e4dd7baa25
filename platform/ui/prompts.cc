/*
 * Turns each kind of question into a Prompt and runs it to an answer on the calling thread.
 * RunPrompt registers the question as an OpenPrompt, lets Ask hand it to the responder or a form,
 * and waits in the modal loop. PromptReply::State is shared between that waiting thread and
 * whoever answers, on whatever thread: the first answer stands, and a posted message wakes the
 * loop. EndPrompts marks a window and answers the open questions that belong to it or its
 * descendants. Whatever answer arrives is checked against the prompt before the caller gets it.
 */
#include "platform/ui/prompts.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/display/backend.h"
#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/prompt_forms.h"
#include "platform/ui/thread_queue.h"
#include "platform/ui/window_node.h"
#include "platform/ui/windows.h"

namespace platform::ui {

// Shared by the waiting RunPrompt and every copy of its reply, so a reply kept past the end of the
// prompt still has valid state to write to. The queue is held weakly, so such a reply does not
// keep it alive.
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
    // Posted after the state lock is released, so the woken loop can take that lock to check for
    // the answer.
    if (queue) {
        queue->Post(Message{kNoWindow, kWmNull, 0, 0, 0, {}});  // the loop looks again
    }
}

namespace {

std::mutex& ResponderLock() {
    static auto* lock = new std::mutex();
    return *lock;
}

// Read and replaced under ResponderLock(). Allocated once and never freed, so calls made during
// process exit still find it.
PromptResponder& Responder() {
    static auto* responder = new PromptResponder();
    return *responder;
}

bool IsAllowedButton(uint32_t style, uint32_t id) {
    // The mask drops the icon bits: style 0x24 (yes-no with the question icon) gives 0x04, so only
    // yes and no pass. A type not listed accepts OK or cancel.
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
    // Covers OK-cancel, yes-no-cancel and unlisted types. Each default must be a button
    // IsAllowedButton accepts, because Validated returns it without a second check.
    return {kIdCancel, ""};
}

// A question while it waits for its answer, known to EndPrompts.
class OpenPrompt {
public:
    // Answered at once when its owner is going already.
    OpenPrompt(const Prompt& prompt, PromptReply reply)
        : owner_(prompt.owner), reply_(std::move(reply)), cancel_(DefaultAnswer(prompt)) {
        std::lock_guard<std::mutex> hold(Lock());
        All().push_back(this);
        EndIfGoing();
    }
    ~OpenPrompt() {
        // Removal takes the same lock as the walk in EndAllGoing, so that walk cannot meet a
        // question already destroyed.
        std::lock_guard<std::mutex> hold(Lock());
        std::erase(All(), this);
    }
    OpenPrompt(const OpenPrompt&) = delete;
    OpenPrompt& operator=(const OpenPrompt&) = delete;

    // Ends every open question whose owner is going.
    static void EndAllGoing() {
        std::lock_guard<std::mutex> hold(Lock());
        for (const OpenPrompt* open : All()) {
            open->EndIfGoing();
        }
    }

private:
    static std::mutex& Lock() {
        static auto* lock = new std::mutex();
        return *lock;
    }
    static std::vector<const OpenPrompt*>& All() {  // Lock()
        static auto* all = new std::vector<const OpenPrompt*>();
        return *all;
    }

    // The owner or one of its ancestors is going. Lock() held.
    void EndIfGoing() const {
        bool going = false;
        {
            // Lock order is Lock() first, then the tree. The tree hold ends before the reply is
            // answered. An owner without a node counts as not going.
            TreeHold hold(TreeLock());
            for (const WindowNode* node = FindNodeLocked(owner_); node && !going;
                 node = node->parent) {
                going = node->prompts_ended;
            }
        }
        if (going) {
            reply_.Answer(cancel_);
        }
    }

    const WindowHandle owner_;
    const PromptReply reply_;
    const PromptAnswer cancel_;
};

// Keeps a responder or form from returning something the prompt did not offer. A yes-no box
// answered with kIdCancel gives kIdNo, and a menu answered with a grayed item's id gives 0. Fields
// that do not belong to the kind are dropped.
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

bool Answered(PromptReply::State& state) {
    std::lock_guard<std::mutex> hold(state.lock);
    return state.answered;
}

// The responder, else a form on a screen, else nobody: then the harmless
// answer at once. The form, when one is shown, lives until the answer.
std::unique_ptr<PromptForm> Ask(const Prompt& prompt, const PromptReply& reply) {
    PromptResponder responder;
    {
        // Copied under the lock and called outside it, so a responder may install another one or
        // open a nested prompt without deadlock.
        std::lock_guard<std::mutex> hold(ResponderLock());
        responder = Responder();
    }
    std::unique_ptr<PromptForm> form;
    if (responder) {
        responder(prompt, reply);
    } else if (display::CurrentBackend()->Name() != "headless") {
        form = ShowPromptForm(prompt, reply);
    }
    // A responder that has not answered yet is left to answer later; the default is given only
    // when nobody was asked.
    if (!responder && !form) {
        reply.Answer(DefaultAnswer(prompt));
    }
    return form;
}

PromptAnswer RunPrompt(const Prompt& prompt) {
    auto state = std::make_shared<PromptReply::State>();
    // Set before the reply exists, so any answer can find the queue to wake.
    state->prompting = ThreadQueue::Current();
    PromptReply reply(state);
    const OpenPrompt open(prompt, reply);
    std::unique_ptr<PromptForm> form;
    if (!Answered(*state)) {  // nobody is asked for an owner that is going
        form = Ask(prompt, reply);
    }
    // Only an owner that is enabled now is disabled and later enabled again. A nested prompt on
    // the same owner finds it disabled and leaves it so for the outer one. Menus never disable
    // their owner.
    bool disable_owner =
        prompt.kind != PromptKind::kMenu && IsWindow(prompt.owner) && IsWindowEnabled(prompt.owner);
    if (disable_owner) {
        EnableWindow(prompt.owner, false);
    }
    bool finished = RunModalLoop([&state] { return Answered(*state); });
    if (!finished) {
        // Has no effect if a real answer got in first, since the first one stands.
        reply.Answer(DefaultAnswer(prompt));  // a quit request ends the question
    }
    // The owner is enabled before the form goes away, so it can take input again by then.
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
    // A prompt already asked keeps the copy that Ask took; the new responder serves later ones.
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
    // Already reduced by Validated to the id of a selectable item or 0, so an item with id 0
    // cannot be told from no choice.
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

// Marked first, then the open ones are looked at: a question that opens
// meanwhile sees the mark itself.
void EndPrompts(WindowHandle window) {
    {
        TreeHold hold(TreeLock());
        WindowNode* node = FindNodeLocked(window);
        if (!node) {
            return;
        }
        node->prompts_ended = true;
    }
    // Called with the tree hold over: EndAllGoing takes its own lock and then the tree, and the
    // opposite order here could deadlock with a question being opened.
    OpenPrompt::EndAllGoing();
}

}  // namespace platform::ui
