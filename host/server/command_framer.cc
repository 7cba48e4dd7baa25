/*
 * Runs the received bytes through a state machine that knows just enough XML to tell where a
 * top-level element ends. Feed gathers the bytes in pending_, Step follows the markup and depth_,
 * StepTag handles the inside of start tags, and ReadName collects the element's name on the side.
 * A closed element is handed out and Restart clears the scan; a command past the limit goes
 * through DropTooLong instead. The scan's state lives in the object, so an element may be split
 * between Feed calls at any byte.
 */
#include "host/server/command_framer.h"

namespace {

constexpr std::string_view kCdataPrefix = "[CDATA[";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Names as the parser reads them: a letter, '_' or a byte of a multi-byte
// character first.
bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

}  // namespace

std::vector<CommandFramer::Found> CommandFramer::Feed(std::string_view bytes) {
    std::vector<Found> found;
    for (const char c : bytes) {
        // This comes before the zero-byte test because a zero byte also ends a name read past the
        // limit: the name is handed out, and the same byte then restarts the scan.
        if (naming_ == Naming::kPastLimit && ReadNamePastLimit(c, &found)) {
            continue;
        }
        if (c == '\0') {
            Restart();
            continue;
        }
        if (!in_command_) {
            if (c != '<') {
                continue;  // not part of any command
            }
            in_command_ = true;
        }
        pending_ += c;
        const bool closed = Step(c);
        // The length is tested before closed, so a command whose last byte passes the limit is
        // dropped too. With a limit of 10, an empty element abcdefgh takes 11 bytes with its
        // brackets and slash and yields only its name.
        if (pending_.size() > max_command_) {
            DropTooLong(&found);
        } else if (closed) {
            found.push_back({std::move(pending_)});
            Restart();
        }
    }
    return found;
}

void CommandFramer::DropTooLong(std::vector<Found>* found) {
    // Both are saved first because Restart clears them. A name still being read is then put back,
    // so that Feed goes on with it in kPastLimit.
    const Naming naming = naming_;
    std::string name = std::move(name_);
    Restart();
    if (naming == Naming::kReading) {
        naming_ = Naming::kPastLimit;
        name_ = std::move(name);
    } else if (naming == Naming::kRead && !name.empty()) {
        found->push_back({std::move(name), true});
    }
}

// The name alone is held, at most as long as the limit.
bool CommandFramer::ReadNamePastLimit(char c, std::vector<Found>* found) {
    const bool taken = IsNameChar(c);
    if (taken && name_.size() < max_command_) {
        name_ += c;
        return true;
    }
    // A name that ends is handed out; one that would grow past max_command_ bytes is given up, and
    // the rest of it is skipped as text between commands.
    if (!taken) {
        found->push_back({std::move(name_), true});
    }
    naming_ = Naming::kAwaited;
    name_.clear();
    return taken;
}

void CommandFramer::Restart() {
    state_ = State::kText;
    depth_ = 0;
    quote_ = 0;
    slash_ = false;
    prefix_ = 0;
    in_command_ = false;
    pending_.clear();
    naming_ = Naming::kAwaited;
    name_.clear();
}

bool CommandFramer::Step(char c) {
    switch (state_) {
        case State::kText:
            if (c == '<') {
                state_ = State::kOpen;
            }
            return false;
        case State::kOpen:
            if (c == '!') {
                state_ = State::kBang;
            } else if (c == '?') {
                state_ = State::kPi;
            } else if (c == '/') {
                state_ = State::kEndTag;
            } else {
                state_ = State::kTag;
                quote_ = 0;
                slash_ = false;
                // Nested elements start at a depth of 1 or more, so their names do not touch
                // name_.
                if (depth_ == 0) {  // the command's element
                    naming_ = IsNameStart(c) ? Naming::kReading : Naming::kRead;
                    ReadName(c);
                }
                return StepTag(c);
            }
            return false;
        case State::kBang:
            if (c == '-') {
                state_ = State::kBangDash;
            } else if (c == kCdataPrefix[0]) {
                state_ = State::kCdataPrefix;
                prefix_ = 1;
            } else {
                state_ = c == '>' ? State::kText : State::kDeclaration;
            }
            return false;
        case State::kBangDash:
            state_ = c == '-' ? State::kComment : c == '>' ? State::kText : State::kDeclaration;
            return false;
        case State::kComment:
            if (c == '-') {
                state_ = State::kCommentDash;
            }
            return false;
        case State::kCommentDash:
            state_ = c == '-' ? State::kCommentDash2 : State::kComment;
            return false;
        case State::kCommentDash2:
            state_ = c == '>' ? State::kText : c == '-' ? State::kCommentDash2 : State::kComment;
            return false;
        case State::kCdataPrefix:
            if (c != kCdataPrefix[prefix_]) {
                state_ = c == '>' ? State::kText : State::kDeclaration;
            } else if (++prefix_ == kCdataPrefix.size()) {
                state_ = State::kCdata;
                prefix_ = 0;
            }
            return false;
        case State::kCdata:
            // prefix_ counts the ']' in a row, and two or more before '>' end the section, so
            // three do as well. Another character sets the count back to 0.
            if (c == '>' && prefix_ >= 2) {
                state_ = State::kText;
            }
            prefix_ = c == ']' ? prefix_ + 1 : 0;
            return false;
        case State::kPi:
            if (c == '?') {
                state_ = State::kPiEnd;
            }
            return false;
        case State::kPiEnd:
            state_ = c == '>' ? State::kText : c == '?' ? State::kPiEnd : State::kPi;
            return false;
        case State::kDeclaration:
            if (c == '>') {
                state_ = State::kText;
            }
            return false;
        case State::kTag:
            ReadName(c);
            return StepTag(c);
        case State::kEndTag:
            if (c != '>') {
                return false;
            }
            state_ = State::kText;
            return --depth_ <= 0;  // a stray end tag ends its command too
    }
    return false;
}

void CommandFramer::ReadName(char c) {
    if (naming_ != Naming::kReading) {
        return;
    }
    if (IsNameChar(c)) {
        name_ += c;
    } else {
        naming_ = Naming::kRead;
    }
}

bool CommandFramer::StepTag(char c) {
    // Inside a quoted value '>' and '/' are plain text, and only the same quote character ends it,
    // so a '>' in an attribute does not end the tag.
    if (quote_) {
        if (c == quote_) {
            quote_ = 0;
        }
        return false;
    }
    if (c == '\'' || c == '"') {
        quote_ = c;
        slash_ = false;
    } else if (c == '>') {
        state_ = State::kText;
        if (slash_) {
            return depth_ == 0;  // an empty element
        }
        ++depth_;
    } else if (!IsBlank(c)) {
        // Blanks leave slash_ as it is, so a slash, a space and '>' still mark an empty element;
        // another character clears it.
        slash_ = c == '/';
    }
    return false;
}
