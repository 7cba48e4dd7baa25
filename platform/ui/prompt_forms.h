// The plain on-screen forms that answer prompts when a person is at an X
// server and no responder is installed. Internal to the window layer.
#pragma once

#include <memory>

#include "platform/ui/prompts.h"

namespace platform::ui {

// A form on the screen; it answers the reply when the person chooses, and
// goes away with the object.
class PromptForm {
public:
    virtual ~PromptForm() = default;
};

// Null when the form cannot be shown (the reply is then left unanswered).
std::unique_ptr<PromptForm> ShowPromptForm(const Prompt& prompt, const PromptReply& reply);

}  // namespace platform::ui
